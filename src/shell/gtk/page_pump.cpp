#include "shell/gtk/page_pump.h"

#include <chrono>
#include <optional>

#include "core/log.h"
#include "shell/base64.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_delivery.h"

namespace orvane::shell_gtk {

namespace {

using InFlight = PagePump::InFlight;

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

void finish(std::unique_ptr<InFlight> done, std::optional<shell::PageTime> took = {}) {
  auto pump = done->pump.lock();
  bool more = false;
  if (pump) {
    std::lock_guard lock(pump->mutex);
    pump->queue.done(done->delivery, took);
    more = !pump->queue.empty();
  }
  done->delivery.streams.done();
  if (more) pump->schedule();
}

std::int64_t get_i64(std::string_view in, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return static_cast<std::int64_t>(value);
}

shell::PageTime page_time(gint64 spent, gint64 end) {
  return shell::PageTime{std::chrono::microseconds(spent),
                         std::chrono::microseconds(g_get_monotonic_time() - end)};
}

void on_page_call_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InFlight> done(static_cast<InFlight*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  finish(std::move(done));
}

void on_parcel_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InFlight> done(static_cast<InFlight*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<WebKitUserMessage> reply(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    console::plain(console::Stream::Err,
                   std::string("A message did not reach the page: ") + error->message);
  }
  // The page channel says how long the page took over the message, and when
  // it was done (the system's monotonic clock, which GLib's reads here too).
  std::optional<shell::PageTime> took;
  GVariant* params = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(xx)"))) {
    gint64 spent = 0, end = 0;
    g_variant_get(params, "(xx)", &spent, &end);
    took = page_time(spent, end);
  }
  finish(std::move(done), took);
}

// By the link: the kind ('R' records, 'P' a parcel), the delivery's number
// (u64 little-endian), the payload. The page channel's reply is the number,
// the µs the page took and when it was done (i64 each, little-endian).
bool send_by_link(shell::CallSocket& link, std::unique_ptr<InFlight>& in_flight,
                  std::string& payload) {
  auto pump = in_flight->pump.lock();
  if (!pump) return false;
  std::string body;
  body.reserve(9 + payload.size());
  body.push_back(in_flight->delivery.kind == shell::Delivery::Kind::Records ? 'R' : 'P');
  std::lock_guard lock(pump->mutex);
  const std::uint64_t number = ++pump->last_number;
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  body += payload;
  // Under the lock: a lost peer cannot finish what is sent before it is kept.
  if (!link.send(body)) return false;
  pump->by_link.emplace(number, std::move(in_flight));
  return true;
}

// Calls the bridge's `call` in the page with `text` as the argument `name`;
// then the delivery is done. The text goes as the call's argument: WebKit
// hands it to the page as a string, never parsed as script source.
void call_page(WebKitWebView* view, const char* call, const char* name, std::string text,
               std::unique_ptr<InFlight> delivery) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", name, string_variant(std::move(text)));
  // WebKit copies the arguments and takes no reference to them, floating or
  // not: ours goes once the call is made.
  GVariantPtr args(g_variant_ref_sink(g_variant_builder_end(&builder)));
  std::string body = std::string("window.__ORVANE__&&window.__ORVANE__.") + call;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, args.get(), nullptr,
                                                 nullptr, nullptr, on_page_call_done,
                                                 delivery.release());
}

// Hands bytes to the page's channel in the web process: a parcel of output
// (`kParcelMessage`) or a batch of records (`kRecordsMessage`). It hands
// them to the page as a Uint8Array: no text, no base64. Its reply says the
// page's listeners have them.
void send_message(WebKitWebView* view, const char* name, std::string parcel,
                  std::unique_ptr<InFlight> delivery) {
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

// Hands one delivery to the page. WebKit runs calls into the page and
// messages to its channel in the order they are made.
void send(WebKitWebView* view, bool page_channel, shell::CallSocket* link,
          std::unique_ptr<InFlight> in_flight) {
  shell::Delivery& delivery = in_flight->delivery;
  if (!view) return finish(std::move(in_flight));
  std::string payload = std::exchange(delivery.payload, {});
  if (page_channel && link && send_by_link(*link, in_flight, payload)) return;
  if (delivery.kind == shell::Delivery::Kind::Records) {
    if (page_channel && payload.size() >= kRecordsAsBytesFrom) {
      send_message(view, kRecordsMessage, std::move(payload), std::move(in_flight));
    } else {
      call_page(view, "_deliver(batch)", "batch", std::move(payload), std::move(in_flight));
    }
  } else if (page_channel) {
    send_message(view, kParcelMessage, std::move(payload), std::move(in_flight));
  } else {
    call_page(view, "_emitParcel(parcel)", "parcel", shell::base64(payload), std::move(in_flight));
  }
}

}  // namespace

