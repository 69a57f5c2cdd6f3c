// The plug-in calls the page may make ("plugin:GROUP|COMMAND"), after the
// permission check: window operations, native dialogs, text files the user
// picked, opening URLs, and events.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/error_text.h"
#include "core/fs_util.h"
#include "core/page_event.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/xdg_open.h"
#include "shell/permissions.h"

namespace orvane::shell_gtk {

// The events the page sends itself: their names and payloads are the page's,
// so they go out as given, past the declared events.
class PageEventRelay {
 public:
  static Result<void> emit(EventSink& events, std::string_view name, const OrderedJson& payload) {
    return event_detail::UntypedSend::emit(events, name, payload);
  }
};

namespace {

using Reply = Result<OrderedJson>;

// Runs one plugin:window command on the shell's window. Every command but is_maximized answers
// JSON null, and an unknown one fails with an error naming it as quote_for_error renders it.
Reply window_command(GtkShell& shell, std::string_view cmd) {
  GtkWindow* w = shell.window();
  if (cmd == "minimize") {
    gtk_window_iconify(w);
  } else if (cmd == "maximize") {
    gtk_window_maximize(w);
  } else if (cmd == "unmaximize") {
    gtk_window_unmaximize(w);
  } else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    // The toggle reads the current state first, so a maximized window is unmaximized and any other
    // is maximized; internal_toggle_maximize takes the same path.
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  } else if (cmd == "is_maximized") {
    // The gboolean is cast so the reply is JSON true or false rather than a number.
    return OrderedJson(static_cast<bool>(gtk_window_is_maximized(w)));
  } else if (cmd == "start_dragging") {
    shell.start_dragging();
  } else if (cmd == "close") {
    shell.request_close();
  } else {
    return fail(AppError::text("Command plugin:window|" + quote_for_error(cmd) + " not found"));
  }
  return OrderedJson(nullptr);
}

// Gives the string at `key` only when `options` is an object and the value is a JSON string; a
// missing key, a number or null all give nullopt, so callers fall back with value_or.
std::optional<std::string> text_option(const Json& options, const char* key) {
  if (!options.is_object()) return std::nullopt;
  auto it = options.find(key);
  if (it == options.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a JSON true counts: the string "true", the number 1 or a missing key all give false.
bool bool_option(const Json& options, const char* key) {
  if (!options.is_object()) return false;
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

// Each object in options.filters becomes one filter named by its "name" (empty when absent) that
// matches "*." plus each string extension, so {"name":"Text","extensions":["txt","md"]} gives
// *.txt and *.md. Entries that are not objects and extensions that are not strings are skipped.
// `options` must be an object; file_dialog makes sure of it.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, text_option(f, "name").value_or("").c_str());
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
      for (const auto& ext : *exts) {
        if (ext.is_string()) {
          gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
        }
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Shows a native open or save chooser, blocks until it closes, and grants each picked path.
// Answers null on cancel or an empty pick, an array when `multiple` is set, else the single path.
Reply file_dialog(GtkShell& shell, const Json& args, bool save) {
  // A missing or non-object "options" becomes an empty object, so the lookups below never see
  // another JSON type.
  Json options = args.is_object() && args.contains("options") ? args["options"] : Json::object();
  if (!options.is_object()) options = Json::object();
  // Folder picking and multiple selection apply only to open; a save dialog always yields one
  // file.
  bool directory = !save && bool_option(options, "directory");
  bool multiple = !save && bool_option(options, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_option(options, "title").value_or(save ? "Save" : "Open");
  // GObjectPtr owns the native dialog and releases it on every return below.
  GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
      title.c_str(), shell.window(), action, save ? "_Save" : "_Open", "_Cancel"));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // For save, a defaultPath that is not an existing folder is split: "/home/u/notes.txt" opens in
  // /home/u with the name notes.txt, and a bare "notes.txt" only sets the name. For open, or an
  // existing folder, the whole path is the folder shown.
  if (auto def = text_option(options, "defaultPath")) {
    std::filesystem::path p(*def);
    if (save && !std::filesystem::is_directory(p)) {
      if (p.has_parent_path())
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    }
  }
  add_filters(chooser, options);

  // Anything but accept, such as cancel or closing the dialog, answers null.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) {
    return OrderedJson(nullptr);
  }
  OrderedJson picked = OrderedJson::array();
  // Each filename in the list is a separate allocation: GCharPtr takes one per node, and
  // g_slist_free then frees only the list nodes.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    GCharPtr name(static_cast<gchar*>(f->data));
    // The grant is made before the reply, so later fs calls on this path pass path_arg. It also
    // covers what lies under the path when a folder was picked or options.recursive is true.
    shell.file_grants().allow(name.get(), directory || bool_option(options, "recursive"));
    picked.push_back(path_text(name.get()));
  }
  g_slist_free(files);
  if (picked.empty()) return OrderedJson(nullptr);
  if (multiple) return picked;
  return picked[0];
}

// Shows a modal dialog with one OK button. A "kind" of "error" or "warning" picks the message type
// and anything else is info. The message goes in as the argument of "%s", so a % in it is shown as
// written, not read as a format. Blocks until dismissed, destroys the dialog and always answers
// null.
Reply message_dialog(GtkShell& shell, const Json& args) {
  std::string message = text_option(args, "message").value_or("");
  std::string title = text_option(args, "title").value_or("");
  std::string kind = text_option(args, "kind").value_or("info");
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(shell.window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK,
                                             "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return OrderedJson(nullptr);
}

// The path must be given as args.path and allowed by an earlier dialog pick; otherwise the call
// fails with "missing path" or "forbidden path".
Result<std::string> path_arg(GtkShell& shell, const Json& args) {
  auto path = text_option(args, "path");
  if (!path) return fail(AppError::text("missing path"));
  if (!shell.file_grants().allowed(*path)) {
    return fail(AppError::text("forbidden path: " + quote_for_error(*path)));
  }
  return *path;
}

Reply fs_command(GtkShell& shell, std::string_view cmd, const Json& args) {
  // The path is checked before the command name, so an unknown fs command with an ungranted path
  // reports the forbidden path rather than "not found".
  auto path = path_arg(shell, args);
  if (!path) return fail(std::move(path).error());
  if (cmd == "read_text_file") {
    auto text = read_file(*path);
    if (!text) return fail(AppError::text(text.error().display()));
    // The file's bytes pass through utf8_lossy before they become a JSON string.
    return OrderedJson(utf8_lossy(*text));
  }
  if (cmd == "write_text_file") {
    auto contents = text_option(args, "contents");
    if (!contents) return fail(AppError::text("missing contents"));
    // Written through write_file_atomic with owner-only mode 0600.
    auto written = write_file_atomic(*path, *contents, 0600);
    if (!written) return fail(AppError::text(written.error().display()));
    return OrderedJson(nullptr);
  }
  return fail(AppError::text("Command plugin:fs|" + quote_for_error(cmd) + " not found"));
}

Reply opener_command(GtkShell& shell, std::string_view cmd, const Json& args) {
  std::string target;
  if (cmd == "open_url") {
    auto url = text_option(args, "url");
    if (!url) return fail(AppError::text("missing url"));
    if (!shell::url_in_opener_scope(*url)) {
      return fail(AppError::text("Not allowed to open url " + quote_for_error(*url)));
    }
    target = *url;
  } else if (cmd == "reveal_item_in_dir") {
    auto path = text_option(args, "path");
    if (!path) return fail(AppError::text("missing path"));
    // The desktop opener is given the parent folder, e.g. "/home/u/a.txt" opens "/home/u".
    target = std::filesystem::path(*path).parent_path().string();
  } else {
    return fail(AppError::text("Command plugin:opener|" + quote_for_error(cmd) + " not found"));
  }
  if (auto opened = xdg_open(shell.reaper(), target); !opened)
    return fail(std::move(opened).error());
  return OrderedJson(nullptr);
}

// emit and emit_to both send the named event to the shell's sink, which ignores any target. listen
// and unlisten answer null, and other commands fail.
Reply event_command(GtkShell& shell, std::string_view cmd, const Json& args) {
  if (cmd == "emit" || cmd == "emit_to") {
    auto event = text_option(args, "event");
    if (!event) return fail(AppError::text("missing event"));
    // A missing payload is sent as JSON null.
    OrderedJson payload = args.contains("payload") ? OrderedJson(args["payload"]) : nullptr;
    EventSink events(shell);
    auto sent = PageEventRelay::emit(events, *event, payload);
    if (!sent) return fail(std::move(sent).error());
    return OrderedJson(nullptr);
  }
  // Listening is kept in the page; the shell broadcasts every event to it.
  if (cmd == "listen" || cmd == "unlisten") return OrderedJson(nullptr);
  return fail(AppError::text("Command plugin:event|" + quote_for_error(cmd) + " not found"));
}

}  // namespace

// Checks access, splits the command into group and name, dispatches it, and answers the resolver
// exactly once on every path.
void handle_plugin_call(GtkShell& shell, const std::string& command, const Json& args,
                        Resolver resolver) {
  // The shell hands over only calls from its own page in the main window.
  if (auto access = shell::check_plugin_access(command, "main", true); !access) {
    resolver.answer(Answer::error(access.error().to_string()));
    return;
  }
  // Skipping "plugin:" is sound because the access check passes only names from the allowed list,
  // and each of them begins with it.
  std::string_view rest = std::string_view(command).substr(std::string_view("plugin:").size());
  // "plugin:fs|read_text_file" splits into group "fs" and command "read_text_file"; with no bar
  // the whole rest is the group and the command is empty.
  auto bar = rest.find('|');
  std::string_view group = rest.substr(0, bar);
  std::string_view cmd = bar == std::string_view::npos ? "" : rest.substr(bar + 1);

  // A group matched by none of the branches below keeps this "not found" error.
  Reply reply = fail(AppError::text("plugin " + quote_for_error(group) + " not found"));
  if (group == "window") {
    reply = window_command(shell, cmd);
  } else if (group == "dialog") {
    if (cmd == "open" || cmd == "save") {
      reply = file_dialog(shell, args, cmd == "save");
    } else {
      reply = message_dialog(shell, args);
    }
  } else if (group == "fs") {
    reply = fs_command(shell, cmd, args);
  } else if (group == "opener") {
    reply = opener_command(shell, cmd, args);
  } else if (group == "event") {
    reply = event_command(shell, cmd, args);
  }
  // A successful reply goes back as a value; an error goes back as its text.
  resolver.answer(reply ? Answer::value(*reply) : Answer::error(reply.error().to_string()));
}

}  // namespace orvane::shell_gtk
