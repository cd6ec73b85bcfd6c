#pragma once
// A connection's WebSocket, seen as a queue of received items and a few sends. One reader
// coroutine reads continuously and queues what arrives (Beast leaves the stream unusable
// after a cancelled read, so reads are never raced); the session and the handshake's
// approval wait take items from the queue through a notifier. Pings are answered by the
// WebSocket layer while the read is pending. All calls are made on the connection's strand.

#include "base/result.hpp"
#include "runtime/notifier.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class FrameIo {
 public:
  enum class Kind { Text, Binary, Ping, Pong, Close, EndOfStream, Error };
  struct Item {
    Kind kind = Kind::Text;
    std::string data;  // the text, a control frame's payload, or the error's text
  };

  explicit FrameIo(boost::asio::ip::tcp::socket socket);
  ~FrameIo();
  FrameIo(const FrameIo&) = delete;
  FrameIo& operator=(const FrameIo&) = delete;

  // The server side of the upgrade (any path, origin and subprotocol), bounded in time.
  // Starts the reader when it succeeds.
  boost::asio::awaitable<Result<void>> accept();

  void attach(const rt::NotifierPtr& notifier);
  bool ready() const;
  std::optional<Item> next();

  // One Text message. False when it could not be sent (callers mostly ignore that).
  boost::asio::awaitable<bool> send_text(std::string_view text);
  // An empty Ping. False when it could not be sent.
  boost::asio::awaitable<bool> ping();
  // A Close frame without status code or reason; waits a bounded time for the peer's.
  boost::asio::awaitable<void> close();
  // Closes the socket and waits for the reader to finish. Last call on this object.
  boost::asio::awaitable<void> shutdown();

  struct Impl;  // public only so that the reader coroutine (a free function) can hold it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane
