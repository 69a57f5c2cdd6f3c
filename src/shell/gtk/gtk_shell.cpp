#include "shell/gtk/gtk_shell.h"

#include <utility>

#include "core/fatal.h"
#include "core/log.h"
#include "core/new_id.h"
#include "core/spawn.h"
#include "core/user_dirs.h"
#include "page_channel/page_wire.h"
#include "shell/asset_server.h"
#include "shell/bridge_script.h"
#include "shell/gtk/xdg_open.h"
#include "shell/page_channel_file.h"
#include "shell/page_delivery.h"
#include "shell/permissions.h"
#include "shell/window_events.h"

namespace orvane::shell_gtk {

namespace {

constexpr const char* kScheme = "orvane";

// Links and foreign navigations go to the system browser, never into the window.
void open_externally(Reaper& reaper, const std::string& uri) {
  if (!shell::url_in_opener_scope(uri)) return;
  if (auto opened = xdg_open(reaper, uri); !opened) {
    console::plain(console::Stream::Err,
                   "Failed to open " + uri + ": " + opened.error().to_string());
  }
}

}  // namespace

GtkShell::GtkShell(shell::AppContext context, ShellOptions options, CallHandler deliver,
                   shell::CallRouter::AnyThread any_thread)
    : context_(std::move(context)),
      options_(options),
      deliver_(std::move(deliver)),
      bridge_token_(new_id() + new_id()),
      pump_([this] { schedule_flush(); }),
      router_(std::move(any_thread), run_on_main),
      intake_(std::make_unique<shell::BridgeIntake>(
          bridge_token_,
          [this](shell::BridgeMessage message) { handle_message(std::move(message)); },
          [this](std::size_t units) { pump_.record(shell::pieces_taken(units)); },
          [this] { pump_.page_changed(); })) {}

GtkShell::~GtkShell() {
  pump_.attach_link(nullptr);  // senders on other threads no longer reach the link
}

Result<std::filesystem::path> GtkShell::app_data_dir() {
  return app_data_dir_for(context_.config.identifier);
}

bool GtkShell::on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) {
  if (label != context_.config.main_window.label || !window_) return false;
  main_window_handler_ = std::move(handler);
  return true;
}

void GtkShell::emit(SendKey /*key*/, const std::string& event, const std::string& payload_json) {
  pump_.record(valid_utf8(shell::event(event, payload_json)));
}

void GtkShell::emit_stream_bytes(SendKey /*key*/, const std::string& event,
                                 std::string_view bytes) {
  pump_.stream_bytes(event, bytes);
}

void GtkShell::emit_stream_text(SendKey /*key*/, const std::string& event,
                                const std::string& text_json, std::uint64_t units) {
  pump_.stream_text(valid_utf8(shell::stream_text(event, text_json)), event, units);
}

void GtkShell::emit_after_stream(SendKey /*key*/, const std::string& stream,
                                 const std::string& event, const std::string& payload_json) {
  pump_.stream_record(stream, valid_utf8(shell::event(event, payload_json)));
}

std::shared_ptr<StreamGate> GtkShell::open_stream(const std::string& event) {
  return pump_.streams().open(event);
}

void GtkShell::close_stream(const std::string& event) {
  pump_.streams().close(event);
}

// Without the link, what is queued goes to the page by calls into it from
// the GTK thread; nothing while the window is closing.
void GtkShell::schedule_flush() {
  std::weak_ptr<GtkShell> weak = weak_from_this();
  run_on_main([weak] {
    if (auto self = weak.lock()) {
      const bool no_page = self->closing_ || self->given_up_view_;
      self->pump_.flush(no_page ? nullptr : self->view_);
    }
  });
}

// An answer no delivery can carry is refused before any of it is queued.
void GtkShell::reply(std::int64_t id, const Answer& answer) {
  if (answer.bytes) {
    if (auto refused = shell::unframeable_bytes(answer.bytes->size())) {
      return reply(id, Answer::error(refused->to_string()));
    }
    pump_.bytes_answer(page_wire::bytes_answer(id, *answer.bytes));
    return;
  }
  std::string record = valid_utf8(shell::answer(id, answer));
  if (auto refused = shell::unframeable_record(record.size())) {
    return reply(id, Answer::error(refused->to_string()));
  }
  pump_.record(std::move(record));
}

Resolver GtkShell::resolver_for(std::int64_t id) {
  std::weak_ptr<GtkShell> weak = weak_from_this();
  return Resolver([weak, id](Answer answer) {
    if (auto self = weak.lock()) self->reply(id, answer);
  });
}

