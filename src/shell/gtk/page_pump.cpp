#include "shell/gtk/page_pump.h"

#include "core/log.h"
#include "shell/base64.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_delivery.h"
#include "shell/stream_parcel.h"

namespace orvane::shell_gtk {

namespace {

// The page channel's message: a parcel of output bytes (shell/stream_parcel).
constexpr const char* kParcelMessage = "parcel";
constexpr const char* kRecordsMessage = "records";
// A batch of records this large goes to the page channel as bytes: as a
// script call's string argument a 16 MB answer took seconds to arrive.
constexpr std::size_t kRecordsAsBytesFrom = 64u << 10;

// A string value that takes over `text` (valid UTF-8) without copying or
// checking it again.
GVariant* string_variant(std::string text) {
  auto owned = std::make_unique<std::string>(std::move(text));
  const char* data = owned->c_str();
  gsize size = owned->size() + 1;  // a string value includes its terminating NUL
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, data, size, TRUE,
      [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      owned.release());
}

// Takes over what a call into the page carried; its chunks count as
// delivered whether the call ran or failed (the page went away).
void on_page_call_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StreamDelivery> delivery(static_cast<StreamDelivery*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  delivery->done();
}

void on_parcel_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StreamDelivery> delivery(static_cast<StreamDelivery*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    console::plain(console::Stream::Err,
                   std::string("A message did not reach the page: ") + error->message);
  }
  delivery->done();
}

// Calls the bridge's `call` in the page with `text` as the argument `name`;
// then `delivery` learns that its chunks reached the page. The text goes as
// the call's argument: WebKit hands it to the page as a string, never
// parsed as script source.
void call_page(WebKitWebView* view, const char* call, const char* name, std::string text,
               std::unique_ptr<StreamDelivery> delivery) {
  if (!view) {
    if (delivery) delivery->done();
    return;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", name, string_variant(std::move(text)));
  // WebKit copies the arguments and takes no reference to them, floating or
  // not: ours goes once the call is made.
  GVariantPtr args(g_variant_ref_sink(g_variant_builder_end(&builder)));
  std::string body = std::string("window.__ORVANE__&&window.__ORVANE__.") + call;
  bool tracked = delivery && !delivery->empty();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, args.get(), nullptr, nullptr, nullptr,
      tracked ? on_page_call_done : nullptr, tracked ? delivery.release() : nullptr);
}

// Hands bytes to the page's channel in the web process: a parcel of output
// (`kParcelMessage`) or a batch of records (`kRecordsMessage`). It hands
// them to the page as a Uint8Array: no text, no base64. Its reply says the
// page's listeners have them.
void send_message(WebKitWebView* view, const char* name, std::string parcel,
                  std::unique_ptr<StreamDelivery> delivery) {
  if (!view) {
    delivery->done();
    return;
  }
  auto owned = std::make_unique<std::string>(std::move(parcel));
  GBytes* raw_bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); }, owned.get());
  owned.release();  // now freed by the GBytes
  GVariant* params = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, raw_bytes, TRUE);
  g_bytes_unref(raw_bytes);
  // The message sinks the floating parameters, and sending sinks the
  // floating message: both go with the message once it is sent.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(name, params), nullptr,
                                       on_parcel_done, delivery.release());
}

}  // namespace

std::string valid_utf8(std::string text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  GCharPtr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return fixed.get();
}

void StreamDelivery::add(std::shared_ptr<StreamGate> gate, std::uint64_t units) {
  if (!gate || units == 0) return;
  if (!parts_.empty() && parts_.back().first == gate) {
    parts_.back().second += units;
    return;
  }
  parts_.emplace_back(std::move(gate), units);
}

void StreamDelivery::done() {
  for (auto& [gate, units] : parts_) gate->delivered(units);
  parts_.clear();
}

void PagePump::record(std::string record) {
  queue(std::move(record));
}

void PagePump::stream_bytes(const std::string& event, std::string_view bytes) {
  queue(StreamChunk{event, std::string(bytes)});
}

void PagePump::stream_text(std::string record, const std::string& event, std::uint64_t units) {
  queue(StreamText{std::move(record), event, units});
}

void PagePump::queue(Queued item) {
  {
    std::lock_guard lock(queue_mutex_);
    queued_.push_back(std::move(item));
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
  }
  schedule_();
}

void PagePump::flush(WebKitWebView* view, bool page_channel) {
  std::vector<Queued> items;
  {
    std::lock_guard lock(queue_mutex_);
    items.swap(queued_);
    flush_scheduled_ = false;
  }
  // Records and stream chunks keep their order: WebKit runs calls into the
  // page and messages to its channel in the order they are made, so
  // whichever of the batch and the parcel holds earlier items goes first.
  shell::PageBatch batch;
  shell::StreamParcel parcel;
  auto batch_delivery = std::make_unique<StreamDelivery>();
  auto parcel_delivery = std::make_unique<StreamDelivery>();
  auto send_batch = [&] {
    if (batch.empty()) return;
    std::string text = batch.take();
    if (page_channel && text.size() >= kRecordsAsBytesFrom) {
      send_message(view, kRecordsMessage, std::move(text), std::move(batch_delivery));
    } else {
      call_page(view, "_deliver(batch)", "batch", std::move(text), std::move(batch_delivery));
    }
    batch_delivery = std::make_unique<StreamDelivery>();
  };
  auto send_parcel_so_far = [&] {
    if (parcel.empty()) return;
    if (page_channel) {
      send_message(view, kParcelMessage, parcel.take(), std::move(parcel_delivery));
    } else {
      call_page(view, "_emitParcel(parcel)", "parcel", shell::base64(parcel.take()),
                std::move(parcel_delivery));
    }
    parcel_delivery = std::make_unique<StreamDelivery>();
  };
  for (auto& item : items) {
    if (auto* chunk = std::get_if<StreamChunk>(&item)) {
      send_batch();
      parcel.add(chunk->event, chunk->bytes);
      parcel_delivery->add(streams_.find(chunk->event), chunk->bytes.size());
      continue;
    }
    send_parcel_so_far();
    std::string record;
    if (auto* text = std::get_if<StreamText>(&item)) {
      record = std::move(text->record);
      if (batch.full_for(record)) send_batch();
      batch_delivery->add(streams_.find(text->event), text->units);
    } else {
      record = std::move(std::get<std::string>(item));
      if (batch.full_for(record)) send_batch();
    }
    batch.add(record);
  }
  send_batch();
  send_parcel_so_far();
}

}  // namespace orvane::shell_gtk
