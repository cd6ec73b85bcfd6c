#include "targets.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorvane::bench {
namespace {

nlohmann::json parse_line(const std::string& line) { return nlohmann::json::parse(line, nullptr, false); }

// Where the console host keeps its files under XDG_DATA_HOME.
constexpr const char* kBundleFolder = "com.quorfen.quorvane.agent";

}  // namespace

std::size_t default_workers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4); }

namespace {

// Eight words for the first part of a name: kCatalogQuery is one of them, so about one name
// in eight holds it; non-ASCII letters make the lower-casing do real work.
std::string generated_name(std::size_t i) {
  static constexpr std::array<const char*, 8> kFirst = {"Studio", "Notes", "Éditeur", "Paint",
                                                        "Mail",   "Öffnen", "Player", "Terminal"};
  static constexpr std::array<const char*, 5> kSecond = {"Pro", "Lite", "Ω Edition", "Portable", "Classic"};
  return std::string(kFirst[(i * 5) % kFirst.size()]) + " " + kSecond[(i / 8) % kSecond.size()] + " " +
         std::to_string(i);
}

}  // namespace

std::size_t generated_query_matches(std::size_t count) {
  // The query is ASCII, and no letter of the names lower-cases to an ASCII one but A-Z.
  std::size_t matches = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = generated_name(i);
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.find(kCatalogQuery) != std::string::npos) ++matches;
  }
  return matches;
}

std::string generated_manual_apps(std::size_t count) {
  nlohmann::ordered_json apps = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string name = generated_name(i);
    const std::string id = i % 10 == 9 ? "url:https://apps.example.org/app/" + n
                                       : "C:\\Program Files\\Vendor " + std::to_string(i % 97) + "\\App" + n + ".exe";
    apps.push_back({{"app_id", id}, {"name", name}, {"source", "manual"}, {"icon_path", nullptr}});
  }
  return apps.dump(2);
}

AgentTarget::AgentTarget(const std::string& console_path, const std::string& log_path, std::size_t workers,
                         std::size_t catalog, const std::vector<std::string>& wrapper,
                         const std::map<std::string, std::string>& env) {
  // Under TMPDIR when it is set: the agent flushes its store files to disk (the trust list at
  // every pairing), so the folder's file system shows in the pairing figures.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  data_home_ = tmpl;
  if (catalog) {
    const auto folder = data_folder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manual_apps.json", std::ios::binary) << generated_manual_apps(catalog);
  }
  std::vector<std::string> argv = wrapper;
  argv.insert(argv.end(), {console_path, "--workers", std::to_string(workers)});
  std::map<std::string, std::string> child_env = env;
  child_env["XDG_DATA_HOME"] = data_home_.string();
  child_ = std::make_unique<ChildProcess>(argv, child_env, log_path);
  // A fresh data folder listens on launch; wait until it does and learn the port.
  const auto deadline = std::chrono::steady_clock::now() + (wrapper.empty() ? 20s : 180s);
  for (;;) {
    const nlohmann::json status = command("get_status");
    if (status.value("ok", false) && status["value"].value("running", false)) {
      const std::string address = status["value"].value("address", "");
      port_ = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the agent did not start listening");
    std::this_thread::sleep_for(50ms);
  }
}

AgentTarget::~AgentTarget() {
  child_->finish();
  std::error_code ignored;
  std::filesystem::remove_all(data_home_, ignored);
}

std::filesystem::path AgentTarget::data_folder() const { return data_home_ / kBundleFolder; }

nlohmann::json AgentTarget::command(const std::string& cmd, const nlohmann::json& args) {
  const int id = next_id_++;
  child_->write_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  auto line = child_->take_line(
      [id](const std::string& l) {
        const auto j = parse_line(l);
        return j.is_object() && !j.contains("event") && j.value("id", -1) == id;
      },
      20s);
  if (!line) throw std::runtime_error("no answer from the agent to " + cmd);
  return parse_line(*line);
}

void AgentTarget::approve(const std::string& device_id, const std::function<void()>& allowed) {
  auto line = child_->take_line(
      [&](const std::string& l) {
        const auto j = parse_line(l);
        return j.is_object() && j.value("event", "") == "pairing-request" &&
               j["payload"].value("deviceId", "") == device_id;
      },
      20s);
  if (!line) throw std::runtime_error("no pairing-request event for " + device_id);
  const nlohmann::json request = parse_line(*line)["payload"];
  const int id = next_id_++;
  child_->write_line(nlohmann::json{{"id", id},
                                    {"cmd", "resolve_pairing"},
                                    {"args", {{"requestId", request["requestId"]}, {"approved", true}}}}
                         .dump());
  if (allowed) allowed();
  auto answer_line = child_->take_line(
      [id](const std::string& l) {
        const auto j = parse_line(l);
        return j.is_object() && !j.contains("event") && j.value("id", -1) == id;
      },
      20s);
  if (!answer_line) throw std::runtime_error("no answer from the agent to resolve_pairing");
  const nlohmann::json answer = parse_line(*answer_line);
  if (!answer.value("ok", false)) throw std::runtime_error("resolve_pairing failed: " + answer.dump());
}

EchoTarget::EchoTarget(const std::string& server_path, std::size_t threads, const std::string& mode,
                       const std::vector<std::string>& wrapper)
    : name_(mode == "plain" ? "echo" : "echo+" + mode) {
  std::vector<std::string> argv = wrapper;
  argv.insert(argv.end(), {server_path, "--threads", std::to_string(threads)});
  if (mode == "hop" || mode == "hop+json") argv.push_back("--hop");
  if (mode == "json" || mode == "hop+json") argv.push_back("--json");
  if (mode != "plain" && mode != "hop" && mode != "json" && mode != "hop+json")
    throw std::runtime_error("unknown echo mode " + mode);
  child_ = std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{});
  auto line = child_->take_line([](const std::string& l) { return l.rfind("port ", 0) == 0; },
                                wrapper.empty() ? 20s : 120s);
  if (!line) throw std::runtime_error("the echo server did not start");
  port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
}

}  // namespace quorvane::bench
