#include "core/net/frame_io.hpp"

#include "runtime/latch.hpp"
#include "runtime/select.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <limits>

namespace quorvane {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// One write to the socket takes at most this much, so that a slow but live peer shows
// progress well within the stall limit.
constexpr std::size_t kWriteSlice = 64 * 1024;

// Beast calls its TCP stream's rate policy after every transfer; this one limits nothing
// (beyond the slice) and notes when a write to the socket last completed.
class WriteProgress {
 public:
  Clock::time_point last_write() const noexcept { return last_write_; }
  void restart() noexcept { last_write_ = Clock::now(); }

 private:
  friend class beast::rate_policy_access;
  std::size_t available_read_bytes() const noexcept { return std::numeric_limits<std::size_t>::max(); }
  std::size_t available_write_bytes() const noexcept { return kWriteSlice; }
  void transfer_read_bytes(std::size_t) noexcept {}
  void transfer_write_bytes(std::size_t n) noexcept {
    if (n > 0) last_write_ = Clock::now();
  }
  void on_timer() noexcept {}

  Clock::time_point last_write_{};
};

using ProgressStream = beast::basic_stream<net::ip::tcp, net::any_io_executor, WriteProgress>;

struct Outgoing {
  enum class Op { Text, Ping, Close };
  Op op = Op::Text;
  std::string owned;
  std::shared_ptr<const std::string> shared;

  std::string_view text() const { return shared ? std::string_view(*shared) : std::string_view(owned); }
};

net::awaitable<void> wait_for(rt::Latch& latch) {
  auto notifier = std::make_shared<rt::Notifier>();
  latch.attach(notifier);
  while (!latch.is_set()) co_await notifier->wait();
}

}  // namespace

// The reader and the writer are chains of completion handlers on the connection's strand,
// not coroutines: a message that arrives resumes the waiting session inside the read's own
// handler, and the session's reply starts its write at once, so a command costs the read's
// and the write's completions and no further trip through the scheduler (each of which may
// wake another worker thread).
struct FrameIo::Impl {
  explicit Impl(net::ip::tcp::socket socket) : ws(std::move(socket)), watchdog(ws.get_executor()) {}

  websocket::stream<ProgressStream> ws;
  rt::Latch reader_done;
  rt::Latch writer_done;
  bool started = false;
  // The reader pauses while this many items wait for the session; while this much waits
  // to be sent, the phone's next items wait too.
  ConnectionLimits limits = kPairedLimits;

  // The reader's side. A read is pending unless the reader has finished or waits for the
  // session to take items.
  beast::flat_buffer buffer;
  std::deque<Item> items;
  std::size_t control_items = 0;  // Pings and Pongs among the items
  bool reading = false;
  bool read_ended = false;

  // The writer's side.
  std::deque<Outgoing> outbox;
  std::size_t outbox_bytes = 0;
  Outgoing current;  // the frame being written
  rt::NotifierPtr consumer;
  bool closing = false;   // a Close is queued; nothing may follow it
  bool stopping = false;  // shutdown: the writer ends
  bool write_failed = false;
  bool failure_reported = false;
  std::string failure;
  bool writing = false;
  bool stalled = false;
  // Not re-armed for every write (arming and cancelling a timer costs a trip through the
  // scheduler each time): once armed, it looks at the write in progress when it expires and
  // sleeps again until that write's own limit. Nor armed for a write that completes at
  // once, as nearly all do: an idle phone's heartbeat Ping would otherwise leave a timer
  // behind that wakes the thread 10 s later for nothing.
  net::steady_timer watchdog;
  bool watchdog_armed = false;
  bool watch_pending = false;  // a look at the write in progress is queued

  bool accepts_frames() const { return started && !closing && !stopping && !write_failed; }

