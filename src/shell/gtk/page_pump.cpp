/*
 * Producers lock the shared state, put a delivery into the queue, then either wake the link's
 * thread or ask once for a GTK-thread flush. A flush takes one delivery, calls the page's bridge
 * asynchronously, and the call's completion clears `calling` and asks for the next flush if more
 * waits. With a connected link, `link_outbound` drains the queue into numbered frames and keeps
 * their stream gates and parcel sizes in `by_link` until the page's reply or the link's loss
 * releases them. Async callbacks and link handlers hold `Shared` only weakly, so once the pump is
 * gone they do nothing.
 */
#include "shell/gtk/page_pump.h"

#include <optional>
#include <utility>

#include "page_channel/page_wire.h"
#include "shell/base64.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_delivery.h"

namespace orvane::shell_gtk {

namespace {

using Shared = PagePump::Shared;

// Whether the link's thread takes the deliveries now; it is woken to.
bool by_link(Shared& pump) {
  // Runs under the caller's lock; true only with a connected link, after waking its thread, so the
  // caller asks for no GTK flush.
  if (!pump.link || !pump.link->connected()) return false;
  pump.link->outbound_waiting();
  return true;
}

// Asks for a flush on the GTK thread unless one is due; the caller locks.
bool flush_due(Shared& pump) {
  // `flush_scheduled` keeps at most one flush pending, and an empty queue needs none; the caller
  // runs `schedule` after unlocking.
  if (pump.flush_scheduled || pump.queue.empty()) return false;
  pump.flush_scheduled = true;
  return true;
}

// A call into the page under way.
struct Calling {
  std::weak_ptr<Shared> pump;
  shell::StreamDelivery streams;
};

void on_page_call_done(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes back the `Calling` released in `call_page`, so it is freed on every path, including a
  // failed call.
  std::unique_ptr<Calling> done(static_cast<Calling*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  // The chunks count as delivered whether the call succeeded or not; the error is only freed.
  done->streams.done();
  auto pump = done->pump.lock();
  if (!pump) return;
  bool schedule = false;
  {
    std::lock_guard lock(pump->mutex);
    // With `calling` cleared the next flush may proceed; anything queued meanwhile gets one
    // scheduled here.
    pump->calling = false;
    schedule = flush_due(*pump);
  }
  if (schedule) pump->schedule();
}

// A string value that takes over `text` (valid UTF-8) without copying or
// checking it again.
GVariant* string_variant(std::string text) {
  // The heap string is deleted by the variant's destroy notify, so the data lives exactly as long
  // as the variant; for "ab" the size is 3.
  auto owned = std::make_unique<std::string>(std::move(text));
  const char* data = owned->c_str();
  gsize size = owned->size() + 1;  // a string value includes its terminating NUL
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, data, size, TRUE,
      [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      owned.release());
}

// Calls the bridge's `method` in the page with `text` as the argument `name`.
// The text goes as the call's argument: WebKit hands it to the page as a
// string, never parsed as script source.
void call_page(WebKitWebView* view, std::string_view method, const char* name, std::string text,
               std::unique_ptr<Calling> calling) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", name, string_variant(std::move(text)));
  // WebKit copies the arguments and takes no reference to them, floating or
  // not: ours goes once the call is made.
  GVariantPtr args(g_variant_ref_sink(g_variant_builder_end(&builder)));
  // The body refers to the argument only by name, and the `window.__ORVANE__&&` guard makes the
  // call do nothing on a page without the bridge.
  std::string body =
      "window.__ORVANE__&&window.__ORVANE__." + std::string(method) + "(" + name + ")";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, args.get(), nullptr,
                                                 nullptr, nullptr, on_page_call_done,
                                                 calling.release());
}

}  // namespace

std::string valid_utf8(std::string text) {
  // Valid text is returned as it is; otherwise each invalid sequence is replaced.
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  GCharPtr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return fixed.get();
}

PagePump::PagePump(std::function<void()> schedule)
    : shared_(std::make_shared<Shared>(std::move(schedule))) {}

void PagePump::record(std::string record) {
  queue([&](shell::DeliveryQueue& q) { q.record(std::move(record)); });
}

void PagePump::bytes_answer(std::string payload) {
  queue([&](shell::DeliveryQueue& q) { q.bytes_answer(std::move(payload)); });
}

void PagePump::stream_bytes(const std::string& event, std::string_view bytes) {
  // The gate is looked up before taking the pump's mutex, as `streams_` guards itself.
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
  // A pause sends nothing, so it needs neither a wake nor a flush and skips `queue`.
  std::lock_guard lock(shared_->mutex);
  shared_->queue.pause(event);
}

void PagePump::resume_stream(const std::string& event) {
  queue([&](shell::DeliveryQueue& q) { q.resume(event); });
}

void PagePump::page_changed() {
  // The old page's gates are reset before the queue resumes every paused stream.
  streams_.reset_all();
  queue([](shell::DeliveryQueue& q) { q.resume_all(); });
}

void PagePump::attach_link(shell::CallSocket* link) {
  std::lock_guard lock(shared_->mutex);
  shared_->link = link;
}

