// The page channel: loaded by WebKit into the web process, it takes the
// window's parcels of output by the window's own socket (the link) and hands
// them to our page's bridge as Uint8Arrays, in the order they came, a slice
// at a time (parcel_carrier.h). Bytes never become text on the way, which a call
// into the page would need; each reply tells the window that the page's
// listeners have the whole parcel. Batches of answer and event records come
// the same way, as their JSON text's UTF-8, and an answer that is bytes as
// the bytes; both go to the page at once. The link carries the page's calls
// the other way; without it the window calls into the page, and the page
// posts as WebKit's messages.
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "page_channel/page_wire.h"
#include "page_channel/parcel_carrier.h"

namespace {

using orvane::page_channel::Arrival;
using orvane::page_channel::ParcelCarrier;
using orvane::page_channel::Slice;
namespace page_wire = orvane::page_wire;

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

constexpr const char* kContextKey = "orvane-page-context";

// A descriptor with one owner, which closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Each call into the page hands over one slice. A turn of the page's loop
// hands slices for as long as the page's other work (answers, timers, a
// terminal's parsing and drawing) took since the last turn, within these
// bounds, then lets that work go again: output keeps half the page while it
// is busy, and an answer waits a few milliseconds at most (a turn ends early
// when one comes by the link).
constexpr std::size_t kSlice = page_wire::kStreamTurn;
constexpr gint64 kLeastTurn = 2000;  // µs
constexpr gint64 kMostTurn = 8000;
constexpr std::size_t kFew = page_wire::kQuietStream;
constexpr int kTurnsBetweenRests = 4;

// The link: the window's socket (its name and secret come with the
// process's start). The page's calls go by it, not through WebKit's
// messages, where they waited behind a flood's parcels, and the window's
// deliveries come by it. None without it, or once it failed: the page then
// posts its calls as WebKit messages.
// A thread of its own reads the window's frames as they come, so the window
// is never held up by a page that is busy, and the page finds an answer
// waiting as soon as it is free; the page's thread sends. The link is its
// reader's owner: as it goes it shuts the socket, which ends the reader, and
// joins it. The extension object owns the link (its data), so the link goes
// with it, not with the process's static objects.
struct Link {
  Fd fd;                  // set once, before the reader starts
  std::mutex send_mutex;  // one sender at a time; guards `failed`
  bool failed = false;
  std::mutex frames_mutex;  // guards frames
  std::deque<std::string> frames;
  Fd ready;  // an eventfd: frames wait
  // Records wait: the page's turn ends early. A parcel, however small, goes
  // behind what came before it, so it would gain nothing by it.
  std::atomic<bool> urgent{false};
  std::thread reader;
  ~Link() {
    if (!reader.joinable()) return;
    shutdown(fd.get(), SHUT_RDWR);
    reader.join();
  }
};
// Set once, as the extension starts, before any of the functions below runs;
// the extension object owns it.
Link* the_link = nullptr;

bool linked_up() {
  return the_link->reader.joinable();
}

// What may end a turn early: an answer or an event waiting.
bool urgent_waiting() {
  return the_link->urgent.load(std::memory_order_relaxed);
}

// The link can no longer be trusted with frames: the window learns it is
// gone, and the page's calls go as WebKit's messages from now on.
void fail_link() {
  std::lock_guard lock(the_link->send_mutex);
  the_link->failed = true;
  shutdown(the_link->fd.get(), SHUT_RDWR);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);  // a closed socket fails, no signal
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_frame(int fd, std::string_view text) {
  std::string frame;
  page_wire::append_frame(frame, text);
  return write_all(fd, frame.data(), frame.size());
}

void signal_ready(Link& link) {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(link.ready.get(), &one, sizeof one);
}

// The reader's thread: whole frames, in order, to the page's thread, until
// either side shuts the socket.
void read_frames(Link* link) {
  std::vector<char> chunk(256u << 10);
  std::string in;
  for (;;) {
    ssize_t n = recv(link->fd.get(), chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(chunk.data(), static_cast<std::size_t>(n));
    std::deque<std::string> whole;
    page_wire::take_frames(in, [&](std::string_view frame) {
      whole.emplace_back(frame);
      return true;
    });
    if (whole.empty()) continue;
    {
      std::lock_guard lock(link->frames_mutex);
      for (auto& f : whole) {
        if (!f.empty() && f[0] != page_wire::kParcel) link->urgent = true;
        link->frames.push_back(std::move(f));
      }
    }
    signal_ready(*link);
  }
}

void read_link(Link* link) {
  try {
    read_frames(link);
  } catch (const std::exception&) {  // out of memory: the link goes, the page stays
    fail_link();
  }
}

void connect_calls(const GVariant* data) {
  auto* start = const_cast<GVariant*>(data);
  if (!start || !g_variant_is_of_type(start, G_VARIANT_TYPE("(ss)"))) return;
  const char* name = nullptr;
  const char* secret = nullptr;
  g_variant_get(start, "(&s&s)", &name, &secret);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t size = std::strlen(name);
  if (size + 1 > sizeof address.sun_path) return;
  std::memcpy(address.sun_path + 1, name, size);  // an abstract name
  Fd ready(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (ready.get() < 0 || fd.get() < 0) return;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return;
  // The secret goes at once: while another process floods the window's
  // socket with peers that never send it, the window keeps only the newest
  // few. What it sends once it has heard the secret waits in the socket for
  // the reader.
  if (!write_frame(fd.get(), secret)) return;
  the_link->ready = std::move(ready);
  the_link->fd = std::move(fd);
  try {
    the_link->reader = std::thread(read_link, the_link);
  } catch (const std::system_error&) {
    the_link->fd.reset();  // the window loses the peer, and the page posts as WebKit's messages
  }
}

// Sends one message to the window's socket; a failure shuts it for good.
bool post(std::string_view text) {
  if (!linked_up()) return false;
  std::lock_guard lock(the_link->send_mutex);
  if (the_link->failed) return false;
  if (write_frame(the_link->fd.get(), text)) return true;
  the_link->failed = true;
  shutdown(the_link->fd.get(), SHUT_RDWR);  // the reader ends too
  return false;
}

void reply_by_link(std::uint64_t number) {
  post(page_wire::reply(number));
}

// The page's `__orvanePost(text)`: true once the text is on its way. The
// page posts JSON; a text that would read as a reply is not the page's.
gboolean post_call(const char* text, gpointer page) {
  const char* uri = webkit_web_page_get_uri(static_cast<WebKitWebPage*>(page));
  if (!text || !uri || !page_wire::from_origin(uri)) return FALSE;
  if (page_wire::is_reply(text)) return TRUE;
  return post(text);
}

// Each new document of a page's main frame: its script context, kept with
// the page for the parcels that follow.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_set_data_full(G_OBJECT(page), kContextKey, context, g_object_unref);
  // The window learns of the new document in order with the calls: what the
  // old page posted is all before this.
  if (!post({})) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !page_wire::from_origin(uri)) return;
  // The bridge takes it before the page's own scripts run, and removes it.
  GObjectPtr<JSCValue> post(jsc_value_new_function(context, "__orvanePost", G_CALLBACK(post_call),
                                                   page, nullptr, G_TYPE_BOOLEAN, 1,
                                                   G_TYPE_STRING));
  jsc_context_set_value(context, "__orvanePost", post.get());
}

// Only our own page gets output; anything else loaded in the view does not.
// `method` is the bridge's taker of the `size` bytes `fill` writes, after
// the call's id when they answer one.
template <typename Fill>
void deliver(WebKitWebPage* page, const char* method, std::size_t size, Fill fill,
             std::optional<std::int64_t> id = std::nullopt) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !page_wire::from_origin(uri)) return;
  auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
  if (!context || (size == 0 && !id)) return;

  GObjectPtr<JSCValue> bridge(jsc_context_get_value(context, "__ORVANE__"));
  if (!jsc_value_is_object(bridge.get())) return;
  // The bytes are copied into an array JavaScriptCore allocated: memory of
  // our own cannot back an ArrayBuffer in this process (its gigacage).
  GObjectPtr<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  gsize length = 0;
  void* target = array ? jsc_value_typed_array_get_data(array.get(), &length) : nullptr;
  // An empty array (an empty answer) has no data to point to.
  if (!array || length != size || (size > 0 && !target)) {
    jsc_context_clear_exception(context);  // or the next parcel would report it
    return;
  }
  if (size > 0) fill(static_cast<char*>(target));
  // A double holds every id the page makes (below 2^53).
  GObjectPtr<JSCValue> result(
      id ? jsc_value_object_invoke_method(bridge.get(), method, G_TYPE_DOUBLE,
                                          static_cast<double>(*id), JSC_TYPE_VALUE, array.get(),
                                          G_TYPE_NONE)
         : jsc_value_object_invoke_method(bridge.get(), method, JSC_TYPE_VALUE, array.get(),
                                          G_TYPE_NONE));
  if (JSCException* thrown = jsc_context_get_exception(context)) {
    g_warning("page channel: %s", jsc_exception_get_message(thrown));
    jsc_context_clear_exception(context);
  }
}