// On the intake's thread: what the page says of its streams and refusals
// are settled here, calls go to the dispatcher in the order they came
// (`CallRouter`).
void GtkShell::handle_message(shell::BridgeMessage message) {
  if (auto* flow = std::get_if<shell::BridgeFlow>(&message)) {
    switch (flow->kind) {
      case shell::BridgeFlow::Kind::Ack:
        pump_.streams().acknowledge(flow->event, flow->units);
        break;
      case shell::BridgeFlow::Kind::Reset:
        pump_.streams().reset(flow->event);
        break;
      case shell::BridgeFlow::Kind::Pause:
        pump_.pause_stream(flow->event);
        break;
      case shell::BridgeFlow::Kind::Resume:
        pump_.resume_stream(flow->event);
        break;
    }
    return;
  }
  if (auto* refused = std::get_if<shell::BridgeRefusal>(&message)) {
    resolver_for(refused->id).answer(Answer::error(refused->error));
    return;
  }
  auto* call = std::get_if<shell::BridgeCall>(&message);
  if (!call) return;  // only our own page may call; anything else is dropped
  auto owned = std::make_shared<shell::BridgeCall>(std::move(*call));
  std::weak_ptr<GtkShell> weak = weak_from_this();
  router_.route(owned->cmd, [weak, owned] {
    if (auto self = weak.lock()) self->deliver_call(std::move(*owned));
  });
}

void GtkShell::deliver_call(shell::BridgeCall call) {
  Resolver resolver = resolver_for(call.id);
  if (call.cmd.starts_with("plugin:")) {
    handle_plugin_call(*this, call.cmd, call.args, std::move(resolver));
    return;
  }
  AppHandle app = app_.lock();
  if (!app) return resolver.answer(Answer::error("The application is ending"));
  deliver_(
      CommandCall{std::move(call.cmd), std::move(call.args), std::move(app), std::move(resolver)});
}

// A new page holds none of the old page's output: streams waiting on it
// (for acknowledgements, or paused) go on. The intake resets them once it
// has taken what the old page posted, so none of the old page's
// acknowledgements or pauses counts for the new one. When the page's calls
// come by the call socket, the page channel says so there, in their order.
void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event == WEBKIT_LOAD_COMMITTED && !(shell->calls_ && shell->calls_->connected())) {
    shell->intake_->page_changed();
  }
}

// The view stays; only the process behind it went. Loading the page again
// starts a new one, whose page channel links up as the first did, and the
// page starts as at start-up. What was on its way to the old page ended with
// it (the link's loss, WebKit's replies); the new document resets the
// streams' gates and lets paused streams go on.
void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const bool again = shell->restarts_.ended(shell::PageRestarts::Clock::now());
  std::string what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                         ? "went over its memory limit"
                         : "was ended";
  if (again) {
    close_open_descriptors_on_exec();  // the new web process inherits nothing
    webkit_web_view_load_uri(shell->view_, shell->start_uri_.c_str());
  } else {
    shell->give_up_page();
  }
  // Said once done, so whoever reads it finds it has happened.
  console::plain(console::Stream::Err,
                 "The page's web process " + what +
                     (again ? ": loading the page again"
                            : ", the page having ended " + shell::PageRestarts::too_often() +
                                  ": it is not loaded again"));
}

// The window has no frame of its own (the page drew it), so the text comes
// with the one way out, closing it.
void GtkShell::give_up_page() {
  given_up_view_.reset(WEBKIT_WEB_VIEW(g_object_ref(view_)));
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  std::string text = "The window's page stopped working " + shell::PageRestarts::too_often() +
                     ", so it is not loaded again.\nClose the window and start " +
                     context_.config.product_name + " again.";
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  GtkWidget* close = gtk_button_new_with_label("Close");
  gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(close, "clicked",
                           G_CALLBACK(+[](GtkShell* shell) { shell->request_close(); }), this);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  // The theme paints the window again: the page no longer covers it.
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), FALSE);
  gtk_widget_show_all(box);
  gtk_widget_grab_focus(close);
  // No page will take or acknowledge anything again: the streams' gates
  // open, and every delivery counts as done.
  intake_->page_changed();
  schedule_flush();
}

// Only the copy happens here, on the window's thread: the intake assembles
// and parses. Posts are strings of at most about a megabyte.
void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  static_cast<GtkShell*>(self)->intake_->push(text.get());
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!shell::is_own_page(uri)) {
    GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "unknown origin"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  auto served = shell::serve_asset(shell->context_.assets, path);
  if (!served) {
    GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().to_string().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto size = served->bytes.size();
  auto owned = std::make_unique<std::string>(std::move(served->bytes));
  GBytes* raw_bytes = g_bytes_new_with_free_func(
      owned->data(), size,
      [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); }, owned.get());
  owned.release();  // now freed by the GBytes
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(raw_bytes));
  g_bytes_unref(raw_bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), served->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once headers are given, WebKit reads the type from them; with "nosniff" a
  // stylesheet without it would be dropped.
  soup_message_headers_replace(headers, "Content-Type", served->mime_type.c_str());
  for (const auto& [name, value] : shell::security_headers(shell->context_.assets)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (shell::is_own_page(uri) || uri == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Said, so a refused navigation is told apart from one still on its way.
  console::plain(console::Stream::Err, "Not shown in the window: " + uri);
  if (webkit_navigation_action_is_user_gesture(action)) {
    open_externally(static_cast<GtkShell*>(self)->reaper(), uri);
  }
  return TRUE;
}

// WebKit lets a page's paste take what another program copied only with a
// grant, which our own page gets; everything else is refused, as a request
// left unanswered would be.
gboolean GtkShell::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                         gpointer) {
  const gchar* uri = webkit_web_view_get_uri(view);
  auto kind = WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ? shell::PageRequest::ReadClipboard
                                                              : shell::PageRequest::Other;
  if (shell::grant_page_request(kind, uri ? uri : "")) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean GtkShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->request_close();
  return TRUE;  // the handler decides; the window is never destroyed on its own
}

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->last_press_ = {static_cast<int>(event->button), event->x_root, event->y_root, event->time};
  return FALSE;
}

