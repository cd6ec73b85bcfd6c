/*
 * Checks that os_error_text, last_os_error_text and hresult_text give the system's message
 * followed by the code in parentheses; Windows builds check the shape of the message, other builds
 * the exact text.
 */
#include "text/os_error.hpp"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace quorvane::text {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  // The size check comes first so the unsigned subtraction cannot wrap.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The message part is one clean line: no line break left from the system's text.
void expect_one_line_message(const std::string& text, const std::string& tail) {
  ASSERT_TRUE(ends_with(text, tail)) << text;
  const std::string message = text.substr(0, text.size() - tail.size());
  EXPECT_FALSE(message.empty()) << text;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(message.back(), ' ') << text;
}

#ifdef _WIN32

TEST(OsErrorText, IsFormatMessageTextWithCode) {
  const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
  // The suffix is 13 characters, so the character 14 from the end is the message's last one.
  expect_one_line_message(text, " (os error 2)");
  // The system's sentence keeps its final period (Boost.System would drop it).
  EXPECT_EQ(text[text.size() - std::string(" (os error 2)").size() - 1], '.') << text;
}

TEST(OsErrorText, LastErrorIsGetLastError) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring missing = std::wstring(temp) + L"quorvane-no-such-file.txt";
  ASSERT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  // The failed GetFileAttributesW call left ERROR_FILE_NOT_FOUND as the thread's last error.
  EXPECT_EQ(last_os_error_text(), os_error_text(ERROR_FILE_NOT_FOUND));
}

// Codes are passed as signed 32-bit values but shown as unsigned hex with eight digits.
TEST(HresultText, IsFormatMessageTextWithHexCode) {
  expect_one_line_message(hresult_text(static_cast<std::int32_t>(0x80070005)), " (0x80070005)");  // access denied
  expect_one_line_message(hresult_text(static_cast<std::int32_t>(0x80004001)), " (0x80004001)");  // E_NOTIMPL
  expect_one_line_message(hresult_text(static_cast<std::int32_t>(0xDEADBEEF)), " (0xDEADBEEF)");
}

#else

TEST(OsErrorText, IsStrerrorTextWithCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

TEST(OsErrorText, LastErrorIsErrno) {
  // The missing directory makes open fail with errno 2, which last_os_error_text then reads.
  ASSERT_EQ(::open("/nonexistent-quorvane-dir/file", O_RDONLY), -1);
  EXPECT_EQ(last_os_error_text(), "No such file or directory (os error 2)");
}

// The text is Error for each code here, with the code as eight upper-case hex digits: 1 becomes
// 0x00000001.
TEST(HresultText, IsGenericWithEightUpperCaseHexDigits) {
  EXPECT_EQ(hresult_text(static_cast<std::int32_t>(0x80004005)), "Error (0x80004005)");
  EXPECT_EQ(hresult_text(static_cast<std::int32_t>(0xdeadbeef)), "Error (0xDEADBEEF)");
  EXPECT_EQ(hresult_text(1), "Error (0x00000001)");
}

#endif

// Runs on both platforms: -1 keeps its sign instead of showing as a large unsigned value.
TEST(OsErrorText, NegativeAndLargeCodesKeepTheirNumber) {
  expect_one_line_message(os_error_text(-1), " (os error -1)");
  expect_one_line_message(os_error_text(123456789), " (os error 123456789)");
}

}  // namespace
}  // namespace quorvane::text
