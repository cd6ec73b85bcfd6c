#include "core/frame_io.hpp"

#include "core/session.hpp"
#include "runtime/latch.hpp"
#include "runtime/queue.hpp"
#include "runtime/select.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace quorvane {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// Items waiting to be handled; the reader pauses while the session is this far behind.
constexpr std::size_t kQueuedItems = 64;

}  // namespace

struct FrameIo::Impl {
  explicit Impl(net::ip::tcp::socket socket) : ws(std::move(socket)), items(kQueuedItems) {}

  websocket::stream<beast::tcp_stream> ws;
  rt::BoundedQueue<Item> items;
  rt::Latch reader_done;
  bool reader_started = false;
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
  impl_->reader_started = true;
  net::co_spawn(ws.get_executor(), read_loop(impl_), [impl = impl_](std::exception_ptr) { impl->reader_done.set(); });
  co_return Result<void>{};
}

void FrameIo::attach(const rt::NotifierPtr& notifier) { impl_->items.attach(notifier); }

bool FrameIo::ready() const { return impl_->items.ready(); }

std::optional<FrameIo::Item> FrameIo::next() { return impl_->items.try_pop(); }

net::awaitable<bool> FrameIo::send_text(std::string_view text) {
  impl_->ws.text(true);
  auto [ec, n] = co_await impl_->ws.async_write(net::buffer(text.data(), text.size()), use_tuple);
  co_return !ec;
}

net::awaitable<bool> FrameIo::ping() {
  auto [ec] = co_await impl_->ws.async_ping({}, use_tuple);
  co_return !ec;
}

net::awaitable<void> FrameIo::close() {
  if (!impl_->ws.is_open()) co_return;
  const websocket::close_reason no_reason;
  auto [ec] = co_await impl_->ws.async_close(no_reason, use_tuple);
  (void)ec;
}

net::awaitable<void> FrameIo::shutdown() {
  boost::system::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  if (!impl_->reader_started) co_return;
  // Drain what the reader still queues until it has finished.
  rt::Select select;
  impl_->items.attach(select.notifier());
  impl_->reader_done.attach(select.notifier());
  const std::vector<std::function<bool()>> sources{[&] { return impl_->reader_done.is_set(); },
                                                   [&] { return impl_->items.ready(); }};
  while (co_await select.wait(sources) != 0) {
    while (impl_->items.try_pop()) {
    }
  }
}

}  // namespace quorvane