  void close_socket() {
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws).socket();
    // Wine leaves a send that waits for buffer space pending across closesocket; cancelling
    // it first ends it everywhere.
    socket.cancel(ignored);
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // From a completion handler: wakes the session, possibly running it at once.
  void wake_consumer() {
    if (rt::NotifierPtr n = consumer) n->notify_from_handler();
  }
};

namespace {

using ImplPtr = std::shared_ptr<FrameIo::Impl>;

void start_read(const ImplPtr& impl);

// Reads on unless the reader has finished, the connection is being shut down, or the
// session is that far behind (a peer that floods us is slowed down by TCP).
void read_on(const ImplPtr& impl) {
  if (impl->reading || impl->read_ended || impl->stopping || impl->items.size() >= impl->limits.queued_items) return;
  start_read(impl);
}

void on_read(const ImplPtr& impl, boost::system::error_code ec) {
  impl->reading = false;
  FrameIo::Item item;
  if (ec == websocket::error::closed) {
    item.kind = FrameIo::Kind::Close;
  } else if (ec == net::error::eof || ec == beast::error::timeout || ec == net::error::operation_aborted) {
    item.kind = FrameIo::Kind::EndOfStream;
  } else if (ec) {
    item.kind = FrameIo::Kind::Error;
    item.data = ec.message();
  } else {
    item.kind = impl->ws.got_text() ? FrameIo::Kind::Text : FrameIo::Kind::Binary;
    item.data = beast::buffers_to_string(impl->buffer.data());
    impl->buffer.consume(impl->buffer.size());
  }
  impl->items.push_back(std::move(item));
  if (ec) {
    impl->read_ended = true;
    impl->reader_done.set();
  } else {
    read_on(impl);
  }
  impl->wake_consumer();
}

void start_read(const ImplPtr& impl) {
  impl->reading = true;
  impl->ws.async_read(impl->buffer, [impl](boost::system::error_code ec, std::size_t) { on_read(impl, ec); });
}

void arm_watchdog(const ImplPtr& impl, Clock::time_point at) {
  impl->watchdog_armed = true;
  impl->watchdog.expires_at(at);
  impl->watchdog.async_wait([impl](boost::system::error_code ec) {
    impl->watchdog_armed = false;
    if (ec || !impl->writing) return;
    // Ends the connection when the write in progress has taken no byte for the limit.
    const Clock::time_point due = impl->ws.next_layer().rate_policy().last_write() + kWriteStallLimit;
    if (Clock::now() < due) {
      arm_watchdog(impl, due);
      return;
    }
    impl->stalled = true;
    impl->close_socket();  // the pending write completes with an error
  });
}

// Arms the watchdog for the write just started unless that write is over by the time
// the handlers queued meanwhile have run. A write that the socket took at once has its
// completion queued on this thread already: the look, queued on the context after it,
// finds it done. (Wherever the look runs first, it arms the watchdog: never too late.)
void watch_write(const ImplPtr& impl) {
  if (impl->watchdog_armed || impl->watch_pending) return;
  impl->watch_pending = true;
  auto look = [impl] {
    impl->watch_pending = false;
    if (impl->writing && !impl->watchdog_armed && !impl->stopping)
      arm_watchdog(impl, impl->ws.next_layer().rate_policy().last_write() + kWriteStallLimit);
  };
  const net::any_io_executor& ex = impl->ws.get_executor();
  if (const auto* strand = ex.target<net::strand<net::io_context::executor_type>>()) {
    net::post(strand->get_inner_executor(), [ex, look] { net::dispatch(ex, look); });
  } else {
    net::post(ex, look);
  }
}

void on_written(const ImplPtr& impl, boost::system::error_code ec);

// Starts writing the next queued frame unless a write is in progress.
void write_next(const ImplPtr& impl) {
  if (impl->writing || impl->outbox.empty() || impl->stopping || impl->write_failed) return;
  impl->current = std::move(impl->outbox.front());
  impl->outbox.pop_front();
  impl->writing = true;
  impl->ws.next_layer().rate_policy().restart();
  switch (impl->current.op) {
    case Outgoing::Op::Text: {
      const std::string_view text = impl->current.text();
      impl->ws.text(true);
      impl->ws.async_write(net::buffer(text.data(), text.size()),
                           [impl](boost::system::error_code e, std::size_t) { on_written(impl, e); });
      break;
    }
    case Outgoing::Op::Ping:
      impl->ws.async_ping({}, [impl](boost::system::error_code e) { on_written(impl, e); });
      break;
    case Outgoing::Op::Close: {
      const websocket::close_reason no_reason;
      impl->ws.async_close(no_reason, [impl](boost::system::error_code e) { on_written(impl, e); });
      break;
    }
  }
  // After the write started: its completion, when the socket took it all, is queued first.
  watch_write(impl);
}

void on_written(const ImplPtr& impl, boost::system::error_code ec) {
  impl->writing = false;
  const Outgoing::Op op = impl->current.op;
  const bool was_full = impl->outbox_bytes >= impl->limits.outbox_bytes;
  impl->outbox_bytes -= std::min(impl->outbox_bytes, impl->current.text().size());
  impl->current = Outgoing{};
  if (op == Outgoing::Op::Close || impl->stopping) {  // nothing can be sent after a Close
    impl->writer_done.set();
    return;
  }
  if (ec) {
    impl->write_failed = true;
    impl->failure = impl->stalled ? "the peer took nothing of a frame for " + std::to_string(kWriteStallLimit.count()) + " s"
                                  : ec.message();
    impl->outbox.clear();
    impl->outbox_bytes = 0;
    impl->close_socket();  // the reader ends too
    impl->writer_done.set();
    impl->wake_consumer();
    return;
  }
  write_next(impl);
  if (was_full && impl->outbox_bytes < impl->limits.outbox_bytes) impl->wake_consumer();
}

// Queues a frame and starts the writer when it is idle. Called on the strand, from the
// session's body: the write starts here, its completion comes later.
void queue_frame(const ImplPtr& impl, Outgoing out) {
  impl->outbox.push_back(std::move(out));
  write_next(impl);
}

}  // namespace

