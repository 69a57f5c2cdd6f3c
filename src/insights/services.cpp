/*
 * Lists the remote machine's systemd services and runs one action on one of them. Listing parses
 * systemctl's plain table row by row. An action's name and service name are checked before either
 * is put into the sudo command line. A failure of the runner itself is passed back unchanged.
 */
#include "insights/services.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/error_text.h"
#include "insights/text_fields.h"

namespace orvane::insights {

namespace {

// Counts letters and any numeric category as alphanumeric, so non-ASCII letters and digits pass.
bool alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::vector<Service> parse_services(std::string_view text) {
  std::vector<Service> out;
  auto all = lines(text);
  // Starts at 1 to skip the header row; empty text gives no services.
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (trim(all[i]).empty()) break;  // the legend follows
    auto f = fields(all[i]);
    // A row needs name, load, active, sub and at least one description word.
    if (f.size() < 5) continue;
    // The description is rejoined from the fifth field on, so runs of blanks inside it become one.
    out.push_back({printable(f[0]), printable(f[1]), printable(f[2]), printable(f[3]),
                   printable(join_from(f, 4))});
  }
  return out;
}

Result<void> check_service_name(std::string_view name) {
  auto invalid = [] { return fail(AppError::invalid_input("Invalid service name")); };
  // A leading "-" would reach systemctl as an option (-H runs it on another host).
  if (name.starts_with('-')) return invalid();
  std::int32_t i = 0;
  auto size = static_cast<std::int32_t>(name.size());
  while (i < size) {
    UChar32 c;
    // U8_NEXT advances i and sets c negative for an ill-formed UTF-8 sequence.
    U8_NEXT(name.data(), i, size, c);
    if (c < 0) return invalid();
    if (c == '-' || c == '.' || c == '_' || alphanumeric(c)) continue;
    return invalid();
  }
  return {};
}

Result<void> check_service_action(std::string_view action) {
  // Accepts only the texts listed in ServiceAction.
  if (ServiceAction::json_shape::holds(action)) return {};
  return fail(AppError::invalid_input("Invalid service action"));
}

Result<std::vector<Service>> list_services(const CommandRunner& run) {
  // --plain drops the leading status marker, so the unit name is field 0.
  auto out = run("systemctl list-units --type=service --all --no-pager --plain 2>/dev/null");
  if (!out) return fail(std::move(out).error());
  return parse_services(out->text);
}

Result<void> execute_service_action(const CommandRunner& run, const std::string& action,
                                    const std::string& service_name) {
  ORVANE_TRY(check_service_name(service_name));
  ORVANE_TRY(check_service_action(action));
  auto out = run("sudo systemctl " + action + " " + service_name);
  if (!out) return fail(std::move(out).error());
  // An absent exit status never equals 0, so a command ended by a signal counts as a failure.
  if (out->exit_status == 0) return {};
  std::string said(trim(out->text));
  // Empty output falls back to naming the exit status, or its absence.
  if (said.empty()) {
    said = out->exit_status ? "exit status " + std::to_string(*out->exit_status)
                            : "ended without an exit status";
  }
  // The printed output is quoted and bounded by kQuotedOutputLimit.
  return fail(AppError::ssh("Failed to " + action + " service " + quote_for_error(service_name) +
                            ": " + quote_for_error(said, kQuotedOutputLimit)));
}

}  // namespace orvane::insights
