#include "core/store_file.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/file_io.hpp"
#include "text/utf.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Deeper nesting than this cannot be a store file (its records hold plain values).
constexpr int kMaxDepth = 256;

// nlohmann keeps the last of two equal keys without a word, so the parser callback watches
// the keys of each record object itself.
class DuplicateFieldWatch {
 public:
  DuplicateFieldWatch(std::span<const std::string_view> fields, int record_depth)
      : fields_(fields), record_depth_(record_depth) {}

  bool on_event(nlohmann::detail::parse_event_t event, const ordered_json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    switch (event) {
      case Event::object_start:
        if (depth_ == record_depth_) seen_.clear();
        [[fallthrough]];
      case Event::array_start:
        if (++depth_ > kMaxDepth) rejected_ = true;
        break;
      case Event::object_end:
      case Event::array_end:
        --depth_;
        break;
      case Event::key:
        // The key belongs to the innermost open container, an object at depth_ - 1.
        if (depth_ - 1 == record_depth_) note_key(parsed.get_ref<const std::string&>());
        break;
      case Event::value:
        break;
    }
    return true;
  }

  bool rejected() const { return rejected_; }

 private:
  void note_key(const std::string& key) {
    if (std::find(fields_.begin(), fields_.end(), key) == fields_.end()) return;
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) rejected_ = true;
    seen_.push_back(key);
  }

  std::span<const std::string_view> fields_;
  int record_depth_;
  int depth_ = 0;
  std::vector<std::string> seen_;
  bool rejected_ = false;
};

std::string path_text(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

long long unix_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps the bytes of a file that failed to load under a name of its own; true when they
// are kept or there is nothing left to keep.
bool keep_unreadable_copy(const fs::path& path) {
  std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes) {
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) return true;
    log::warn(log::kServer, "Not replacing {}: it could not be loaded, and reading it to keep a copy failed",
              path_text(path));
    return false;
  }
  const long long now = unix_seconds_now();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const fs::path copy = unreadable_copy_path(path, now, attempt);
    std::error_code ec;
    if (fs::status(copy, ec).type() != fs::file_type::not_found) continue;
    if (auto created = create_new_file(copy, *bytes); !created) {
      log::warn(log::kServer, "Not replacing {}: could not keep a copy of it: {}", path_text(path),
                created.error());
      return false;
    }
    log::warn(log::kServer, "{} could not be loaded; its contents are kept in {}", path_text(path),
              path_text(copy));
    return true;
  }
  log::warn(log::kServer, "Not replacing {}: no free name to keep a copy of it", path_text(path));
  return false;
}

}  // namespace

StoreDocument read_store_document(const fs::path& path, std::span<const std::string_view> fields,
                                  int record_depth) {
  StoreDocument document;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  document.present = !ec && status.type() != fs::file_type::not_found;

  std::optional<std::string> text = read_whole_file(path);
  if (!text || !text::is_valid_utf8(*text)) return document;
  // The parser would skip a byte-order mark; these files are JSON and nothing else.
  if (text->starts_with("\xEF\xBB\xBF")) return document;

  DuplicateFieldWatch watch(fields, record_depth);
  try {
    ordered_json value = ordered_json::parse(
        *text,
        [&watch](int, nlohmann::detail::parse_event_t event, ordered_json& parsed) {
          return watch.on_event(event, parsed);
        },
        /*allow_exceptions=*/true);
    if (!watch.rejected()) document.value = std::move(value);
  } catch (const nlohmann::json::exception&) {
    // Not JSON, text after the value, or a number out of range ("1e400"): not loadable.
  }
  return document;
}

std::optional<std::vector<const ordered_json*>> record_fields(
    const ordered_json& element, std::span<const std::string_view> fields, std::size_t required) {
  std::vector<const ordered_json*> values(fields.size(), nullptr);
  if (element.is_object()) {
    for (auto it = element.begin(); it != element.end(); ++it) {
      auto field = std::find(fields.begin(), fields.end(), it.key());
      if (field != fields.end()) values[static_cast<std::size_t>(field - fields.begin())] = &it.value();
    }
    for (std::size_t i = 0; i < required; ++i) {
      if (values[i] == nullptr) return std::nullopt;
    }
    return values;
  }
  if (element.is_array()) {
    if (element.size() < required || element.size() > fields.size()) return std::nullopt;
    for (std::size_t i = 0; i < element.size(); ++i) values[i] = &element[i];
    return values;
  }
  return std::nullopt;
}

std::optional<std::string> string_field(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string store_text(const ordered_json& document) {
  return document.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

void save_store_file(const fs::path& path, const std::string& text, bool& load_failed) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);  // a failure shows in the write below
  }
  if (load_failed) {
    if (!keep_unreadable_copy(path)) return;
    load_failed = false;
  }
  if (auto written = replace_file(path, text); !written) {
    log::warn(log::kServer, "Could not save {}: {}", path_text(path), written.error());
  }
}

fs::path unreadable_copy_path(const fs::path& path, long long unix_seconds, int attempt) {
  fs::path copy = path;
  copy += attempt > 1 ? fmt::format(".unreadable-{}-{}", unix_seconds, attempt)
                      : fmt::format(".unreadable-{}", unix_seconds);
  return copy;
}

}  // namespace quorvane
