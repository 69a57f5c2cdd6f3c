/*
 * Starts the user's editor on a local file, detached. Built-in types come from a fixed table of
 * four editors. find_editor_executable also uses that table, probing known install paths before
 * the launcher name. The type "custom" splits the configured command into words, puts the path
 * into each {file} placeholder and spawns those words directly. Failures come back as text errors.
 */
#include "external_editor/editor_launch.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_error.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/spawn.h"
#include "external_editor/external_editor.h"
#include "external_editor/shell_words.h"

namespace orvane::external_editor {

namespace {

constexpr console::Tag kSecurity{"Security", console::Stream::Err};

struct BuiltInEditor {
  std::string_view type;
  std::string_view launcher;
  // Both paths are tried before the launcher is looked up by name.
  std::array<std::string_view, 2> install_paths;
};

// The launchers' usual Linux install places (distribution packages, snap).
constexpr std::array<BuiltInEditor, 4> kEditors{{
    {"vscode", "code", {"/usr/share/code/bin/code", "/snap/bin/code"}},
    {"vscode-insiders",
     "code-insiders",
     {"/usr/share/code-insiders/bin/code-insiders", "/snap/bin/code-insiders"}},
    {"sublime", "subl", {"/opt/sublime_text/sublime_text", "/snap/bin/subl"}},
    {"atom", "atom", {"/usr/share/atom/atom", "/snap/bin/atom"}},
}};

// Exact, case-sensitive match; unknown types, including "custom", give null.
const BuiltInEditor* built_in(const std::string& type) {
  for (const auto& e : kEditors) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

std::string debug_list(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(words[i]);
  }
  return out + "]";
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

Result<void> launch_custom(Reaper& reaper, const std::optional<std::string>& command,
                           const std::string& path) {
  if (!command) return fail(AppError::text("Custom command not configured"));
  auto words = split_shell_words(*command);
  if (!words) return fail(AppError::text("Invalid custom command syntax"));
  // A blank command splits into no words, leaving no program to run.
  if (words->empty()) return fail(AppError::text("Custom command is empty"));
  // The path goes inside the word that held the placeholder, never through a shell.
  for (auto& w : *words) replace_all(w, "{file}", path);
  // Quoting each word makes spaces and quotes inside words visible in the log.
  console::line(kSecurity, "Executing custom command: " + debug_list(*words));
  if (auto started = spawn_detached(reaper, *words); !started) {
    return fail(AppError::text("Failed to open editor: " + started.error().to_string()));
  }
  return {};
}

}  // namespace

bool find_editor_executable(const std::string& editor_type) {
  const BuiltInEditor* editor = built_in(editor_type);
  if (!editor) return false;
  for (auto path : editor->install_paths) {
    std::error_code ec;
    // The error_code overload keeps exists from throwing; an unreadable path counts as absent.
    if (std::filesystem::exists(path, ec)) return true;
  }
  return find_program(std::string(editor->launcher)).has_value();
}

bool is_editor_installed(const std::string& editor_type) {
  // A custom command always counts as installed; whether it runs shows only at launch.
  if (editor_type == "custom") return true;
  return find_editor_executable(editor_type);
}

Result<void> ExternalEditor::launch_editor(Reaper& reaper, const EditorPreferences& preferences,
                                           const std::string& path) {
  if (preferences.editor_type == "custom") {
    return launch_custom(reaper, preferences.custom_command, path);
  }
  const BuiltInEditor* editor = built_in(preferences.editor_type);
  if (!editor)
    return fail(
        AppError::text("Unsupported editor type: " + quote_for_error(preferences.editor_type)));
  std::string launcher(editor->launcher);
  // The path is a single argument, so spaces in it need no quoting. The launcher is run by name,
  // not from the install paths probed above.
  if (auto started = spawn_detached(reaper, {launcher, path}); !started) {
    return fail(AppError::text("Failed to open editor: " + started.error().to_string() +
                               ". Make sure " + launcher + " is installed."));
  }
  return {};
}

}  // namespace orvane::external_editor
