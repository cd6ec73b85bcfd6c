/*
 * Reads, writes and deletes the current user's Run entry and its StartupApproved twin through the
 * registry API. read_value returns the raw bytes, or none when the key or value is absent, and Key
 * closes each opened handle when it leaves scope. sign_in_enabled needs both a Run value and the
 * verdict of sign_in_approved on the approval bytes. enable_sign_in writes Run first and then the
 * approval only where that key opens, and disable_sign_in touches Run alone.
 */
#include "shell/windows/sign_in_registration.hpp"

#include "shell/sign_in_rule.hpp"
#include "text/os_error.hpp"
#include "system/windows/wide_text.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::windows {

namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Registry calls return Win32 codes, not HRESULTs; wrapping them lets the shared HRESULT text
// routine describe them.
Error registry_error(LSTATUS status) { return Error{text::hresult_text(HRESULT_FROM_WIN32(status))}; }

// Owns one HKEY: out() hands its address to an open or create call, and the destructor closes it
// only if it was set. Copying is deleted, so each handle is closed once.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The value's bytes, none when it (or its key) doesn't exist.
Result<std::optional<std::vector<std::uint8_t>>> read_value(const wchar_t* key_path, const std::wstring& name) {
  Key key;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE, key.out());
  if (status == ERROR_FILE_NOT_FOUND) return std::optional<std::vector<std::uint8_t>>{};
  if (status != ERROR_SUCCESS) return registry_error(status);
  DWORD size = 0;
  // The first query passes no buffer and only reports the value's size in bytes.
  status = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return std::optional<std::vector<std::uint8_t>>{};
  if (status != ERROR_SUCCESS) return registry_error(status);
  std::vector<std::uint8_t> bytes(size);
  status = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, bytes.data(), &size);
  if (status != ERROR_SUCCESS) return registry_error(status);
  // The second query may report fewer bytes than the first, so the vector is trimmed to what was
  // written.
  bytes.resize(size);
  return std::optional<std::vector<std::uint8_t>>{std::move(bytes)};
}

}  // namespace

Result<bool> sign_in_enabled(std::string_view name) {
  const std::wstring value_name = to_wide(name);
  auto run = read_value(kRunKey, value_name);
  if (!run) return Error{run.error()};
  // No Run value means off, without looking at StartupApproved at all.
  if (!*run) return false;
  auto approved = read_value(kApprovedKey, value_name);
  if (!approved) return Error{approved.error()};
  // A missing approval value reaches sign_in_approved as an empty optional; that function decides
  // what it means.
  return sign_in_approved(*approved);
}

Result<void> enable_sign_in(std::string_view name, std::string_view executable_path) {
  const std::wstring value_name = to_wide(name);
  const std::wstring command = to_wide(sign_in_command(executable_path));
  {
    Key run;
    // Creates the Run key when it is absent, opened with write access only.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, run.out(),
                                     nullptr);
    if (status != ERROR_SUCCESS) return registry_error(status);
    status = RegSetValueExW(run.get(), value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return registry_error(status);
  }
  // The key exists once the user has seen the system's start-up list; without it the Run
  // value alone counts as switched on.
  Key approved;
  // Any failure to open the approval key, not only its absence, ends the call as success with just
  // the Run value written.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_SET_VALUE, approved.out()) != ERROR_SUCCESS) return {};
  const std::vector<std::uint8_t> on = startup_approved_enabled_value();
  const LSTATUS status =
      RegSetValueExW(approved.get(), value_name.c_str(), 0, REG_BINARY, on.data(), static_cast<DWORD>(on.size()));
  if (status != ERROR_SUCCESS) return registry_error(status);
  return {};
}

Result<void> disable_sign_in(std::string_view name) {
  // The StartupApproved value is left in place; with no Run value, sign_in_enabled reports off
  // whatever it holds.
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, to_wide(name).c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return registry_error(status);
}

}  // namespace quorvane::windows
