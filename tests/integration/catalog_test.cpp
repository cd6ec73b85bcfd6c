// The catalog a paired phone pages through with list_apps: the installed-application scan
// (under Wine, shortcuts that the test saves into the agent's own Start menu and public
// desktop) joined with the manual applications of manual_apps.json.

#include "agent_process.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::testing {
namespace {

using nlohmann::json;

// Runs the Windows shortcut tool (QUORVANE_SHORTCUT_TOOL) in the agent's Wine prefix.
void make_shortcut(const std::string& lnk, const std::string& target) {
  const char* tool = std::getenv("QUORVANE_SHORTCUT_TOOL");
  ASSERT_TRUE(tool && *tool) << "QUORVANE_SHORTCUT_TOOL is not set";
  std::istringstream in(tool);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  words.push_back(lnk);
  words.push_back(target);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "make_shortcut " << lnk;
}

constexpr const char* kStartMenu = "\\Microsoft\\Windows\\Start Menu\\Programs\\";

// Pairs through the prompt (first run) or with the trust key; then reads past the snapshots.
std::string pair(AgentProcess& agent, Phone& phone, const std::string& key = {}) {
  if (key.empty()) {
    phone.handshake("phone-c", "Catalog phone");
    EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
    const auto request = agent.wait_event("pairing-request");
    EXPECT_TRUE(request.has_value());
    agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  } else {
    phone.handshake("phone-c", "Catalog phone", key);
    EXPECT_EQ(phone.next()["payload"]["status"], "trusted");
  }
  std::string trust_key = key;
  for (;;) {
    const json frame = phone.next_any();
    if (frame["message"] == "pairing_approved") trust_key = frame["payload"]["trustKey"];
    if (frame["message"] == "now_playing") break;
  }
  return trust_key;
}

json list_apps(Phone& phone, json payload = json::object()) {
  phone.command("list", "list_apps", std::move(payload));
  // The live feeds may publish meanwhile (the watchers' first frames follow the snapshots).
  json reply = phone.next();
  while (reply["type"] == "event") reply = phone.next();
  EXPECT_EQ(reply["type"], "ack") << phone.last_text();
  return reply["payload"];
}

std::vector<std::string> names(const json& payload) {
  std::vector<std::string> out;
  for (const auto& item : payload["items"]) out.push_back(item["name"]);
  return out;
}

TEST(Catalog, ListAppsPagesTheScanJoinedWithTheManualApps) {
  const bool wine = AgentProcess::is_wine();
  std::filesystem::remove_all(AgentProcess::data_dir());
  std::filesystem::create_directories(AgentProcess::data_dir());
  std::ofstream(AgentProcess::data_dir() / "manual_apps.json")
      << R"([{"app_id":"C:\\APPS\\EDITOR.EXE","name":"My editor","source":"manual","icon_path":null},)"
      << R"({"app_id":"url:https://example.org/","name":"Example site","source":"manual","icon_path":null}])";
  if (wine) {
    make_shortcut(std::string("%APPDATA%") + kStartMenu + "Editor.lnk", "C:\\Apps\\editor.exe");
    make_shortcut(std::string("%APPDATA%") + kStartMenu + "Tools\\Calc.lnk", "C:\\Apps\\calc.exe");
    make_shortcut(std::string("%APPDATA%") + kStartMenu + "Uninstall Editor.lnk", "C:\\Apps\\uninstall.exe");
    make_shortcut(std::string("%ProgramData%") + kStartMenu + "Shared.lnk", "C:\\Apps\\shared.exe");
    make_shortcut("%PUBLIC%\\Desktop\\Zed.lnk", "C:\\Apps\\zed.exe");
  }

  AgentProcess agent(false);
  wait_running(agent);
  std::string key;
  {
    Phone phone;
    key = pair(agent, phone);
    const json all = list_apps(phone);
    if (wine) {
      // The scanned editor wins over the manual entry with the same id in other letter case.
      EXPECT_EQ(all["items"].dump(),
                R"([{"appId":"C:\\Apps\\calc.exe","name":"Calc"},{"appId":"C:\\Apps\\editor.exe","name":"Editor"},)"
                R"({"appId":"url:https://example.org/","name":"Example site"},)"
                R"({"appId":"C:\\Apps\\shared.exe","name":"Shared"},{"appId":"C:\\Apps\\zed.exe","name":"Zed"}])");
    } else {
      EXPECT_EQ(all["items"].dump(),
                R"([{"appId":"url:https://example.org/","name":"Example site"},)"
                R"({"appId":"C:\\APPS\\EDITOR.EXE","name":"My editor"}])");
    }
    EXPECT_EQ(all["total"], wine ? 5 : 2);
    EXPECT_EQ(all["hasMore"], false);

    const json found = list_apps(phone, {{"query", "  ED "}});
    EXPECT_EQ(names(found), wine ? (std::vector<std::string>{"Editor", "Shared", "Zed"})
                                 : (std::vector<std::string>{"My editor"}));
    const json page = list_apps(phone, {{"offset", 1}, {"limit", 2}});
    EXPECT_EQ(names(page), wine ? (std::vector<std::string>{"Editor", "Example site"})
                                : (std::vector<std::string>{"My editor"}));
    EXPECT_EQ(page["hasMore"], wine);
    EXPECT_EQ(page["total"], wine ? 5 : 2);

    if (wine) {
      // Scanned once per server run: a shortcut added now shows only after a restart.
      make_shortcut("%PUBLIC%\\Desktop\\Added later.lnk", "C:\\Apps\\later.exe");
      EXPECT_EQ(list_apps(phone)["total"], 5);
    }
  }
  EXPECT_EQ(agent.command("stop_agent")["ok"], true);
  const json started = agent.command("start_agent");
  ASSERT_EQ(started["ok"], true) << started.dump();
  const std::string address = started["value"]["address"];
  Phone again(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  pair(agent, again, key);
  const json after = list_apps(again);
  EXPECT_EQ(after["total"], wine ? 6 : 2);
  if (wine) {
    EXPECT_EQ(after["items"][0]["name"], "Added later");
  }
}

}  // namespace
}  // namespace quorvane::testing
