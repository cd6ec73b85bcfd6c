// A launched program gets none of the agent's handles: not its files and above all not its
// sockets (a child holding the listening socket would keep the agent's port taken after the
// agent ends). The probe program (tests/tools/launch_probe.cpp) tries the handle values it
// finds in the environment it inherits and reports what they reached.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "system/windows/operations.hpp"
#include "system/windows/wide_text.hpp"

namespace quorvane::windows {
namespace {

using namespace std::chrono_literals;

std::filesystem::path own_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

std::wstring final_path(HANDLE file) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetFinalPathNameByHandleW(file, buffer, MAX_PATH, FILE_NAME_NORMALIZED);
  return n == 0 || n >= MAX_PATH ? std::wstring{} : std::wstring(buffer, n);
}

class LaunchHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    folder_ = std::filesystem::temp_directory_path() / ("quorvane-launch-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    report_ = folder_ / "report.txt";

    // Both made inheritable, as the runtime's sockets are.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    file_ = CreateFileW((folder_ / "held.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(socket_, INVALID_SOCKET);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket_), &flags));
    ASSERT_NE(flags & HANDLE_FLAG_INHERIT, 0u) << "the socket must be inheritable for the test to mean anything";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socket_, 1), 0);
    int size = sizeof address;
    ASSERT_EQ(getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);

    expected_file_ = "file " + from_wide(final_path(file_));
    expected_socket_ = "socket " + std::to_string(ntohs(address.sin_port));
    SetEnvironmentVariableW(L"QUORVANE_PROBE_FILE", std::to_wstring(reinterpret_cast<std::uintptr_t>(file_)).c_str());
    SetEnvironmentVariableW(L"QUORVANE_PROBE_SOCKET", std::to_wstring(socket_).c_str());
    SetEnvironmentVariableW(L"QUORVANE_PROBE_REPORT", report_.c_str());
  }

  void TearDown() override {
    for (const wchar_t* name : {L"QUORVANE_PROBE_FILE", L"QUORVANE_PROBE_SOCKET", L"QUORVANE_PROBE_REPORT"})
      SetEnvironmentVariableW(name, nullptr);
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    WSACleanup();
  }

  // The probe's two report lines, once it has written them; empty if it never does. The report
  // is renamed into place through a handle (with delete access) that stays open a moment after
  // the rename, and until it closes the file can't be opened for reading: a report that can't
  // be read yet is read again.
  std::pair<std::string, std::string> wait_report() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string file_line, socket_line;
    for (;;) {
      std::ifstream in(report_);
      if (in && std::getline(in, file_line) && std::getline(in, socket_line)) break;
      file_line.clear();
      socket_line.clear();
      if (std::chrono::steady_clock::now() > deadline) return {};
      std::this_thread::sleep_for(50ms);
    }
    std::filesystem::remove(report_);
    return {file_line, socket_line};
  }

  std::filesystem::path probe() const { return own_folder() / "launch_probe.exe"; }

  std::filesystem::path folder_, report_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  SOCKET socket_ = INVALID_SOCKET;
  std::string expected_file_, expected_socket_;
};

TEST_F(LaunchHandles, AProgramStartedWithEverythingInheritedReachesBoth) {
  // The probe's own check: with plain inheritance it does reach the file and the socket.
  std::wstring command_line = L"\"" + probe().wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(probe().c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto [file_line, socket_line] = wait_report();
  EXPECT_EQ(file_line, expected_file_);
  EXPECT_EQ(socket_line, expected_socket_);
}

TEST_F(LaunchHandles, ALaunchedProgramReachesNeitherTheFileNorTheSocket) {
  const auto launched = launch_target(from_wide(probe().wstring()));
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_FALSE(*launched);  // started, not focused
  const auto [file_line, socket_line] = wait_report();
  ASSERT_FALSE(file_line.empty()) << "the probe did not report";
  EXPECT_NE(file_line, expected_file_);
  EXPECT_NE(socket_line, expected_socket_);
}

TEST_F(LaunchHandles, AFolderAndANameWithoutExtensionStartThatNameWithExe) {
  // As process creation reads "C:\\Tools\\prog": the program is prog.exe in that folder.
  const std::filesystem::path without_extension = own_folder() / "launch_probe";
  ASSERT_FALSE(std::filesystem::exists(without_extension));
  const auto launched = launch_target(from_wide(without_extension.wstring()));
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_FALSE(*launched);
  EXPECT_FALSE(wait_report().first.empty()) << "the probe did not start";
}

}  // namespace
}  // namespace quorvane::windows