FrameIo::FrameIo(net::ip::tcp::socket socket) : impl_(std::make_shared<Impl>(std::move(socket))) {
  // Frames often leave back to back (a handshake's ack and the two snapshots, a pairing
  // prompt's answer): with Nagle's algorithm the second would wait for the phone's delayed
  // ACK, 40 ms on Linux and up to 200 ms on Windows.
  boost::system::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().set_option(net::ip::tcp::no_delay(true), ignored);
}

FrameIo::~FrameIo() = default;

net::awaitable<Result<void>> FrameIo::accept() {
  auto& ws = impl_->ws;
  // Our own heartbeat keeps the connection alive: no idle pings from the WebSocket layer.
  ws.set_option(websocket::stream_base::timeout{kWebSocketHandshakeTimeout, websocket::stream_base::none(), false});
  ws.read_message_max(impl_->limits.message_bytes);
  // Each message leaves as one frame: Beast would otherwise cut a large list_apps page into
  // frames of its write buffer's size (4 KiB), each with a header and a write of its own.
  ws.auto_fragment(false);
  ws.control_callback([impl = impl_.get()](websocket::frame_type kind, beast::string_view payload) {
    // Runs inside the pending read, which goes on whatever the session does (it may await
    // a command, or our Close), so control frames are bounded here (limits.hpp), not by
    // pausing the reader. Beast may run this while a read starts, inside the session's own
    // body: the session learns of it through an ordinary wake-up.
    if (impl->control_items >= kQueuedControlItems) return;
    if (kind == websocket::frame_type::ping)
      impl->items.push_back({Kind::Ping, std::string(payload)});
    else if (kind == websocket::frame_type::pong)
      impl->items.push_back({Kind::Pong, std::string(payload)});
    else
      return;
    ++impl->control_items;
    if (impl->consumer) impl->consumer->notify();
  });
  auto [ec] = co_await ws.async_accept(use_tuple);
  if (ec) co_return Error{ec.message()};
  impl_->started = true;
  start_read(impl_);
  co_return Result<void>{};
}

