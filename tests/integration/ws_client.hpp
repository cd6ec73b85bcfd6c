#pragma once
// WebSocket clients for the integration tests: a well-behaved phone (answers pings while it
// reads) and a silent one that completes the upgrade and then only watches raw frames.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

using namespace std::chrono_literals;

class WsClient {
 public:
  // A positive `receive_buffer` fixes the socket's receive buffer at about that size (no
  // growth), so that a client that stops reading stops the agent's writes soon. A `source`
  // address (127.0.0.2 and on, inside the test's namespace) makes the client another host.
  explicit WsClient(std::uint16_t port = 8765, const std::string& host = "127.0.0.1", int receive_buffer = 0,
                    const std::string& source = "");
  ~WsClient();

  void send(const std::string& text);
  // The next text message; throws on timeout, close or error.
  std::string read_text(std::chrono::milliseconds timeout = 20s);
  // Reads (answering pings) until the server closes; true when it did within the timeout.
  // `close_frame` tells whether a Close frame came before the end.
  bool wait_closed(std::chrono::milliseconds timeout, bool* close_frame = nullptr);
  // Keeps reading (and so answering pings) for the given time; text messages are kept.
  void pump(std::chrono::milliseconds duration);
  int pings_seen() const;
  // The client's own port, which names its connection in the kernel's socket tables.
  std::uint16_t local_port() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Completes the upgrade, then never reads through the WebSocket layer (so never answers a ping).
class SilentClient {
 public:
  explicit SilentClient(std::uint16_t port = 8765, const std::string& host = "127.0.0.1");
  ~SilentClient();

  struct Frame {
    int opcode;
    std::string payload;
  };
  // The next raw frame, or none when the connection ended (or the time ran out: `ended` tells).
  std::optional<Frame> next_frame(std::chrono::milliseconds timeout, bool* ended);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::testing
