// The console host's stand-ins for the file dialog and the sign-in registration, end to end:
// a failing registration change and a picked file as the page sees them.

#include "agent_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace quorvane::testing {
namespace {

// The host's view of a Linux path (under Wine, the Z: drive).
std::string host_path(const std::filesystem::path& p) {
  if (!AgentProcess::is_wine()) return p.string();
  std::string out = "Z:" + p.string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Sets an environment variable for the agents started while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// The first start could not make the registration either: the page is told so beside the
// setting, with the text that switching it on answers.
TEST(PageCommands, AFailingRegistrationChangeIsRejectedAndChangesNothing) {
  ScopedEnv failing("QUORVANE_CONSOLE_AUTOSTART_ERROR", "Access is denied. (os error 5)");
  AgentProcess agent;
  const std::string not_registered =
      R"x("autostartError":"Could not enable autostart: Access is denied. (os error 5)"})x";
  EXPECT_EQ(agent.command("get_settings")["value"].dump(), R"({"autostart":true,"autoListen":true,)" + not_registered);
  auto answer = agent.command("set_autostart", {{"enabled", false}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "Could not disable autostart: Access is denied. (os error 5)");
  EXPECT_EQ(agent.command("get_settings")["value"].dump(), R"({"autostart":true,"autoListen":true,)" + not_registered);
  EXPECT_EQ(agent.command("set_auto_listen", {{"enabled", "no"}})["ok"], false);
  EXPECT_EQ(agent.command("set_auto_listen", {{"enabled", false}})["value"], nullptr);
  EXPECT_EQ(agent.command("get_settings")["value"].dump(), R"({"autostart":true,"autoListen":false,)" + not_registered);
}

TEST(PageCommands, AFailedSaveIsRejectedWithTheFileAndTheChangeIsWrittenLater) {
  // A regular file where the data folder should be: it can't be made, root or not.
  const auto data = AgentProcess::data_dir();
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data.parent_path());
  std::ofstream(data, std::ios::binary) << "not a folder";
  {
    AgentProcess agent(false);
    auto answer = agent.command("add_manual_app", {{"appId", "C:\\Tools\\Tool.exe"}, {"name", "Tool"}});
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("Could not save \"")) << error;
    EXPECT_NE(error.find("manual_apps.json\": Could not create folder \""), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with(")")) << error;  // the system's reason, "(os error …)"
    EXPECT_TRUE(agent.wait_event("manual-apps-changed"));
    // The change holds in memory; once the folder can be made the next save writes it.
    EXPECT_EQ(agent.command("list_manual_apps")["value"].dump(), R"([{"appId":"C:\\Tools\\Tool.exe","name":"Tool"}])");
    std::filesystem::remove(data);
    EXPECT_EQ(agent.command("add_manual_app", {{"appId", "url:https://x.example/"}, {"name", "X"}})["ok"], true);
    agent.finish();
  }
  AgentProcess again(false);
  EXPECT_EQ(again.command("list_manual_apps")["value"].dump(),
            R"([{"appId":"C:\\Tools\\Tool.exe","name":"Tool"},{"appId":"url:https://x.example/","name":"X"}])");
}

TEST(PageCommands, APickedFileArrivesAsAnEventAfterTheNullAnswer) {
  const auto dir = AgentProcess::data_dir().parent_path() / "picked";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Docs.url", std::ios::binary) << "[InternetShortcut]\r\nURL=https://docs.example/\r\n";
  ScopedEnv pick("QUORVANE_CONSOLE_PICK", host_path(dir / "Docs.url"));
  AgentProcess agent;
  auto answer = agent.command("pick_manual_app");
  EXPECT_EQ(answer.dump(), R"({"id":1,"ok":true,"value":null})");
  auto picked = agent.wait_event("manual-app-picked");
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->dump(), R"({"appId":"url:https://docs.example/","name":"Docs","iconPath":null})");
  // Nothing is stored until the page adds it.
  EXPECT_EQ(agent.command("list_manual_apps")["value"].dump(), "[]");
  // Cut at the NUL, this path would name the same shortcut.
  auto refused = agent.command("resolve_manual_app", {{"path", host_path(dir / "Docs.url") + '\0' + ".exe"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "That path holds a NUL character.");
}

TEST(PageCommands, ACancelledDialogSendsNothing) {
  AgentProcess agent;
  EXPECT_EQ(agent.command("pick_manual_app")["value"], nullptr);
  EXPECT_EQ(agent.command("get_settings")["ok"], true);  // a round trip after the dialog's thread
  EXPECT_FALSE(agent.wait_event("manual-app-picked", std::chrono::milliseconds(500)));
  EXPECT_FALSE(agent.wait_event("manual-app-error", std::chrono::milliseconds(10)));
}

}  // namespace
}  // namespace quorvane::testing
