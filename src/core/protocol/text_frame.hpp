#pragma once
// What the connection session does with one incoming WebSocket text message.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quorvane {

class SystemOps;

namespace text_frame {

// A finished frame (an ack or an error envelope) to send back on the same connection.
struct Reply {
  std::string text;
};

// A handshake for the session to drive: the request's id (already defaulted) and payload.
struct Handshake {
  std::string id;
  nlohmann::json payload;
};

// Nothing to send, nothing to do.
struct Ignore {};

// A command other than "handshake", read but not yet run.
struct Command {
  std::string message;
  std::string id;  // already defaulted
  nlohmann::json payload;
};

}  // namespace text_frame

using TextFrameOutcome = std::variant<text_frame::Reply, text_frame::Handshake, text_frame::Ignore>;

// Deepest nesting of arrays and objects that a frame may have; deeper text is unparseable.
inline constexpr int kMaxFrameNestingDepth = 128;

// Turns one text message into what the session must do. Called for every text message in
// arrival order, one at a time per session; synchronous and thread-safe. Runs the command
// through dispatch_command, so it may block on the system operations: run it off the
// network threads. Never throws for any input.
TextFrameOutcome handle_text_frame(const std::shared_ptr<SystemOps>& system, bool paired, std::string_view text);

// handle_text_frame in two steps, so that only a command that reaches the system layer
// leaves the network thread: reading the text (never blocks), then running the command.
std::variant<TextFrameOutcome, text_frame::Command> read_text_frame(std::string_view text);
text_frame::Reply run_text_command(const std::shared_ptr<SystemOps>& system, bool paired,
                                   const text_frame::Command& command);
// Whether running the command may call the system layer (and so block).
bool command_uses_system(bool paired, std::string_view message);

}  // namespace quorvane
