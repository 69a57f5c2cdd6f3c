// The window shell on GTK 3 and WebKitGTK: one window labelled "main" whose
// page is served from the embedded front end on orvane://localhost/, with the
// bridge that carries the page's calls to the handler it is given (the
// dispatcher) and the answers and events back. Every GTK and WebKit call happens on the GTK thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_handle.h"
#include "core/command_call.h"
#include "shell/app_context.h"
#include "shell/bridge_intake.h"
#include "shell/call_router.h"
#include "shell/call_socket.h"
#include "shell/front_end_assets.h"
#include "shell/gtk/file_grants.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_pump.h"
#include "shell/page_restarts.h"

namespace orvane::shell_gtk {

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
};

class GtkShell : public Shell, public std::enable_shared_from_this<GtkShell> {
 public:
  // `deliver` takes the page's calls on the window's thread, and on the
  // intake's those that `any_thread` names (it only queues them).
  GtkShell(shell::AppContext context, ShellOptions options, CallHandler deliver,
           shell::CallRouter::AnyThread any_thread = {});
  ~GtkShell() override;

  void emit(SendKey key, const std::string& event, const std::string& payload_json) override;
  void emit_stream_bytes(SendKey key, const std::string& event, std::string_view bytes) override;
  void emit_stream_text(SendKey key, const std::string& event, const std::string& text_json,
                        std::uint64_t units) override;
  void emit_after_stream(SendKey key, const std::string& stream, const std::string& event,
                         const std::string& payload_json) override;
  std::shared_ptr<StreamGate> open_stream(const std::string& event) override;
  void close_stream(const std::string& event) override;
  Result<std::filesystem::path> app_data_dir() override;
  bool on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) override;
  void quit() override;

  // Creates the window, runs `setup` before any call can arrive, loads the
  // page and runs the event loop until `quit`. The page's calls reach `app`
  // until then; when it returns, the link and the intake are joined, so none
  // comes any more and the caller, the app's owner, may end it.
  int run(const AppHandle& app, const std::function<Result<void>()>& setup);

  // ---- used by the plug-ins, on the GTK thread ----
  GtkWindow* window() const { return window_; }
  const shell::AppContext& context() const { return context_; }
  // The close request: the page's storage gets a moment to reach the disk,
  // then the window's handler runs (which ends the process).
  void request_close();
  // Starts a window move from the page's last mouse press.
  void start_dragging();
  // Paths the user picked in a dialog; the file plug-in may touch only these.
  FileGrants& file_grants() { return file_grants_; }
  // The app's reaper, for the desktop's opener; set by `run`, and the app
  // outlives the loop.
  Reaper& reaper() const { return *reaper_; }

 private:
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  void build_window();
  void handle_message(shell::BridgeMessage message);
  void deliver_call(shell::BridgeCall call);
  Resolver resolver_for(std::int64_t id);
  void reply(std::int64_t id, const Answer& answer);
  // Asks for the pump's flush on the GTK thread, into the window's page
  // (while the link has no peer).
  void schedule_flush();
  // The page's process keeps ending: the window shows why in place of the
  // view, and nothing goes to the page any more.
  void give_up_page();

  shell::AppContext context_;
  ShellOptions options_;
  CallHandler deliver_;
  // Not an owner: the app holds this shell, and `run`'s caller owns the app.
  // Set before the page loads; each call takes a reference for its run.
  std::weak_ptr<App> app_;
  Reaper* reaper_ = nullptr;
  // Known only to the bridge injected into our own origin's pages.
  std::string bridge_token_;

  GtkWindow* window_ = nullptr;              // owned by GTK's toplevel list
  WebKitWebView* view_ = nullptr;            // owned by the window, then by `given_up_view_`
  GObjectPtr<WebKitWebView> given_up_view_;  // out of the window, kept for automation
  std::string start_uri_;
  shell::PageRestarts restarts_;  // on the GTK thread
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  std::function<void(WindowEvent)> main_window_handler_;
  bool closing_ = false;
  bool quitting_ = false;  // the loop ends: the window stays hidden
  int last_width_ = 0, last_height_ = 0;

  struct Press {
    int button = 0;
    double root_x = 0, root_y = 0;
    guint32 time = 0;
  } last_press_;

  // Replies, events and stream chunks from any thread.
  PagePump pump_;
  FileGrants file_grants_;
  shell::CallRouter router_;

  // Last, so its thread ends before anything it uses goes.
  std::unique_ptr<shell::BridgeIntake> intake_;
  // The link with the page channel: the page's calls into `intake_`, every
  // delivery out (`pump_`).
  std::unique_ptr<shell::CallSocket> calls_;
};

// Handles one "plugin:GROUP|COMMAND" call from the page, on the GTK thread.
void handle_plugin_call(GtkShell& shell, const std::string& command, const Json& args,
                        Resolver resolver);

}  // namespace orvane::shell_gtk
