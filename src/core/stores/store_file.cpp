#include "core/stores/store_file.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/platform_io.hpp"
#include "core/protocol/quick_json.hpp"
#include "core/stores/file_io.hpp"
#include "text/utf.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Deeper nesting than this cannot be a store file (its records hold plain values).
constexpr int kMaxDepth = 256;

// Builds the document in one pass of the JSON library's reader (its plain document builder,
// far cheaper than its parser callback) and watches the keys of each record object itself,
// since the library keeps the last of two equal keys without a word.
class StrictDocumentReader {
 public:
  using json_type = ordered_json;
  using number_integer_t = ordered_json::number_integer_t;
  using number_unsigned_t = ordered_json::number_unsigned_t;
  using number_float_t = ordered_json::number_float_t;
  using string_t = ordered_json::string_t;
  using binary_t = ordered_json::binary_t;

  StrictDocumentReader(ordered_json& result, std::span<const std::string_view> fields, int record_depth)
      : builder_(result, /*allow_exceptions=*/false), fields_(fields), record_depth_(record_depth) {}

  // Why the text was refused, once the read has failed.
  std::string failure;

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return builder_.number_float(value, text); }
  bool string(string_t& value) { return builder_.string(value); }
  bool binary(binary_t& value) { return builder_.binary(value); }
  bool start_object(std::size_t size) {
    if (depth_ == record_depth_) seen_.clear();
    return enter() && builder_.start_object(size);
  }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  bool key(string_t& name) {
    // The key belongs to the innermost open container, an object at depth_ - 1.
    if (depth_ - 1 == record_depth_ && !note_key(name)) return false;
    return builder_.key(name);
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    failure = ex.what();
    return builder_.parse_error(position, token, ex);
  }

 private:
  // Deeper nesting than kMaxDepth cannot be a store file (its records hold plain values);
  // refusing it also keeps the recursive parts of the library off a deep text.
  bool enter() {
    if (++depth_ <= kMaxDepth) return true;
    failure = fmt::format("nesting deeper than {} levels", kMaxDepth);
    return false;
  }

  // False for a record's field given twice: the document is not loadable.
  bool note_key(const std::string& key) {
    const auto field = std::find(fields_.begin(), fields_.end(), key);
    if (field == fields_.end()) return true;
    if (std::find(seen_.begin(), seen_.end(), *field) != seen_.end()) {
      failure = fmt::format("the field \"{}\" is given twice in one record", key);
      return false;
    }
    seen_.push_back(*field);
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<ordered_json> builder_;
  std::span<const std::string_view> fields_;
  int record_depth_;
  int depth_ = 0;
  std::vector<std::string_view> seen_;  // the record's fields met so far
};

std::string path_text(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

long long unix_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps the bytes of a file that failed to load under a name of its own; succeeds when they
// are kept or there is nothing left to keep. The error is the cause for "Could not save".
Result<void> keep_unreadable_copy(const fs::path& path) {
  Result<std::string> bytes = read_whole_file(path);
  if (!bytes) {
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) return {};
    return Error{"it could not be loaded at start-up, and reading it to keep a copy failed: " + bytes.error()};
  }
  const long long now = unix_seconds_now();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const fs::path copy = unreadable_copy_path(path, now, attempt);
    std::error_code ec;
    if (fs::status(copy, ec).type() != fs::file_type::not_found) continue;
    if (auto created = create_new_file(copy, *bytes); !created)
      return Error{"it could not be loaded at start-up, and keeping a copy of it failed: " + created.error()};
    log::warn(log::kServer, "{} could not be loaded; its contents are kept in {}", path_text(path),
              path_text(copy));
    return {};
  }
  return Error{"it could not be loaded at start-up, and there is no free name to keep a copy of it"};
}

}  // namespace

StoreText read_store_text(const fs::path& path) {
  // Made readable to others by an older agent (which left that to the umask) or by hand:
  // the owner's alone from now on, since the trust list holds keys. A bare file name's
  // folder is the working directory, which is not ours to change.
  if (path.has_parent_path()) (void)platform::narrow_to_owner(path.parent_path());
  (void)platform::narrow_to_owner(path);
  if (const std::size_t removed = remove_stale_temporaries(path); removed > 0)
    log::info(log::kServer, "removed {} stale temporary file(s) of {}", removed, path_text(path));
  StoreText file;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  file.present = !ec && status.type() != fs::file_type::not_found;

  Result<std::string> text = read_whole_file(path);
  if (!text) {
    file.refusal = text.error();
  } else if (!text::is_valid_utf8(*text)) {
    file.refusal = "it is not valid UTF-8";
  } else if (text->starts_with("\xEF\xBB\xBF")) {
    // The parser would skip a byte-order mark; these files are JSON and nothing else.
    file.refusal = "it starts with a byte-order mark";
  } else {
    file.text = std::move(*text);
  }
  return file;
}