// A parcel the page has not had all of: it holds the parcel's bytes (which
// its pieces view) and replies once its last piece is handed over.
struct LinkArrival : Arrival {
  LinkArrival(std::uint64_t n, std::string b) : number(n), bytes(std::move(b)) {}
  ~LinkArrival() override { reply_by_link(number); }
  std::uint64_t number;
  std::string bytes;
};

struct Channel;
// The page the link's deliveries go to: our one view's.
Channel* linked = nullptr;

struct Channel {
  WebKitWebPage* page = nullptr;
  ParcelCarrier parcels;
  guint source = 0;
  gint64 last_turn_end = 0;
  int turns_since_rest = 0;
  ~Channel() {
    if (source) g_source_remove(source);
    if (linked == this) linked = nullptr;
  }
};

// With the slice go its pieces: a parcel whose last they were replies.
void hand_slice(Channel* channel, const Slice& slice) {
  deliver(channel->page, page_wire::kEmitParcel, slice.parcel_size(),
          [&](char* out) { slice.write(out); });
}

bool take_waiting_frames();

gboolean hand_slices(gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  const gint64 start = g_get_monotonic_time();
  const gint64 turn = std::clamp(start - channel->last_turn_end, kLeastTurn, kMostTurn);
  channel->parcels.new_turn();
  while (g_get_monotonic_time() - start < turn && !urgent_waiting()) {
    // The window keeps little on its way: what it sent as the page took the
    // rest fills the turn.
    if (channel->parcels.empty() && !take_waiting_frames()) break;
    if (!channel->parcels.empty()) hand_slice(channel, channel->parcels.next(kSlice));
  }
  channel->last_turn_end = g_get_monotonic_time();
  if (channel->parcels.empty()) {
    channel->source = 0;
    return G_SOURCE_REMOVE;
  }
  // A source that is always due keeps the loop from the page's lower ones
  // (the collector's timers): every few turns the next waits below them.
  const bool rest = ++channel->turns_since_rest % kTurnsBetweenRests == 0;
  const gint priority = rest ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_HIGH_IDLE;
  if (priority == g_source_get_priority(g_main_current_source())) return G_SOURCE_CONTINUE;
  channel->source = g_idle_add_full(priority, hand_slices, channel, nullptr);
  return G_SOURCE_REMOVE;
}

