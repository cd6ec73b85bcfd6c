#include "core/frame_io.hpp"

#include "runtime/latch.hpp"
#include "runtime/queue.hpp"
#include "runtime/select.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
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

// Items waiting to be handled; the reader pauses while the session is this far behind.
constexpr std::size_t kQueuedItems = 64;
// While this much waits to be sent, the phone's next items wait too.
constexpr std::size_t kOutboxBytes = 1 << 20;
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

struct FrameIo::Impl {
  explicit Impl(net::ip::tcp::socket socket)
      : ws(std::move(socket)), items(kQueuedItems), watchdog(ws.get_executor()) {}

  websocket::stream<ProgressStream> ws;
  rt::BoundedQueue<Item> items;
  rt::Latch reader_done;
  rt::Latch writer_done;
  bool started = false;

  // The writer's side, used on the connection's strand only.
  std::deque<Outgoing> outbox;
  std::size_t outbox_bytes = 0;
  rt::NotifierPtr writer_wake = std::make_shared<rt::Notifier>();
  rt::NotifierPtr consumer;
  bool closing = false;   // a Close is queued; nothing may follow it
  bool stopping = false;  // shutdown: the writer ends
  bool write_failed = false;
  bool failure_reported = false;
  std::string failure;
  std::uint64_t write_number = 0;  // which write the watchdog watches
  bool writing = false;
  bool stalled = false;
  net::steady_timer watchdog;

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

  void fail(std::string why) {
    if (write_failed) return;
    write_failed = true;
    failure = std::move(why);
    outbox.clear();
    outbox_bytes = 0;
    close_socket();  // the reader ends too
    if (consumer) consumer->notify();
  }
};

namespace {

net::awaitable<void> read_loop(std::shared_ptr<FrameIo::Impl> impl) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await impl->ws.async_read(buffer, use_tuple);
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
      item.data = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
    }
    co_await impl->items.push(item);
    if (ec) break;
  }
}

// Ends the connection when the write numbered `number` has taken no byte for the limit.
void watch_write(const std::shared_ptr<FrameIo::Impl>& impl, std::uint64_t number, Clock::time_point at) {
  impl->watchdog.expires_at(at);
  impl->watchdog.async_wait([impl, number](boost::system::error_code ec) {
    if (ec || !impl->writing || impl->write_number != number) return;
    const Clock::time_point due = impl->ws.next_layer().rate_policy().last_write() + kWriteStallLimit;
    if (Clock::now() < due) {
      watch_write(impl, number, due);
      return;
    }
    impl->stalled = true;
    impl->close_socket();  // the pending write completes with an error
  });
}

net::awaitable<void> write_loop(std::shared_ptr<FrameIo::Impl> impl) {
  for (;;) {
    while (impl->outbox.empty() && !impl->stopping && !impl->write_failed) co_await impl->writer_wake->wait();
    if (impl->outbox.empty()) co_return;
    Outgoing out = std::move(impl->outbox.front());
    impl->outbox.pop_front();

    impl->writing = true;
    const std::uint64_t number = ++impl->write_number;
    impl->ws.next_layer().rate_policy().restart();
    watch_write(impl, number, Clock::now() + kWriteStallLimit);
    boost::system::error_code ec;
    switch (out.op) {
      case Outgoing::Op::Text: {
        const std::string_view text = out.text();
        impl->ws.text(true);
        auto [e, n] = co_await impl->ws.async_write(net::buffer(text.data(), text.size()), use_tuple);
        ec = e;
        break;
      }
      case Outgoing::Op::Ping: {
        auto [e] = co_await impl->ws.async_ping({}, use_tuple);
        ec = e;
        break;
      }
      case Outgoing::Op::Close: {
        const websocket::close_reason no_reason;
        auto [e] = co_await impl->ws.async_close(no_reason, use_tuple);
        ec = e;
        break;
      }
    }
    impl->writing = false;
    impl->watchdog.cancel();

    const bool was_full = impl->outbox_bytes >= kOutboxBytes;
    impl->outbox_bytes -= std::min(impl->outbox_bytes, out.text().size());
    if (was_full && impl->outbox_bytes < kOutboxBytes && impl->consumer) impl->consumer->notify();
    if (out.op == Outgoing::Op::Close) co_return;  // nothing can be sent after a Close
    if (ec) {
      impl->fail(impl->stalled ? "the peer took nothing of a frame for " + std::to_string(kWriteStallLimit.count()) + " s"
                               : ec.message());
      co_return;
    }
  }
}

}  // namespace