std::string valid_utf8(std::string text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  GCharPtr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return fixed.get();
}

PagePump::PagePump(std::function<void()> schedule)
    : shared_(std::make_shared<Shared>(std::move(schedule))) {}

void PagePump::record(std::string record) {
  queue([&](shell::DeliveryQueue& q) { q.record(std::move(record)); });
}

void PagePump::stream_bytes(const std::string& event, std::string_view bytes) {
  auto gate = streams_.find(event);
  queue([&](shell::DeliveryQueue& q) { q.stream_bytes(event, std::move(gate), bytes); });
}

void PagePump::stream_text(std::string record, const std::string& event, std::uint64_t units) {
  auto gate = streams_.find(event);
  queue([&](shell::DeliveryQueue& q) {
    q.stream_text(event, std::move(gate), std::move(record), units);
  });
}

void PagePump::stream_record(const std::string& stream, std::string record) {
  queue([&](shell::DeliveryQueue& q) { q.stream_record(stream, std::move(record)); });
}

void PagePump::pause_stream(const std::string& event) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.pause(event);
}

void PagePump::resume_stream(const std::string& event) {
  queue([&](shell::DeliveryQueue& q) { q.resume(event); });
}

void PagePump::page_changed() {
  streams_.reset_all();
  queue([](shell::DeliveryQueue& q) { q.resume_all(); });
}

void PagePump::queue(const std::function<void(shell::DeliveryQueue&)>& put) {
  {
    std::lock_guard lock(shared_->mutex);
    put(shared_->queue);
    if (shared_->flush_scheduled) return;
    shared_->flush_scheduled = true;
  }
  shared_->schedule();
}

void PagePump::flush(WebKitWebView* view, bool page_channel, shell::CallSocket* link) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->flush_scheduled = false;
  }
  if (flushing_) {
    again_ = true;
    return;
  }
  flushing_ = true;
  do {
    again_ = false;
    for (;;) {
      auto in_flight = std::make_unique<InFlight>();
      in_flight->pump = shared_;
      {
        std::lock_guard lock(shared_->mutex);
        auto next = shared_->queue.next();
        if (!next) break;
        in_flight->delivery = std::move(*next);
      }
      send(view, page_channel, link, std::move(in_flight));
    }
  } while (again_);
  flushing_ = false;
}

std::function<void(std::string_view)> PagePump::on_link_reply() const {
  return [weak = std::weak_ptr<Shared>(shared_)](std::string_view reply) {
    auto pump = weak.lock();
    if (!pump || reply.size() != 24) return;
    std::unique_ptr<InFlight> done;
    {
      std::lock_guard lock(pump->mutex);
      auto it = pump->by_link.find(static_cast<std::uint64_t>(get_i64(reply, 0)));
      if (it == pump->by_link.end()) return;
      done = std::move(it->second);
      pump->by_link.erase(it);
    }
    finish(std::move(done), page_time(get_i64(reply, 8), get_i64(reply, 16)));
  };
}

std::function<void()> PagePump::on_link_lost() const {
  return [weak = std::weak_ptr<Shared>(shared_)] {
    auto pump = weak.lock();
    if (!pump) return;
    std::map<std::uint64_t, std::unique_ptr<InFlight>> lost;
    {
      std::lock_guard lock(pump->mutex);
      lost.swap(pump->by_link);
    }
    for (auto& [number, done] : lost) finish(std::move(done));
  };
}

}  // namespace orvane::shell_gtk
