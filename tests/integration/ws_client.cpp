/*
 * Two WebSocket test clients built on Boost.Beast, each owning a private io_context that runs only
 * inside its own calls. WsClient keeps at most one async_read in flight through Impl::read_one,
 * which queues each whole text message, counts pings seen by the control callback and marks the
 * end of the connection; read_text, wait_closed and pump all loop on read_one against one
 * deadline. SilentClient finishes the upgrade, then reads raw TCP bytes and splits unmasked server
 * frames itself. Each of its reads is bounded by run_until.
 */
#include "ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <stdexcept>

namespace quorvane::testing {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Runs the context until `done` or the time is up; on time-out cancels and drains.
bool run_until(net::io_context& io, const bool& done, std::chrono::milliseconds timeout, tcp::socket& socket) {
  // Clears the stopped state left by an earlier run, without which run_one_until would return at
  // once.
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
  if (done) return true;
  boost::system::error_code ignored;
  // The read's handler captures next_frame's locals by reference, so it must still run before
  // returning: the cancel makes it finish with an abort error, which ends the loop below.
  socket.cancel(ignored);
  io.restart();
  while (!done) io.run_one();
  return false;
}

}  // namespace

struct WsClient::Impl {
  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::vector<std::string> texts;
  int pings = 0;
  bool ended = false;
  bool got_close = false;

  // Lets a later read_one reuse a read left pending by a timed-out call instead of starting a
  // second concurrent one.
  bool reading = false;

  // Waits up to the timeout for one read to complete. A read that is still pending then
  // stays pending (a cancelled read would leave the stream unusable) and completes later.
  bool read_one(std::chrono::milliseconds timeout) {
    if (ended) return false;
    if (!reading) {
      reading = true;
      ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
        reading = false;
        if (ec) {
          ended = true;
          // Closed means a Close frame arrived; any other error only ends the connection.
          if (ec == websocket::error::closed) got_close = true;
          return;
        }
        texts.push_back(beast::buffers_to_string(buffer.data()));
        // Emptied so the next message does not start after this one's bytes.
        buffer.consume(buffer.size());
      });
    }
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reading && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
    // False both on timeout, with the read still pending, and when the read ended the connection.
    return !reading && !ended;
  }
};

WsClient::WsClient(std::uint16_t port, const std::string& host, int receive_buffer, const std::string& source)
    : impl_(std::make_unique<Impl>()) {
  auto& socket = impl_->ws.next_layer();
  socket.open(tcp::v4());
  if (receive_buffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receive_buffer));
  // Port 0 lets the kernel pick the local port.
  if (!source.empty()) socket.bind({net::ip::make_address(source), 0});
  socket.connect({net::ip::make_address(host), port});
  impl_->ws.handshake(host + ":" + std::to_string(port), "/");
  // Control frames are handled inside a read, so pings are counted only while a read runs.
  impl_->ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) ++impl_->pings;
  });
}

WsClient::~WsClient() {
  boost::system::error_code ignored;
  // Drops the TCP connection without a Close handshake.
  impl_->ws.next_layer().close(ignored);
}

void WsClient::send(const std::string& text) {
  impl_->ws.text(true);
  impl_->ws.write(net::buffer(text));
}

std::string WsClient::read_text(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (impl_->texts.empty()) {
    // The time left is recomputed on each pass, so several short reads share one timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no text message in time");
    if (!impl_->read_one(left)) {
      if (impl_->ended) throw std::runtime_error("connection ended while waiting for a text message");
      throw std::runtime_error("no text message in time");
    }
  }
  std::string text = impl_->texts.front();
  impl_->texts.erase(impl_->texts.begin());
  return text;
}

bool WsClient::wait_closed(std::chrono::milliseconds timeout, bool* close_frame) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl_->ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Its result is ignored; text messages read here stay queued for read_text.
    impl_->read_one(left);
  }
  if (close_frame) *close_frame = impl_->got_close;
  return true;
}

void WsClient::pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || impl_->ended) return;
    impl_->read_one(left);
  }
}

std::uint16_t WsClient::local_port() const { return impl_->ws.next_layer().local_endpoint().port(); }

int WsClient::pings_seen() const { return impl_->pings; }

void WsClient::close() {
  boost::system::error_code ignored;
  // Sends a Close frame and waits for the reply; errors are ignored.
  impl_->ws.close(websocket::close_code::normal, ignored);
}

struct SilentClient::Impl {
  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  std::string raw;  // bytes read past the upgrade, not yet parsed into frames
};

SilentClient::SilentClient(std::uint16_t port, const std::string& host) : impl_(std::make_unique<Impl>()) {
  impl_->ws.next_layer().connect({net::ip::make_address(host), port});
  impl_->ws.handshake(host + ":" + std::to_string(port), "/");
}

SilentClient::~SilentClient() {
  boost::system::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

std::optional<SilentClient::Frame> SilentClient::next_frame(std::chrono::milliseconds timeout, bool* ended) {
  *ended = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Server frames are never masked: 2 header bytes, then 2 or 8 length bytes when needed.
    auto& raw = impl_->raw;
    if (raw.size() >= 2) {
      // The mask bit and any bytes of a 127-length are not read; for example 0x81 0x05 then
      // "hello" gives opcode 1 and payload "hello" and drops 7 bytes.
      std::size_t len = static_cast<unsigned char>(raw[1]) & 0x7F;
      std::size_t header = 2;
      if (len == 126 && raw.size() >= 4) {
        len = (static_cast<unsigned char>(raw[2]) << 8) | static_cast<unsigned char>(raw[3]);
        header = 4;
      } else if (len == 127) {
        throw std::runtime_error("unexpected huge frame");
      }
      // With a 126 length but under 4 bytes buffered, header stays 2, so the test fails and more
      // bytes are read.
      if ((len < 126 || header == 4) && raw.size() >= header + len) {
        Frame f{static_cast<unsigned char>(raw[0]) & 0x0F, raw.substr(header, len)};
        raw.erase(0, header + len);
        return f;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    char buf[512];
    bool done = false;
    boost::system::error_code read_ec;
    std::size_t got = 0;
    impl_->ws.next_layer().async_read_some(net::buffer(buf), [&](boost::system::error_code ec, std::size_t n) {
      done = true;
      read_ec = ec;
      got = n;
    });
    // A timeout returns no frame and leaves `ended` false.
    if (!run_until(impl_->io, done, left, impl_->ws.next_layer())) return std::nullopt;
    if (read_ec) {
      *ended = true;
      return std::nullopt;
    }
    // The loop then parses the grown buffer again from its start.
    raw.append(buf, got);
  }
}

}  // namespace quorvane::testing