Result<ordered_json> parse_store_text(std::string_view text, std::span<const std::string_view> fields,
                                      int record_depth) {
  ordered_json value;
  // A file as the agent writes it is read by the quick reader; one it gives up on (a key
  // given twice, a number with a fraction, a fault) is read again by the library's reader,
  // which says whether it is loadable.
  {
    QuickJsonReader<ordered_json> quick(text, kQuickStoreDepth, QuickJsonReader<ordered_json>::RepeatedKey::GiveUp);
    if (quick.value(&value, 0) && quick.at_end()) return value;
  }
  // The library's reader takes a raw NUL between tokens for the end of the text and would
  // load what comes before it; JSON has no place for one (the quick reader refuses it too).
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return Error{fmt::format("it holds a NUL byte at offset {}", nul)};
  // Not JSON, text after the value, a number out of range ("1e400"), a field given twice or
  // too deep a nesting: not loadable.
  value = ordered_json();
  StrictDocumentReader reader(value, fields, record_depth);
  try {
    if (ordered_json::sax_parse(text.data(), text.data() + text.size(), &reader)) return value;
  } catch (const nlohmann::json::exception& ex) {
    reader.failure = ex.what();
  }
  return Error{reader.failure.empty() ? std::string("it is not one JSON value") : reader.failure};
}

void warn_store_refused(const fs::path& path, std::string_view refusal, std::string_view instead) {
  log::warn(log::kServer, "{} could not be loaded ({}); the agent starts with {} in its place, and the file is kept "
            "aside when it is next written", path_text(path), refusal, instead);
}

StoreDocument read_store_document(const fs::path& path, std::span<const std::string_view> fields,
                                  int record_depth) {
  StoreText file = read_store_text(path);
  StoreDocument document;
  document.present = file.present;
  document.refusal = std::move(file.refusal);
  if (file.text) {
    Result<ordered_json> value = parse_store_text(*file.text, fields, record_depth);
    if (value)
      document.value = std::move(*value);
    else
      document.refusal = value.error();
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

std::optional<std::vector<ordered_json*>> record_fields(ordered_json& element, std::span<const std::string_view> fields,
                                                       std::size_t required) {
  auto values = record_fields(std::as_const(element), fields, required);
  if (!values) return std::nullopt;
  // The element is ours to change: the pointers may lose their const.
  std::vector<ordered_json*> out;
  out.reserve(values->size());
  for (const ordered_json* value : *values) out.push_back(const_cast<ordered_json*>(value));
  return out;
}

std::optional<std::string> string_field(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> take_string_field(ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::move(value.get_ref<std::string&>());
}

std::string store_text(const ordered_json& document) {
  return document.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

Result<void> save_store_file(const fs::path& path, const std::string& text, bool& load_failed, SaveLog log) {
  Result<void> saved = platform::create_folders(path.parent_path());
  if (saved && load_failed) {
    saved = keep_unreadable_copy(path);
    if (saved) load_failed = false;
  }
  if (saved) saved = replace_file(path, text);
  if (saved) return {};
  Error failed{fmt::format("Could not save \"{}\": {}", path_text(path), saved.error())};
  if (log == SaveLog::Warn) log::warn(log::kServer, "{}", failed.text);
  return failed;
}

Result<PreparedReplacement> prepare_store_file(const fs::path& path, const std::string& text) {
  if (auto folder = platform::create_folders(path.parent_path()); !folder) return Error{folder.error()};
  return PreparedReplacement::write(path, text);
}

fs::path unreadable_copy_path(const fs::path& path, long long unix_seconds, int attempt) {
  fs::path copy = path;
  copy += attempt > 1 ? fmt::format(".unreadable-{}-{}", unix_seconds, attempt)
                      : fmt::format(".unreadable-{}", unix_seconds);
  return copy;
}

}  // namespace quorvane
