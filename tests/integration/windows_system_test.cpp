// The Windows system layer through the console host under Wine, driven by a paired phone:
// launching, focusing, the error texts, media keys, lock, icons and the live feeds. The
// stand-in of the Linux build answers differently, so these run against the Windows host only.

#include "agent_process.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "text/base64.hpp"

namespace quorvane::testing {
namespace {

class PairedPhone {
 public:
  explicit PairedPhone(AgentProcess& agent) {
    phone_.handshake("phone-w", "Tester");
    EXPECT_EQ(phone_.next()["payload"]["status"], "awaitingApproval");
    auto request = agent.wait_event("pairing-request");
    EXPECT_TRUE(request.has_value());
    agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
    EXPECT_EQ(phone_.next()["message"], "pairing_approved");
  }

  // The reply to a command; events that come meanwhile are kept for next_event().
  nlohmann::json call(const std::string& message, nlohmann::json payload, std::chrono::milliseconds timeout = 30s) {
    const std::string id = "c" + std::to_string(++calls_);
    phone_.command(id, message, std::move(payload));
    for (;;) {
      auto frame = phone_.next_any(timeout);
      if (frame["type"] == "event") {
        events_.push_back(frame);
        continue;
      }
      EXPECT_EQ(frame["id"], id) << phone_.last_text();
      return frame;
    }
  }
  // The next event of that name (earlier ones of other names are dropped).
  nlohmann::json next_event(const std::string& name, std::chrono::milliseconds timeout = 30s) {
    for (;;) {
      if (!events_.empty()) {
        auto frame = events_.front();
        events_.erase(events_.begin());
        if (frame["message"] == name) return frame;
        continue;
      }
      auto frame = phone_.next_any(timeout);
      if (frame["type"] == "event" && frame["message"] == name) return frame;
    }
  }

 private:
  Phone phone_;
  std::vector<nlohmann::json> events_;
  int calls_ = 0;
};

std::string error_reason(const nlohmann::json& reply) {
  EXPECT_EQ(reply["type"], "error");
  return reply["payload"].value("reason", "");
}

std::filesystem::path drive_c() {
  const char* prefix = std::getenv("QUORVANE_WINEPREFIX");
  return std::filesystem::path(prefix ? prefix : "") / "drive_c";
}

// The launch probe as Windows sees it (QUORVANE_LAUNCH_PROBE holds its Unix path).
std::string launch_probe_path() {
  const char* unix_path = std::getenv("QUORVANE_LAUNCH_PROBE");
  std::string path = "Z:" + std::string(unix_path ? unix_path : "");
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class WindowsSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AgentProcess::is_wine()) GTEST_SKIP() << "the Windows system layer runs in the Windows build only";
  }
};

using WindowsSystem = WindowsSystemTest;

TEST_F(WindowsSystem, LaunchErrorsMediaKeysLockIconsAndTheFirstNowPlaying) {
  // Every program the agent starts sees this; only the launch probe reads it.
  AgentProcess agent(true, {{"QUORVANE_PROBE_REPORT", "C:\\probe-report.txt"}});
  wait_running(agent);
  PairedPhone phone(agent);
  // Wine has no media-session classes: the snapshot is the record of an unreachable service.
  EXPECT_EQ(phone.next_event("now_playing")["payload"],
            nlohmann::json::parse(R"({"appName":null,"artist":null,"available":false,"hasSession":false,
                                      "isPlaying":false,"title":null})"));

  const std::string missing = "C:\\nowhere\\missing.exe";
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"", "Empty target."},
      {"  \t ", "Empty target."},
      {"C:\\" + std::string(258, 'a'), "Target is too long."},
      {"C:\\a\nb.exe", "Target contains control characters."},
      {"url:   ", "Empty shortcut URL."},
      {"url:https://a\tb", "URL contains control characters."},
      {"aumid:No.Such.App_x1y2!App", "Could not launch app (AUMID \"No.Such.App_x1y2!App\")"},
  };
  for (const auto& [target, reason] : errors)
    EXPECT_EQ(error_reason(phone.call("launch_or_focus", {{"target", target}})), reason) << target;
  const std::string not_found = error_reason(phone.call("launch_or_focus", {{"target", missing}}));
  EXPECT_TRUE(not_found.starts_with("Could not launch \"" + missing + "\": ")) << not_found;
  EXPECT_TRUE(not_found.ends_with(" (os error 2)") || not_found.ends_with(" (os error 3)")) << not_found;

  // Nothing smuggled into a start runs: no file appears.
  const std::filesystem::path marker = drive_c() / "smuggled.txt";
  std::filesystem::remove(marker);
  for (const std::string target : {"C:\\windows\\system32\\cmd.exe\" /c echo x > C:\\smuggled.txt",
                                   "C:\\windows\\system32\\cmd.exe /c echo x > C:\\smuggled.txt",
                                   "C:\\x&echo x>C:\\smuggled.txt&.bat"}) {
    EXPECT_EQ(phone.call("launch_or_focus", {{"target", target}})["type"], "error") << target;
  }
  // A program launched after them has run (its report is written): anything one of them
  // had started would have had its turn too.
  const std::filesystem::path report = drive_c() / "probe-report.txt";
  std::filesystem::remove(report);
  EXPECT_EQ(phone.call("launch_or_focus", {{"target", launch_probe_path()}})["payload"]["action"], "launched");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(std::filesystem::exists(report)) << "the launch probe never reported";
  EXPECT_FALSE(std::filesystem::exists(marker));

  auto mute = phone.call("system_action", {{"action", "volume_mute"}});
  EXPECT_EQ(mute["type"], "ack");
  EXPECT_EQ(mute["payload"], nlohmann::json::parse(R"({"action":"volume_mute","ok":true})"));
  const std::string lock = error_reason(phone.call("system_action", {{"action", "lock"}}));
  EXPECT_TRUE(lock.starts_with("LockWorkStation failed: ")) << lock;
  EXPECT_TRUE(lock.ends_with("(0x80070078)")) << lock;  // Wine: not implemented

  // Wine's shell renders a 1 x 1 bitmap: a PNG all the same; a missing file gets null.
  auto icon = phone.call("get_app_icon", {{"appId", "C:\\windows\\system32\\notepad.exe"}});
  ASSERT_EQ(icon["type"], "ack");
  const auto& png = icon["payload"]["iconPngBase64"];
  if (!png.is_null()) {
    auto bytes = text::base64_decode(png.get<std::string>());
    ASSERT_TRUE(bytes);
    ASSERT_GT(bytes->size(), 8u);
    EXPECT_EQ(std::string(bytes->begin() + 1, bytes->begin() + 4), "PNG");
  }
  EXPECT_TRUE(phone.call("get_app_icon", {{"appId", missing}})["payload"]["iconPngBase64"].is_null());
}

