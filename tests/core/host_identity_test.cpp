#include "core/host_identity.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace quorvane {
namespace {

// Sets (or with nullopt removes) a variable the way the agent reads it on each platform.
void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  std::wstring wname(name, name + std::strlen(name));
  if (!value) {
    SetEnvironmentVariableW(wname.c_str(), nullptr);
    return;
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, value->data(), static_cast<int>(value->size()), nullptr, 0);
  std::wstring wvalue(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, value->data(), static_cast<int>(value->size()), wvalue.data(), n);
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

// What the PC is called when neither variable is set: the kernel's node name on Linux (read
// here through uname, not the agent's way), nothing on Windows.
std::string unset_name() {
#ifdef _WIN32
  return "PC";
#else
  utsname names{};
  if (uname(&names) != 0 || names.nodename[0] == '\0') return "PC";
  return names.nodename;
#endif
}

struct NameCase {
  std::optional<std::string> computername;
  std::optional<std::string> hostname;
  std::string expected;
};

TEST(PcName, TakesComputerNameThenHostNameThenTheSystemsElsePC) {
  const NameCase cases[] = {
      {"DESKTOP-AB12", "linuxbox", "DESKTOP-AB12"},
      {std::nullopt, "linuxbox", "linuxbox"},
      {"", "linuxbox", "PC"},  // an empty COMPUTERNAME is not replaced by HOSTNAME
      {std::nullopt, std::nullopt, unset_name()},
      {std::nullopt, "", "PC"},  // neither is the system's name taken for a set, empty one
      {" Büro-PC ", std::nullopt, " Büro-PC "},  // used unchanged: no trimming, no case change
  };
  for (const auto& c : cases) {
    set_env("COMPUTERNAME", c.computername);
    set_env("HOSTNAME", c.hostname);
    EXPECT_EQ(pc_name(), c.expected) << c.computername.value_or("<unset>") << " / " << c.hostname.value_or("<unset>");
  }
  set_env("COMPUTERNAME", std::nullopt);
  set_env("HOSTNAME", std::nullopt);
}

#ifndef _WIN32
TEST(PcName, SkipsAValueThatIsNotText) {
  setenv("COMPUTERNAME", "bad\xff", 1);
  setenv("HOSTNAME", "fallback", 1);
  EXPECT_EQ(pc_name(), "fallback");
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
}
#endif

TEST(StatusAddress, JoinsTheLanAddressOrTheUnspecifiedOneWithThePort) {
  const auto lan = lan_ip();
  EXPECT_EQ(status_address(8766), lan.value_or("0.0.0.0") + ":8766");
  if (lan) {
    EXPECT_NE(lan->rfind("127.", 0), 0u) << "loopback is never a LAN address";
  }
}

}  // namespace
}  // namespace quorvane