FrameIo::FrameIo(net::ip::tcp::socket socket) : impl_(std::make_shared<Impl>(std::move(socket))) {}

FrameIo::~FrameIo() = default;

net::awaitable<Result<void>> FrameIo::accept() {
  auto& ws = impl_->ws;
  // Our own heartbeat keeps the connection alive: no idle pings from the WebSocket layer.
  ws.set_option(websocket::stream_base::timeout{kWebSocketHandshakeTimeout, websocket::stream_base::none(), false});
  ws.read_message_max(kMaxMessageBytes);
  ws.control_callback([impl = impl_.get()](websocket::frame_type kind, beast::string_view payload) {
    // Runs inside the pending read; the queue's bound is for data, not for control frames.
    if (kind == websocket::frame_type::ping)
      impl->items.push_now({Kind::Ping, std::string(payload)});
    else if (kind == websocket::frame_type::pong)
      impl->items.push_now({Kind::Pong, std::string(payload)});
  });
  auto [ec] = co_await ws.async_accept(use_tuple);
  if (ec) co_return Error{ec.message()};
  impl_->started = true;
  net::co_spawn(ws.get_executor(), read_loop(impl_), [impl = impl_](std::exception_ptr) { impl->reader_done.set(); });
  net::co_spawn(ws.get_executor(), write_loop(impl_), [impl = impl_](std::exception_ptr) {
    impl->writer_done.set();
  });
  co_return Result<void>{};
}

void FrameIo::attach(const rt::NotifierPtr& notifier) {
  impl_->consumer = notifier;
  impl_->items.attach(notifier);
}

bool FrameIo::ready() const {
  const Impl& impl = *impl_;
  if (impl.write_failed && !impl.failure_reported) return true;
  return impl.outbox_bytes < kOutboxBytes && impl.items.ready();
}

std::optional<FrameIo::Item> FrameIo::next() {
  Impl& impl = *impl_;
  if (impl.write_failed && !impl.failure_reported) {
    impl.failure_reported = true;
    return Item{Kind::WriteFailed, impl.failure};
  }
  return impl.items.try_pop();
}

bool FrameIo::queue_text(std::string text) {
  Impl& impl = *impl_;
  if (!impl.accepts_frames()) return false;
  impl.outbox_bytes += text.size();
  impl.outbox.push_back({Outgoing::Op::Text, std::move(text), nullptr});
  impl.writer_wake->notify();
  return true;
}

bool FrameIo::queue_shared(std::shared_ptr<const std::string> text) {
  Impl& impl = *impl_;
  if (!impl.accepts_frames() || !text) return false;
  impl.outbox_bytes += text->size();
  impl.outbox.push_back({Outgoing::Op::Text, {}, std::move(text)});
  impl.writer_wake->notify();
  return true;
}

net::awaitable<bool> FrameIo::send_text(std::string_view text) { co_return queue_text(std::string(text)); }

bool FrameIo::ping() {
  Impl& impl = *impl_;
  if (!impl.accepts_frames()) return false;
  impl.outbox.push_back({Outgoing::Op::Ping, {}, nullptr});
  impl.writer_wake->notify();
  return true;
}

net::awaitable<void> FrameIo::close() {
  Impl& impl = *impl_;
  if (!impl.accepts_frames() || !impl.ws.is_open()) co_return;
  impl.closing = true;
  impl.outbox.push_back({Outgoing::Op::Close, {}, nullptr});
  impl.writer_wake->notify();
  co_await wait_for(impl.writer_done);
}

net::awaitable<void> FrameIo::shutdown() {
  Impl& impl = *impl_;
  impl.close_socket();
  if (!impl.started) co_return;
  impl.stopping = true;
  impl.writer_wake->notify();
  // Drain what the reader still queues until both have finished.
  rt::Select select;
  impl.items.attach(select.notifier());
  impl.reader_done.attach(select.notifier());
  impl.writer_done.attach(select.notifier());
  const std::vector<std::function<bool()>> sources{
      [&] { return impl.reader_done.is_set() && impl.writer_done.is_set(); }, [&] { return impl.items.ready(); }};
  while (co_await select.wait(sources) != 0) {
    while (impl.items.try_pop()) {
    }
  }
  impl.watchdog.cancel();
}

}  // namespace quorvane
