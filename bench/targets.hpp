#pragma once
// The two servers the load client drives: the agent's console host (fresh data folder,
// phones paired through the prompt) and the bare WebSocket echo server.

#include "child_process.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::bench {

// The network worker threads the agent gives itself by default (one per core, 2 to 4); the
// echo server gets the same number unless told otherwise, so that neither has more threads.
std::size_t default_workers();

// The generated catalog: `count` manual applications with names built from a few words
// (some with non-ASCII letters) and ids that are executable paths or "url:" links, in the
// layout of "manual_apps.json". kCatalogQuery is held by about one name in eight.
inline constexpr const char* kCatalogQuery = "studio";
std::string generated_manual_apps(std::size_t count);
// How many of those `count` names hold the query in any letter case (the query trimmed and
// lower-cased as the agent prepares it): the `total` that list_apps must answer.
std::size_t generated_query_matches(std::size_t count, const std::string& query = kCatalogQuery);

// What phones search for in the generated catalog. Changing words: one word after another,
// none the one before (words of the names, parts of words, numbers, letters, a word no name
// holds, some with capitals). Typed prefixes: words typed letter by letter ("s", "st", …,
// "studio", "p", "pl", …), each step but a word's first letter extending the one before.
const std::vector<std::string>& changing_words();
const std::vector<std::string>& typed_prefixes();

// The trust list of `count` phones, in the layout of "known_devices.json": device ids
// trusted_device_id(i), keys trusted_device_key(i). Phones that connect with them are
// trusted at once, without a prompt.
std::string generated_known_devices(std::size_t count);
std::string trusted_device_id(std::size_t i);
std::string trusted_device_key(std::size_t i);

// Writes those files into the agent's folder under the data home `data_home` (the console
// host's XDG_DATA_HOME); nothing for a count of 0.
void write_agent_files(const std::filesystem::path& data_home, std::size_t catalog, std::size_t trusted);

class Target {
 public:
  virtual ~Target() = default;
  virtual std::string name() const = 0;
  virtual std::uint16_t port() const = 0;
  virtual pid_t pid() const = 0;
  // Whether phones must pair before commands are answered.
  virtual bool needs_pairing() const = 0;
  // Answers the pairing prompt of that device with Allow (the PC side of pairing);
  // `allowed` runs right after the Allow has been handed to the server.
  virtual void approve(const std::string& device_id, const std::function<void()>& allowed = {}) = 0;
};

// quorvane-agent-console with a data folder of its own (holding `catalog` generated manual
// applications and `trusted` generated trusted phones when not 0), removed afterwards;
// `workers` network worker threads; `env` added to its environment (the console host's test
// systems).
class AgentTarget : public Target {
 public:
  AgentTarget(const std::string& console_path, const std::string& log_path, std::size_t workers,
              std::size_t catalog = 0, const std::vector<std::string>& wrapper = {},
              const std::map<std::string, std::string>& env = {}, std::size_t trusted = 0);
  ~AgentTarget() override;

  std::string name() const override { return "agent"; }
  std::uint16_t port() const override { return port_; }
  pid_t pid() const override { return child_->pid(); }
  bool needs_pairing() const override { return true; }
  void approve(const std::string& device_id, const std::function<void()>& allowed = {}) override;

  // A page command; the whole answer line ({"id","ok","value"|"error"}).
  nlohmann::json command(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

  // The folder the agent keeps its files in.
  std::filesystem::path data_folder() const;
  // The host's stdin and stdout lines, for a benchmark that plays the user itself.
  ChildProcess& process() { return *child_; }

 private:
  std::filesystem::path data_home_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
  int next_id_ = 1;
};

// bench_echo_server on a free loopback port. `mode` is "plain", or "hop", "json" or
// "hop+json" for the server's switches of those names. `wrapper` goes before the command
// (valgrind in the callgrind mode).
class EchoTarget : public Target {
 public:
  EchoTarget(const std::string& server_path, std::size_t threads, const std::string& mode = "plain",
             const std::vector<std::string>& wrapper = {});

  std::string name() const override { return name_; }
  std::uint16_t port() const override { return port_; }
  pid_t pid() const override { return child_->pid(); }
  bool needs_pairing() const override { return false; }
  void approve(const std::string&, const std::function<void()>&) override {}

 private:
  std::string name_;
  std::unique_ptr<ChildProcess> child_;
  std::uint16_t port_ = 0;
};

}  // namespace quorvane::bench