void GtkShell::on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (width == shell->last_width_ && height == shell->last_height_) return;
  shell->last_width_ = width;
  shell->last_height_ = height;
  int scale = gtk_widget_get_scale_factor(widget);
  EventSink events(*shell);
  (void)orvane::shell::kWindowResized.send(events, {width * scale, height * scale});
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_.config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                     return static_cast<GtkShell*>(s)->view_;
                   }),
                   shell);
}

void GtkShell::request_close() {
  if (closing_) return;
  closing_ = true;
  gtk_widget_hide(GTK_WIDGET(window_));
  // Local storage is written by WebKit's network process on a short timer;
  // give it a bounded moment so the user's preferences are not lost.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      1200,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  if (main_window_handler_) main_window_handler_(WindowEvent::CloseRequested);
  if (quitting_) return;
  closing_ = false;
  gtk_widget_show(GTK_WIDGET(window_));
}

void GtkShell::start_dragging() {
  if (last_press_.button == 0) return;
  gtk_window_begin_move_drag(window_, last_press_.button, static_cast<int>(last_press_.root_x),
                             static_cast<int>(last_press_.root_y), last_press_.time);
}

void GtkShell::build_window() {
  const shell::WindowConfig& cfg = context_.config.main_window;

  std::filesystem::path data_root;
  if (auto dir = app_data_dir()) data_root = *dir / "webkit";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(
      data_root.empty() ? webkit_website_data_manager_new_ephemeral()
                        : webkit_website_data_manager_new("base-data-directory", data_root.c_str(),
                                                          "base-cache-directory",
                                                          (data_root / "cache").c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Set before the web process starts, which loads the page channel from it.
  if (auto dir = shell::place_page_channel(context_.page_channel,
                                           shell::channel_places_from_environment())) {
    webkit_web_context_set_web_extensions_directory(web_context_.get(), dir->c_str());
    // Without it the page's calls still come, as WebKit's messages, and
    // deliveries go as calls into the page.
    shell::BridgeIntake* intake = intake_.get();
    if (auto calls =
            shell::CallSocket::open({[intake](std::string text) { intake->push(std::move(text)); },
                                     [intake] { intake->page_changed(); }, pump_.on_link_reply(),
                                     pump_.on_link_lost(), pump_.link_outbound()})) {
      calls_ = std::move(*calls);
      pump_.attach_link(calls_.get());
      webkit_web_context_set_web_extensions_initialization_user_data(
          web_context_.get(),
          g_variant_new("(ss)", calls_->name().c_str(), calls_->secret().c_str()));
    }
  } else {
    console::plain(console::Stream::Err, "The page channel could not be set up (" +
                                             dir.error().to_string() +
                                             "): terminal output reaches the window as text");
  }
  webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }

  content_manager_.reset(webkit_user_content_manager_new());
  std::string script = shell::bridge_script(bridge_token_);
  std::string own_pages = std::string(shell::kAppOrigin) + "/*";
  const gchar* allow_list[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_manager_.get(), user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content_manager_.get(), "script-message-received::orvane",
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_manager_.get(), "orvane");

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
      content_manager_.get(), "is-controlled-by-automation", options_.automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, cfg.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(cfg.min_width);
  geometry.min_height = static_cast<int>(cfg.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, cfg.resizable);
  gtk_window_set_decorated(window_, cfg.decorations);
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(
      context_.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, shell::WindowIcon::kSize,
      shell::WindowIcon::kSize, shell::WindowIcon::kSize * 4, nullptr, nullptr));
  gtk_window_set_icon(window_, icon.get());
  if (cfg.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
}

int GtkShell::run(const AppHandle& app, const std::function<Result<void>()>& setup) {
  app_ = app;
  reaper_ = &app->reaper();
  build_window();
  if (auto ok = setup(); !ok) {
    fatal("Failed to setup app: error encountered during setup hook: " + ok.error().to_string());
  }
  // The page loads only now, so no call can arrive before the state is registered.
  start_uri_ = std::string(shell::kAppOrigin) + "/" + context_.config.main_window.url;
  close_open_descriptors_on_exec();  // the web process inherits nothing
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_main();
  // The page's calls stop here: the link goes first, as it hands the intake
  // what it reads, then the intake, whose thread hands calls to the app.
  pump_.attach_link(nullptr);
  calls_.reset();
  intake_.reset();
  return 0;
}

void GtkShell::quit() {
  quitting_ = true;
  gtk_main_quit();
}

}  // namespace orvane::shell_gtk