// Hands a batch of records to the page at once.
void deliver_records(WebKitWebPage* page, std::string_view bytes) {
  deliver(page, page_wire::kDeliverBytes, bytes.size(),
          [&](char* out) { std::memcpy(out, bytes.data(), bytes.size()); });
}

// A parcel's records wait behind what came before; `from` holds its bytes.
void take_parcel(Channel* channel, std::string_view bytes, std::shared_ptr<Arrival> from) {
  channel->parcels.add(bytes, from);
  from.reset();  // a malformed parcel, kept by no piece, replies now
  // A few bytes (an echo) with nothing before them need not wait for a turn.
  while (channel->parcels.few_waiting(kFew))
    hand_slice(channel, channel->parcels.next_at_once(kSlice));
  // The rest at the priority of the page's own messages and timers: each
  // gets its turn in every pass of the loop.
  if (!channel->parcels.empty() && !channel->source) {
    channel->source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, hand_slices, channel, nullptr);
  }
}

// A call's answer that is bytes: the page's Uint8Array is made of them as
// they are.
void deliver_bytes_answer(WebKitWebPage* page, std::string_view payload) {
  const auto answer = page_wire::read_bytes_answer(payload);
  if (!answer) return;
  deliver(
      page, page_wire::kSettleBytes, answer->bytes.size(),
      [&](char* out) { std::memcpy(out, answer->bytes.data(), answer->bytes.size()); }, answer->id);
}

// One delivery from the window, replied to by its number: records and a
// bytes answer at once, a parcel once the page has all of it.
void take_frame(const std::string& frame) {
  const auto delivery = page_wire::read_delivery(frame);
  if (!delivery) return;
  if (delivery->kind != page_wire::kParcel) {
    if (linked && delivery->kind == page_wire::kRecords) {
      deliver_records(linked->page, delivery->payload);
    } else if (linked) {
      deliver_bytes_answer(linked->page, delivery->payload);
    }
    reply_by_link(delivery->number);
    return;
  }
  auto arrival = std::make_shared<LinkArrival>(delivery->number, std::string(delivery->payload));
  const std::string_view bytes = arrival->bytes;
  if (linked) take_parcel(linked, bytes, std::move(arrival));
}

// The frames the reader has, in order; false when none waited.
bool take_waiting_frames() {
  std::deque<std::string> frames;
  {
    std::lock_guard lock(the_link->frames_mutex);
    frames.swap(the_link->frames);
    the_link->urgent = false;
  }
  try {
    for (const auto& frame : frames) take_frame(frame);
  } catch (const std::exception&) {  // out of memory: the link goes, the page stays
    fail_link();
  }
  return !frames.empty();
}

// The window's frames the reader has, above the page's turns: records go to
// the page before the next turn.
gboolean on_link_ready(gint fd, GIOCondition, gpointer) {
  std::uint64_t count = 0;
  [[maybe_unused]] auto n = read(fd, &count, sizeof count);
  take_waiting_frames();
  return G_SOURCE_CONTINUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto channel = std::make_unique<Channel>();
  channel->page = page;
  Channel* raw = channel.get();
  linked = raw;
  g_object_set_data_full(G_OBJECT(page), "orvane-page-channel", channel.release(),
                         [](gpointer p) { std::unique_ptr<Channel>(static_cast<Channel*>(p)); });
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  auto link = std::make_unique<Link>();
  the_link = link.get();
  g_object_set_data_full(G_OBJECT(extension), "orvane-link", link.release(),
                         [](gpointer p) { std::unique_ptr<Link>(static_cast<Link*>(p)); });
  connect_calls(data);
  if (linked_up()) {
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, the_link->ready.get(), G_IO_IN, on_link_ready, nullptr,
                       nullptr);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