void PagePump::queue(const std::function<void(shell::DeliveryQueue&)>& put) {
  bool schedule = false;
  {
    std::lock_guard lock(shared_->mutex);
    put(shared_->queue);
    schedule = !by_link(*shared_) && flush_due(*shared_);
  }
  // `schedule` runs after the mutex is released, so a callback that queues or flushes cannot
  // deadlock on it.
  if (schedule) shared_->schedule();
}

void PagePump::flush(WebKitWebView* view) {
  for (;;) {
    std::optional<shell::Delivery> next;
    {
      std::lock_guard lock(shared_->mutex);
      // Cleared first, so an item queued after this point asks for a new flush.
      shared_->flush_scheduled = false;
      // While a call into the page is under way, its completion asks for the next flush instead.
      if (by_link(*shared_) || shared_->calling) return;
      next = shared_->queue.next(shell::DeliveryQueue::kCallMost);
      if (!next) return;
      // With no view `calling` stays false and the loop goes on, marking each delivery done and
      // dropping it until the queue is empty.
      shared_->calling = view != nullptr;
    }
    if (!view) {
      next->streams.done();
      continue;
    }
    auto calling = std::make_unique<Calling>(Calling{shared_, std::move(next->streams)});
    if (next->kind == shell::Delivery::Kind::Records) {
      call_page(view, page_wire::kDeliver, "batch", std::move(next->payload), std::move(calling));
    } else if (next->kind == shell::Delivery::Kind::Bytes) {
      call_page(view, page_wire::kDeliver, "batch", shell::bytes_batch(next->payload),
                std::move(calling));
    } else {
      call_page(view, page_wire::kEmitParcel, "parcel", shell::base64(next->payload),
                std::move(calling));
    }
    // One delivery per flush; the rest waits for the call's completion.
    return;
  }
}

shell::CallSocket::Outbound PagePump::link_outbound() const {
  return [weak = std::weak_ptr<Shared>(shared_)](std::string& frames) {
    auto pump = weak.lock();
    if (!pump) return;
    std::lock_guard lock(pump->mutex);
    using shell::DeliveryQueue;
    while (frames.size() < DeliveryQueue::kFrameMost) {
      // Tells the queue whether the parcel bytes sent but not yet replied to have reached the link
      // window.
      const bool full = pump->on_its_way >= DeliveryQueue::kLinkWindow;
      auto next = pump->queue.next(DeliveryQueue::kFrameMost - frames.size(), full);
      if (!next) break;
      // Numbers start at 1 and rise with each delivery; the page's reply names the one it
      // received.
      const std::uint64_t number = ++pump->last_number;
      const bool parcel = next->kind == shell::Delivery::Kind::Parcel;
      const char kind = parcel                                         ? page_wire::kParcel
                        : next->kind == shell::Delivery::Kind::Records ? page_wire::kRecords
                                                                       : page_wire::kBytes;
      // Answers are refused before they are queued (GtkShell::reply), so
      // only an event past a frame's length comes here: it cannot go.
      if (!page_wire::append_delivery(frames, kind, number, next->payload)) {
        next->streams.done();
        continue;
      }
      // Only parcels count against the window; records and bytes answers add 0.
      const std::size_t size = parcel ? next->payload.size() : 0;
      pump->on_its_way += size;
      // An entry is kept only when something must be released on reply; a reply for any other
      // number finds nothing and is ignored.
      if (!next->streams.empty() || size > 0) {
        pump->by_link.emplace(number, Shared::Sent{std::move(next->streams), size});
      }
    }
  };
}

std::function<void(std::string_view)> PagePump::on_link_reply() const {
  return [weak = std::weak_ptr<Shared>(shared_)](std::string_view reply) {
    auto pump = weak.lock();
    auto number = page_wire::read_reply(reply);
    // An unreadable reply, or one after the pump is gone, is dropped.
    if (!pump || !number) return;
    shell::StreamDelivery done;
    {
      std::lock_guard lock(pump->mutex);
      auto it = pump->by_link.find(*number);
      if (it == pump->by_link.end()) return;
      done = std::move(it->second.streams);
      pump->on_its_way -= it->second.size;
      pump->by_link.erase(it);
    }
    // Released outside the lock, as in every other path here.
    done.done();  // the link's thread takes more as it goes round
  };
}

std::function<void()> PagePump::on_link_lost() const {
  return [weak = std::weak_ptr<Shared>(shared_)] {
    auto pump = weak.lock();
    if (!pump) return;
    std::map<std::uint64_t, Shared::Sent> lost;
    bool schedule = false;
    {
      std::lock_guard lock(pump->mutex);
      // Everything in flight is taken under the lock and released outside it; the window count
      // restarts at 0, and what still waits is handed to a GTK-thread flush.
      lost.swap(pump->by_link);
      pump->on_its_way = 0;
      schedule = flush_due(*pump);
    }
    for (auto& [number, sent] : lost) sent.streams.done();
    if (schedule) pump->schedule();
  };
}

}  // namespace orvane::shell_gtk
