#include "targets.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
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

namespace {

// The generated names lower-cased as the agent does it: the generator's only capitals are
// A-Z and three non-ASCII letters.
std::string lower_generated(std::string text) {
  static const std::pair<std::string, std::string> kNonAscii[] = {
      {"\u00c9", "\u00e9"}, {"\u00d6", "\u00f6"}, {"\u03a9", "\u03c9"}};
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [upper, lower] : kNonAscii)
    for (auto at = text.find(upper); at != std::string::npos; at = text.find(upper, at + lower.size()))
      text.replace(at, upper.size(), lower);
  return text;
}

// Every name of the largest catalog asked for so far, lower-cased once.
const std::vector<std::string>& lower_generated_names(std::size_t count) {
  static std::vector<std::string> names;
  for (std::size_t i = names.size(); i < count; ++i) names.push_back(lower_generated(generated_name(i)));
  return names;
}

}  // namespace

std::size_t generated_query_matches(std::size_t count, const std::string& query) {
  // The words' blanks are plain spaces, so trimming them is all the agent's preparation
  // does beyond lower-casing.
  const auto first = query.find_first_not_of(' ');
  const std::string prepared =
      first == std::string::npos ? "" : lower_generated(query.substr(first, query.find_last_not_of(' ') - first + 1));
  const std::vector<std::string>& names = lower_generated_names(count);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (names[i].find(prepared) != std::string::npos) ++matches;
  return matches;
}

const std::vector<std::string>& changing_words() {
  // 23 words: a cycle that 50 warm-up commands don't divide, so that the counted commands
  // start on another word than the warm-up ended with.
  static const std::vector<std::string> words = {
      "studio", "Notes",  "\u00e9diteur", "paint", "mail 1", "\u00d6ffnen", "player", "terminal", "pro",
      "lite",   "\u03c9 edition", "portable", "classic", "12", "345", "ter", "edit", "dio p", "no such app",
      "a",      "e",      "Pro 7", "able"};
  return words;
}

const std::vector<std::string>& typed_prefixes() {
  static const std::vector<std::string> prefixes = [] {
    const char* const words[] = {"studio", "player", "\u00e9diteur", "classic", "terminal 4", "notes"};
    std::vector<std::string> out;
    for (const std::string word : words) {
      // A prefix ends where a character ends: "é" is typed as one step.
      for (std::size_t end = 1; end <= word.size(); ++end)
        if (end == word.size() || (static_cast<unsigned char>(word[end]) & 0xC0) != 0x80) out.push_back(word.substr(0, end));
    }
    return out;
  }();
  return prefixes;
}

std::string trusted_device_id(std::size_t i) { return "bench-trusted-" + std::to_string(i); }

std::string trusted_device_key(std::size_t i) {
  char key[65];
  std::snprintf(key, sizeof key, "%016zx%016zx%016zx%016zx", i, i * 7 + 1, i * 13 + 2, i * 31 + 3);
  return key;
}

std::string generated_known_devices(std::size_t count) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < count; ++i)
    // The name the phones give (load_client.cpp): a handshake that brings another one
    // saves the list before its ack, which is not what the figures are about.
    devices.push_back(
        {{"device_id", trusted_device_id(i)}, {"device_name", "Bench phone"}, {"trust_key", trusted_device_key(i)}});
  return devices.dump(2);
}

void write_agent_files(const std::filesystem::path& data_home, std::size_t catalog, std::size_t trusted) {
  if (!catalog && !trusted) return;
  const auto folder = data_home / kBundleFolder;
  std::filesystem::create_directories(folder);
  if (catalog) std::ofstream(folder / "manual_apps.json", std::ios::binary) << generated_manual_apps(catalog);
  if (trusted) std::ofstream(folder / "known_devices.json", std::ios::binary) << generated_known_devices(trusted);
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
                         const std::map<std::string, std::string>& env, std::size_t trusted) {
  // Under TMPDIR when it is set: the agent flushes its store files to disk (the trust list at
  // every pairing), so the folder's file system shows in the pairing figures.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  data_home_ = tmpl;
  write_agent_files(data_home_, catalog, trusted);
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
