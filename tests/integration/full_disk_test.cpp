// The agent on a full disk: its data folder is a small file system of its own (tmpfs),
// filled to the last byte while phones are paired and blocked. What the user decided is
// what the next start finds, and no phone is told it is paired with a key that is not on
// the disk. The CTest entry runs in a mount namespace of its own, so the mount can't
// outlive the test.

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace quorvane::testing {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path mount_namespace(const std::string& process) {
  std::error_code ec;
  auto ns = std::filesystem::read_symlink("/proc/" + process + "/ns/mnt", ec);
  return ec ? std::filesystem::path() : ns;
}

// Whether this process runs in a mount namespace that one of its ancestors (the test
// runner) does not share.
bool own_mount_namespace() {
  const auto own = mount_namespace("self");
  if (own.empty()) return false;
  for (pid_t pid = ::getppid(); pid > 1;) {
    const std::string process = std::to_string(pid);
    const auto theirs = mount_namespace(process);
    if (!theirs.empty() && theirs != own) return true;
    // Its parent: the second field after the command's closing parenthesis.
    const std::string stat = read_text("/proc/" + process + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    rest >> state >> pid;
    if (!rest) return false;
  }
  return false;
}

// A 64 KiB file system on the agent's data folder while it lives.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  // Writes a file of its own until the disk has no room left.
  void fill() {
    std::FILE* filler = std::fopen((folder_ / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string page(4096, 'f');
    while (std::fwrite(page.data(), 1, page.size(), filler) == page.size()) {
    }
    std::fclose(filler);
  }
  void free() { std::filesystem::remove(folder_ / "filler"); }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

TEST(FullDisk, WhatFailedToSaveIsSavedOnceThereIsRoomAndNoPhoneIsPairedWithAnUnsavedKey) {
  if (!own_mount_namespace()) GTEST_SKIP() << "needs a mount namespace of its own (the CTest entry makes one)";
  const auto data = AgentProcess::data_dir();
  SmallDisk disk(data);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  std::string blocked_key;
  {
    AgentProcess agent(false);
    wait_running(agent);
    Phone blocked;
    blocked_key = pair_by_prompt(agent, blocked, "phone-blocked", "Blocked");
    disk.fill();

    // Blocking answers the page with the failure, and still drops the phone at once.
    auto answer = agent.command("block_device", {{"deviceId", "phone-blocked"}, {"deviceName", "Blocked"}});
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Could not save \"")) << answer.dump();
    EXPECT_EQ(blocked.next()["message"], "pairing_blocked") << blocked.last_text();

    // A phone allowed at the prompt, and one with a QR token, are refused: their keys could
    // not be written, and the page says why.
    Phone allowed;
    allowed.handshake("phone-allowed", "Allowed");
    EXPECT_EQ(allowed.next()["payload"]["status"], "awaitingApproval");
    auto request = agent.wait_event("pairing-request");
    ASSERT_TRUE(request.has_value());
    agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
    auto denied = allowed.next();
    EXPECT_EQ(denied["message"], "pairing_denied") << allowed.last_text();
    EXPECT_EQ(denied["payload"]["reason"], "Could not save the trust list.");
    auto told = agent.wait_event("pairing-error");
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->get<std::string>().starts_with("Could not save \"")) << told->dump();
    EXPECT_NE(told->get<std::string>().find("known_devices.json"), std::string::npos) << told->dump();

    const std::string token = scan_pairing_token(agent);
    ASSERT_FALSE(token.empty());
    Phone scanned;
    scanned.handshake("phone-scanned", "Scanned", std::nullopt, token);
    EXPECT_EQ(scanned.next()["payload"]["status"], "awaitingApproval");
    EXPECT_EQ(scanned.next()["payload"]["reason"], "Could not save the trust list.") << scanned.last_text();
    EXPECT_TRUE(agent.wait_event("pairing-error").has_value());
    scanned.command("after", "list_apps");
    EXPECT_EQ(scanned.next()["payload"]["code"], "unauthorized") << "not paired: " << scanned.last_text();
    EXPECT_EQ(agent.command("get_known_devices")["value"].dump(), "[]");

    // Room again, and an unrelated change saves as it should; the block is written by
    // itself, with no further change by anyone.
    disk.free();
    const auto freed = std::chrono::steady_clock::now();
    EXPECT_EQ(agent.command("set_auto_listen", {{"enabled", true}})["ok"], true);
    const auto deadline = freed + std::chrono::seconds(20);
    while (read_text(data / "blocked_devices.json").find("phone-blocked") == std::string::npos ||
           read_text(data / "known_devices.json").find("phone-blocked") != std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the block was never written";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - freed);
    std::cerr << "FullDisk: the block was on the disk " << waited.count() << " ms after the disk had room\n";
  }

  // The next start: the blocked phone's old key is answered "blocked", the refused phones
  // are not trusted.
  AgentProcess again(false);
  wait_running(again);
  Phone blocked;
  blocked.handshake("phone-blocked", "Blocked", blocked_key);
  EXPECT_EQ(blocked.next()["payload"]["status"], "blocked") << blocked.last_text();
  EXPECT_EQ(again.command("get_known_devices")["value"].dump(), "[]");
  EXPECT_EQ(again.command("list_blocked_devices")["value"].dump(),
            R"([{"deviceId":"phone-blocked","deviceName":"Blocked"}])");
}

}  // namespace
}  // namespace quorvane::testing
