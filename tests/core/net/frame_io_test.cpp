// A connection's received items against a peer of our own making over loopback, which
// writes raw frames: it can send what no WebSocket library would (control frames without end).

#include "core/net/frame_io.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quorvane {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::uint8_t kText = 0x1, kPing = 0x9, kPong = 0xA;

// One frame from a client: final, masked (with a zero key, so the payload goes as it is).
std::string client_frame(std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  frame += static_cast<char>(0x80 | payload.size());  // the tests' payloads are short
  frame.append(4, '\0');
  frame += payload;
  return frame;
}

class RawPeer {
 public:
  explicit RawPeer(std::uint16_t port) : socket_(io_) {
    socket_.connect({net::ip::address_v4::loopback(), port});
    write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    net::streambuf response;
    net::read_until(socket_, response, "\r\n\r\n");
    const std::string head(net::buffers_begin(response.data()), net::buffers_end(response.data()));
    if (head.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("upgrade refused: " + head);
  }

  void write(std::string_view bytes) { net::write(socket_, net::buffer(bytes.data(), bytes.size())); }

  // The opcode of the next frame from the agent (its payload is read and dropped).
  std::uint8_t next_opcode() {
    std::uint8_t head[2];
    net::read(socket_, net::buffer(head));
    std::string payload(head[1] & 0x7f, '\0');
    net::read(socket_, net::buffer(payload));
    return head[0] & 0x0f;
  }

 private:
  net::io_context io_;
  tcp::socket socket_;
};

// The agent's side: one FrameIo on a thread of its own, every call made there.
class Connection {
  // Runs the coroutine on the connection's thread and waits for its result.
  template <typename F>
  auto on_io(F f) {
    return net::co_spawn(io_, std::move(f), net::use_future).get();
  }

 public:
  Connection() : work_(io_.get_executor()), acceptor_(io_, {net::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Connection() {
    on_io([this]() -> net::awaitable<void> {
      if (frames_) co_await frames_->shutdown();
      frames_.reset();
    });
    work_.reset();
    thread_.join();
  }

  // Accepts the peer and completes the upgrade; the peer connects meanwhile.
  std::unique_ptr<RawPeer> accept_peer() {
    auto accepted = net::co_spawn(
        io_,
        [this]() -> net::awaitable<void> {
          frames_ = std::make_unique<FrameIo>(co_await acceptor_.async_accept(net::use_awaitable));
          if (auto upgraded = co_await frames_->accept(); !upgraded) throw std::runtime_error(upgraded.error());
        },
        net::use_future);
    auto peer = std::make_unique<RawPeer>(acceptor_.local_endpoint().port());
    accepted.get();
    return peer;
  }

  // Takes every item queued now; their kinds, as "Text Ping Pong".
  std::string take_all() {
    return on_io([this]() -> net::awaitable<std::string> {
      std::string kinds;
      while (auto item = frames_->next()) {
        static constexpr const char* kNames[] = {"Text", "Binary", "Ping", "Pong", "Close", "EndOfStream",
                                                 "Error", "WriteFailed"};
        kinds += (kinds.empty() ? "" : " ") + std::string(kNames[static_cast<int>(item->kind)]);
      }
      co_return kinds;
    });
  }

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::unique_ptr<FrameIo> frames_;
};

TEST(FrameIo, ControlFramesThatNobodyTakesQueueOneItem) {
  Connection connection;
  auto peer = connection.accept_peer();
  for (const std::uint8_t flood : {kPong, kPing}) {
    SCOPED_TRACE(flood == kPong ? "Pongs" : "Pings");
    // Nothing is taken meanwhile, as while the session awaits a command. Our own Ping goes
    // last: once its Pong is back, every frame before it has been read.
    std::string frames = client_frame(kText, "before");
    for (int i = 0; i < 2000; ++i) frames += client_frame(flood, "");
    frames += client_frame(kPing, "last");
    peer->write(frames);
    const int answers = flood == kPing ? 2001 : 1;
    for (int i = 0; i < answers; ++i) ASSERT_EQ(peer->next_opcode(), kPong);
    EXPECT_EQ(connection.take_all(), flood == kPong ? "Text Pong" : "Text Ping")
        << "the message, and one control item for all that followed it";
  }
  // Taken, a control item queues again: the session still learns that the peer is there.
  peer->write(client_frame(kPing, ""));
  EXPECT_EQ(peer->next_opcode(), kPong);
  EXPECT_EQ(connection.take_all(), "Ping");
}

}  // namespace
}  // namespace quorvane