void FrameIo::set_limits(const ConnectionLimits& limits) {
  Impl& impl = *impl_;
  impl.limits = limits;
  impl.ws.read_message_max(limits.message_bytes);
  if (impl.started) read_on(impl_);  // a reader paused for a smaller queue goes on
}

std::function<void()> FrameIo::closer() const {
  return [weak = std::weak_ptr<Impl>(impl_)] {
    if (auto impl = weak.lock()) net::post(impl->ws.get_executor(), [impl] { impl->close_socket(); });
  };
}

void FrameIo::attach(const rt::NotifierPtr& notifier) {
  impl_->consumer = notifier;
}

const rt::NotifierPtr& FrameIo::attached() const { return impl_->consumer; }

bool FrameIo::ready() const {
  const Impl& impl = *impl_;
  if (impl.write_failed && !impl.failure_reported) return true;
  return impl.outbox_bytes < impl.limits.outbox_bytes && !impl.items.empty();
}

std::optional<FrameIo::Item> FrameIo::next() {
  Impl& impl = *impl_;
  if (impl.write_failed && !impl.failure_reported) {
    impl.failure_reported = true;
    return Item{Kind::WriteFailed, impl.failure};
  }
  if (impl.items.empty()) return std::nullopt;
  std::optional<Item> item(std::move(impl.items.front()));
  impl.items.pop_front();
  if (item->kind == Kind::Ping || item->kind == Kind::Pong) --impl.control_items;
  read_on(impl_);
  return item;
}

bool FrameIo::queue_text(std::string text) {
  Impl& impl = *impl_;
  if (!impl.accepts_frames()) return false;
  impl.outbox_bytes += text.size();
  queue_frame(impl_, {Outgoing::Op::Text, std::move(text), nullptr});
  return true;
}

bool FrameIo::queue_shared(std::shared_ptr<const std::string> text) {
  Impl& impl = *impl_;
  if (!impl.accepts_frames() || !text) return false;
  impl.outbox_bytes += text->size();
  queue_frame(impl_, {Outgoing::Op::Text, {}, std::move(text)});
  return true;
}

net::awaitable<bool> FrameIo::send_text(std::string_view text) { co_return queue_text(std::string(text)); }

bool FrameIo::ping() {
  Impl& impl = *impl_;
  if (!impl.accepts_frames()) return false;
  queue_frame(impl_, {Outgoing::Op::Ping, {}, nullptr});
  return true;
}

net::awaitable<void> FrameIo::close() {
  Impl& impl = *impl_;
  if (!impl.accepts_frames() || !impl.ws.is_open()) co_return;
  impl.closing = true;
  queue_frame(impl_, {Outgoing::Op::Close, {}, nullptr});
  co_await wait_for(impl.writer_done);
}

net::awaitable<void> FrameIo::shutdown() {
  Impl& impl = *impl_;
  impl.close_socket();
  if (!impl.started) co_return;
  impl.stopping = true;
  impl.outbox.clear();
  impl.outbox_bytes = 0;
  // What is in progress completes with an error (the socket is closed); what is not can
  // never start now.
  if (!impl.writing) impl.writer_done.set();
  if (!impl.reading) impl.reader_done.set();
  rt::Select select;
  impl.reader_done.attach(select.notifier());
  impl.writer_done.attach(select.notifier());
  const std::vector<std::function<bool()>> sources{
      [&] { return impl.reader_done.is_set() && impl.writer_done.is_set(); }};
  co_await select.wait(sources);
  impl.consumer.reset();
  impl.items.clear();
  impl.control_items = 0;
  impl.watchdog.cancel();
}

}  // namespace quorvane
