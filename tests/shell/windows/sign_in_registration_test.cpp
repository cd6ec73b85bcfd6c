#include "shell/windows/sign_in_registration.hpp"

#include "system/windows/wide_text.hpp"
#include "shell/windows/wine_test_support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::windows {
namespace {

constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApproved[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Each test uses a value name of its own, so that tests sharing a Wine prefix never meet.
class SignInRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "Quorvane Agent test " + std::to_string(GetCurrentProcessId()) + " " +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, to_wide(name_).c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, to_wide(name_).c_str());
  }

  void set_approved(const std::optional<std::vector<std::uint8_t>>& bytes) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, to_wide(name_).c_str());
    if (!bytes) return;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApproved, to_wide(name_).c_str(), REG_BINARY, bytes->data(),
                              static_cast<DWORD>(bytes->size())),
              ERROR_SUCCESS);
  }

  // What `reg query` prints for the value, from the Run key or the StartupApproved key.
  std::string reg_query(const wchar_t* key) {
    return test::run_and_capture(L"reg.exe query \"HKCU\\" + std::wstring(key) + L"\" /v \"" + to_wide(name_) + L"\"");
  }

  std::string name_;
};

TEST_F(SignInRegistration, EnableWritesTheQuotedPathAndReadsBackEnabled) {
  // Without the StartupApproved key (a user who never opened the start-up list) the Run
  // value alone is written.
  RegDeleteKeyW(HKEY_CURRENT_USER, kApproved);
  const std::string exe = "C:\\Program Files\\Quorvane Agent\\quorvane-agent.exe";
  ASSERT_TRUE(enable_sign_in(name_, exe));

  const std::string run = reg_query(kRun);
  EXPECT_NE(run.find("REG_SZ"), std::string::npos) << run;
  EXPECT_NE(run.find("\"C:\\Program Files\\Quorvane Agent\\quorvane-agent.exe\" --autostart"), std::string::npos)
      << run;
  EXPECT_EQ(reg_query(kApproved).find("REG_BINARY"), std::string::npos);
  auto enabled = sign_in_enabled(name_);
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_TRUE(*enabled);
}

TEST_F(SignInRegistration, EnableSwitchesTheEntryBackOnWhereTheStartupListExists) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kApproved, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Switched off by the user earlier: flag 3 and the time it happened.
  set_approved(std::vector<std::uint8_t>{3, 0, 0, 0, 0x10, 0x2a, 0x3b, 0x4c, 0x5d, 0x6e, 0xd9, 0x01});
  ASSERT_TRUE(enable_sign_in(name_, "C:\\q\\quorvane-agent.exe"));

  const std::string approved = reg_query(kApproved);
  EXPECT_NE(approved.find("REG_BINARY"), std::string::npos) << approved;
  EXPECT_NE(approved.find("020000000000000000000000"), std::string::npos) << approved;
  EXPECT_TRUE(sign_in_enabled(name_).value());
}

TEST_F(SignInRegistration, EnabledFollowsTheStartupApprovedValue) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* what;
    std::optional<Bytes> value;
    bool enabled;
  } cases[] = {
      {"absent", std::nullopt, true},
      {"empty", Bytes{}, true},
      {"short", Bytes{3, 9, 9, 9}, true},
      {"switched on", Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"switched off", Bytes{3, 0, 0, 0, 0x10, 0x2a, 0x3b, 0x4c, 0x5d, 0x6e, 0xd9, 0x01}, false},
      {"eight bytes not ending in zeros", Bytes{0, 0, 0, 0, 0, 0, 0, 7}, false},
  };
  ASSERT_TRUE(enable_sign_in(name_, "C:\\q\\quorvane-agent.exe"));
  for (const auto& c : cases) {
    set_approved(c.value);
    auto enabled = sign_in_enabled(name_);
    ASSERT_TRUE(enabled) << c.what << ": " << enabled.error();
    EXPECT_EQ(*enabled, c.enabled) << c.what;
  }
  // Without the Run value nothing starts, whatever the start-up list says.
  ASSERT_TRUE(disable_sign_in(name_));
  for (const auto& c : cases) {
    set_approved(c.value);
    EXPECT_FALSE(sign_in_enabled(name_).value()) << c.what;
  }
}

TEST_F(SignInRegistration, DisableDeletesOnlyTheRunValueAndMayRepeat) {
  ASSERT_TRUE(enable_sign_in(name_, "C:\\q\\quorvane-agent.exe"));
  set_approved(std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(disable_sign_in(name_));
  EXPECT_EQ(reg_query(kRun).find("REG_SZ"), std::string::npos);
  EXPECT_NE(reg_query(kApproved).find("REG_BINARY"), std::string::npos);
  EXPECT_FALSE(sign_in_enabled(name_).value());
  // Already gone: the state asked for holds, so it is no failure.
  EXPECT_TRUE(disable_sign_in(name_));
}

}  // namespace
}  // namespace quorvane::windows
