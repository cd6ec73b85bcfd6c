/*
 * The folder object owns its path and deletes the whole tree when it goes out of scope, so each
 * test works in its own place. names() gives a sorted listing for comparing a folder's full
 * contents, and the PrintTo overloads let failed comparisons of device and app lists show each
 * entry's fields.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed afterwards, and
// small helpers to read and write the files in it byte for byte.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/stores/block_list.hpp"
#include "core/stores/manual_app_store.hpp"
#include "core/pairing/pairing_token.hpp"
#include "core/stores/trust_store.hpp"

namespace quorvane {

class TestFolder {
 public:
  TestFolder() {
    // The first 16 characters of random_hex_64's value name the folder, so tests running at once
    // are unlikely to share one.
    path_ = std::filesystem::temp_directory_path() / ("quorvane-test-" + random_hex_64().value().substr(0, 16));
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so two objects never remove the same folder.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Names of the entries in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      // Going through u8string keeps non-ASCII names as UTF-8 bytes on every platform.
      const std::u8string name = entry.path().filename().u8string();
      out.emplace_back(name.begin(), name.end());
    }
    // Sorting makes the result independent of directory iteration order.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  // Binary mode writes bytes such as a byte order mark unchanged, and trunc replaces any earlier
  // content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PrintTo(const KnownDevice& d, std::ostream* os) {
  *os << "{" << d.device_id << ", " << d.device_name << ", " << d.trust_key << "}";
}
inline void PrintTo(const BlockedDevice& d, std::ostream* os) {
  *os << "{" << d.device_id << ", " << d.device_name << ", " << d.blocked_at << "}";
}
inline void PrintTo(const ManualApp& a, std::ostream* os) {
  *os << "{" << a.app_id << ", " << a.name << ", " << a.source << ", " << a.icon_path.value_or("<none>") << "}";
}

}  // namespace quorvane