// The entry of the open-windows payload with that name, or null.
nlohmann::json window_named(const nlohmann::json& payload, const std::string& name) {
  if (!payload.is_object() || !payload.contains("windows")) return nullptr;
  for (const auto& w : payload["windows"])
    if (w["name"] == name) return w;
  return nullptr;
}

// Waits for an open-windows payload in which `name` is listed with that foreground mark, and
// no other entry has the mark when it is set; the last payload seen.
nlohmann::json wait_listed(PairedPhone& phone, const std::string& name, bool foreground) {
  nlohmann::json payload;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      payload = phone.next_event("open_windows", 20s)["payload"];
    } catch (const std::exception& e) {
      ADD_FAILURE() << "no open_windows event: " << e.what();
      break;
    }
    const auto entry = window_named(payload, name);
    if (entry.is_null() || entry["isForeground"] != foreground) continue;
    int marked = 0;
    for (const auto& w : payload["windows"]) marked += w["isForeground"] == true ? 1 : 0;
    if (!foreground || marked == 1) return payload;
  }
  ADD_FAILURE() << name << " never listed with isForeground " << foreground << "; last: " << payload.dump();
  return payload;
}

// Needs a display: the integration.windows_system.display test runs the driver with
// QUORVANE_WINE_DISPLAY=keep under tests/tools/xvfb-run.sh. The programs it starts inherit
// the host's standard handles, as every launched program does, and live until the test's
// wineserver ends. Wine's hook reports only window creation, so each step that should
// change the feed creates a window.
TEST_F(WindowsSystem, LaunchThenFocusAndTheOpenWindowsFeed) {
  const char* display = std::getenv("QUORVANE_WINE_DISPLAY");
  if (!display || std::string(display) != "keep") GTEST_SKIP() << "needs a display (QUORVANE_WINE_DISPLAY=keep tests/tools/xvfb-run.sh)";
  // Every program the agent starts sees this; only the probe reads it.
  AgentProcess agent(true, {{"QUORVANE_PROBE_HIDDEN_WINDOW_MS", "3000"}});
  wait_running(agent);
  PairedPhone phone(agent);
  EXPECT_EQ(phone.next_event("open_windows")["payload"], nlohmann::json::parse(R"({"windows":[]})"));

  auto first = phone.call("launch_or_focus", {{"target", "notepad"}});
  EXPECT_EQ(first["payload"], nlohmann::json::parse(R"({"action":"launched","ok":true,"target":"notepad"})"));
  const auto with_notepad = wait_listed(phone, "notepad", true);
  EXPECT_EQ(window_named(with_notepad, "notepad")["appId"], "C:\\windows\\system32\\notepad.exe");

  // A second program takes the foreground from notepad.
  EXPECT_EQ(phone.call("launch_or_focus", {{"target", "C:\\windows\\regedit.exe"}})["payload"]["action"], "launched");
  const auto with_regedit = wait_listed(phone, "regedit", true);
  EXPECT_EQ(window_named(with_regedit, "notepad")["isForeground"], false);

  // Matched by executable name wherever it lies: notepad comes back to the front.
  auto second = phone.call("launch_or_focus", {{"target", "C:\\Elsewhere\\NOTEPAD.EXE"}});
  EXPECT_EQ(second["payload"]["action"], "focused");
  // The probe's hidden window wakes the watcher without taking the foreground.
  EXPECT_EQ(phone.call("launch_or_focus", {{"target", launch_probe_path()}})["payload"]["action"], "launched");
  const auto focused = wait_listed(phone, "notepad", true);
  EXPECT_EQ(window_named(focused, "regedit")["isForeground"], false);
}

}  // namespace
}  // namespace quorvane::testing
