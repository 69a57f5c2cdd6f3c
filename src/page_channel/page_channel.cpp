// The page channel: loaded by WebKit into the web process, it takes the
// window's parcels of terminal output (user messages holding raw bytes) and
// hands each to our page's bridge as a Uint8Array. Bytes never become text
// on the way, which a call into the page would need; each reply tells the
// window that the page's listeners have the parcel, and how long they took.
// Large batches of answer and event records come the same way, as their JSON
// text's UTF-8.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view kOrigin = "orvane://localhost/";
constexpr std::string_view kParcelMessage = "parcel";
constexpr std::string_view kRecordsMessage = "records";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

constexpr const char* kContextKey = "orvane-page-context";

// Each new document of a page's main frame: its script context, kept with
// the page for the parcels that follow.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kContextKey,
                         webkit_frame_get_js_context_for_script_world(frame, world),
                         g_object_unref);
}

// Only our own page gets output; anything else loaded in the view does not.
// `method` is the bridge's taker of these bytes.
void deliver(WebKitWebPage* page, GVariant* parcel, const char* method) {
  if (!parcel || !g_variant_is_of_type(parcel, G_VARIANT_TYPE_BYTESTRING)) return;
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !std::string_view(uri).starts_with(kOrigin)) return;
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
  if (!context) return;
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(parcel, &size, 1);
  if (size == 0) return;

  GObjectPtr<JSCValue> bridge(jsc_context_get_value(context, "__ORVANE__"));
  if (!jsc_value_is_object(bridge.get())) return;
  // The bytes are copied into an array JavaScriptCore allocated: memory of
  // our own cannot back an ArrayBuffer in this process (its gigacage).
  GObjectPtr<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  gsize length = 0;
  void* target = array ? jsc_value_typed_array_get_data(array.get(), &length) : nullptr;
  if (!target || length != size) {
    jsc_context_clear_exception(context);  // or the next parcel would report it
    return;
  }
  std::memcpy(target, data, size);
  GObjectPtr<JSCValue> result(jsc_value_object_invoke_method(bridge.get(), method, JSC_TYPE_VALUE,
                                                             array.get(), G_TYPE_NONE));
  if (JSCException* thrown = jsc_context_get_exception(context)) {
    g_warning("page channel: %s", jsc_exception_get_message(thrown));
    jsc_context_clear_exception(context);
  }
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  std::string_view name = webkit_user_message_get_name(message);
  const char* method = name == kParcelMessage    ? "_emitParcel"
                       : name == kRecordsMessage ? "_deliverBytes"
                                                 : nullptr;
  if (!method) return FALSE;
  // The reply says how long the page took and when it was done (µs of the
  // system's monotonic clock): the window keeps in flight what the page takes
  // in a few milliseconds, plus what it takes while the window hears of it.
  gint64 start = g_get_monotonic_time();
  deliver(page, webkit_user_message_get_parameters(message), method);
  gint64 end = g_get_monotonic_time();
  webkit_user_message_send_reply(
      message, webkit_user_message_new(name.data(), g_variant_new("(xx)", end - start, end)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
