#pragma once
// A connection's WebSocket, seen as a queue of received items and a queue of frames to send.
// One reader reads continuously and queues what arrives (Beast leaves the stream unusable
// after a cancelled read, so reads are never raced); the session and the handshake's
// approval wait take items from the queue through a notifier. One writer sends the queued
// frames in order, so the session never waits on a peer that
// does not read: it stays free to see a heartbeat tick, a superseding session, a drop
// notice or the shutdown while a reply is stuck. A write that makes no progress for
// kWriteStallLimit ends the connection. Pings are answered by the WebSocket layer while
// the read is pending. All calls are made on the connection's strand.

#include "base/result.hpp"
#include "core/net/limits.hpp"
#include "runtime/notifier.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// A stalled upgrade or a peer that never answers our Close can't hold a session longer.
inline constexpr std::chrono::seconds kWebSocketHandshakeTimeout{10};
// A peer that has taken no byte of a frame for this long is gone (or never reads).
inline constexpr std::chrono::seconds kWriteStallLimit{10};

class FrameIo {
 public:
  enum class Kind { Text, Binary, Ping, Pong, Close, EndOfStream, Error, WriteFailed };
  struct Item {
    Kind kind = Kind::Text;
    std::string data;  // the text, a control frame's payload, or the error's text
  };

  explicit FrameIo(boost::asio::ip::tcp::socket socket);
  ~FrameIo();
  FrameIo(const FrameIo&) = delete;
  FrameIo& operator=(const FrameIo&) = delete;

  // The server side of the upgrade (any path, origin and subprotocol), bounded in time.
  // Starts the reader and the writer when it succeeds.
  boost::asio::awaitable<Result<void>> accept();

  // What the peer can make this connection hold (kPairedLimits until set); a larger
  // message closes the connection. May be changed at any time.
  void set_limits(const ConnectionLimits& limits);
  // Closes the socket from any thread (through the connection's strand), so that the
  // session ends as when the peer goes away. Does nothing once the connection is gone.
  std::function<void()> closer() const;

  // The notifier is signalled when an item arrives, when a write failed, and when the
  // frames waiting to be sent fall back under their bound.
  void attach(const rt::NotifierPtr& notifier);
  // The notifier attached last.
  const rt::NotifierPtr& attached() const;
  // An item can be taken: one has arrived and the peer is reading what we send (while
  // too much waits to be sent, items stay queued, so a peer that sends commands but never
  // reads the replies is slowed down instead of filling memory), or a write failed.
  bool ready() const;
  // A failed write comes first (Kind::WriteFailed, once); then the items in arrival order.
  // A Ping or Pong item stands for the control frames that arrived while it waited
  // (kQueuedControlItems).
  std::optional<Item> next();

  // Queues one Text message behind the frames queued before it; never waits for the peer.
  // False when nothing more can be sent on this connection.
  bool queue_text(std::string text);
  bool queue_shared(std::shared_ptr<const std::string> text);
  // queue_text for the callers that write a frame as one step of a coroutine.
  boost::asio::awaitable<bool> send_text(std::string_view text);
  // Queues an empty Ping. False when it can't be sent.
  bool ping();
  // Sends what is queued, then a Close frame without status code or reason, and waits for
  // the peer's Close; bounded by kWriteStallLimit and kWebSocketHandshakeTimeout.
  boost::asio::awaitable<void> close();
  // Closes the socket and waits for the reader and the writer to finish. Last call on this
  // object.
  boost::asio::awaitable<void> shutdown();

  struct Impl;  // public only so that the reader and writer (free functions) can hold it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane
