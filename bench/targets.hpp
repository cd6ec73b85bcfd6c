#pragma once
// The two servers the load client drives: the agent's console host (fresh data folder,
// phones paired through the prompt) and the bare WebSocket echo server.

#include "child_process.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvane::bench {

class Target {
 public:
  virtual ~Target() = default;
  virtual std::string name() const = 0;
  virtual std::uint16_t port() const = 0;
  virtual pid_t pid() const = 0;
  // Whether phones must pair before commands are answered.
  virtual bool needs_pairing() const = 0;
  // Answers the pairing prompt of that device with Allow (the PC side of pairing).
  virtual void approve(const std::string& device_id) = 0;
};

// quorvane-agent-console with a data folder of its own, removed afterwards.
class AgentTarget : public Target {
 public:
  AgentTarget(const std::string& console_path, const std::string& log_path);
  ~AgentTarget() override;

  std::string name() const override { return "agent"; }
  std::uint16_t port() const override { return port_; }
  pid_t pid() const override { return child_->pid(); }
  bool needs_pairing() const override { return true; }
  void approve(const std::string& device_id) override;

  // A page command; the whole answer line ({"id","ok","value"|"error"}).
  nlohmann::json command(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

 private:
  std::filesystem::path data_home_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
  int next_id_ = 1;
};

// bench_echo_server on a free loopback port. `mode` is "plain", or "hop", "json" or
// "hop+json" for the server's switches of those names.
class EchoTarget : public Target {
 public:
  EchoTarget(const std::string& server_path, int threads, const std::string& mode = "plain");

  std::string name() const override { return name_; }
  std::uint16_t port() const override { return port_; }
  pid_t pid() const override { return child_->pid(); }
  bool needs_pairing() const override { return false; }
  void approve(const std::string&) override {}

 private:
  std::string name_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
};

}  // namespace quorvane::bench
