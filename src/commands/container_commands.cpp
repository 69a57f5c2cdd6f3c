/*
 * Runs the encrypt and decrypt commands: every path, and the output when one is given, must pass
 * check_path before the quorvex container call runs, and a container failure comes back as a text
 * error built from its display(). Encryption's raw key is held in a SecretString and only its
 * display form is answered.
 */
#include "commands/container_commands.h"

#include "core/fs_util.h"
#include "quorvex/decrypt_container.h"
#include "quorvex/encrypt_container.h"
#include "quorvex/recovery_key.h"

namespace orvane::commands {

Result<std::string> encrypt_command(std::vector<std::string> paths,
                                    std::optional<std::string> output) {
  // Any one path that fails its check stops the whole command before anything is encrypted.
  for (const auto& path : paths) ORVANE_TRY(check_path("", path));
  if (output) ORVANE_TRY(check_path("", *output));
  auto text = quorvex::encrypt_container({std::move(paths), std::move(output)});
  if (!text) return fail(AppError::text(text.error().display()));
  // The raw key text is moved into the SecretString, so it stays there until the display text is
  // built from it.
  const SecretString raw(std::move(*text));
  return quorvex::recovery_key::display_text(raw.value());
}

Result<void> decrypt_command(std::string container, std::optional<std::string> output,
                             SecretString recovery_key) {
  ORVANE_TRY(check_path("", container));
  if (output) ORVANE_TRY(check_path("", *output));
  auto done = quorvex::decrypt_container(container, output, recovery_key.value());
  if (!done) return fail(AppError::text(done.error().display()));
  return {};
}

}  // namespace orvane::commands
