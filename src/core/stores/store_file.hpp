#pragma once
// What the four store files share: the strict reader (a file loads completely or not at
// all), the record reader for elements written as objects or positional arrays, and the
// save path (folder, crash-safe replace, a kept copy of a file that failed to load).
// Used only by the stores' own .cpp files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/protocol/quick_json.hpp"
#include "core/stores/file_io.hpp"

namespace quorvane {

// Outcome of reading a store file.
struct StoreDocument {
  bool present = false;                         // something exists at the path
  std::optional<nlohmann::ordered_json> value;  // the parsed document; none when not loadable
  std::string refusal;                          // why a present file is not loadable
};

// Removes the file's stale temporary files first (remove_stale_temporaries: the loads run
// once, at start-up), and takes the group's and others' rights off the file and its folder
// (platform::narrow_to_owner). Reads the whole file and parses it as one JSON value: valid
// UTF-8, no byte-order mark, nothing but JSON whitespace around the value. `fields` are
// the record's keys and `record_depth` where the records sit (0: the document is the record, 1: the elements of
// a top-level array); a record object naming one of those keys twice makes the document
// not loadable.
StoreDocument read_store_document(const std::filesystem::path& path,
                                  std::span<const std::string_view> fields, int record_depth);

// read_store_document in two steps: the file's text (none when it is missing, unreadable,
// not UTF-8 or starts with a byte-order mark), then its document (or why it is not
// loadable: not one JSON value, a NUL byte, a field given twice, too deep a nesting).
struct StoreText {
  bool present = false;
  std::optional<std::string> text;
  std::string refusal;  // why a present file gives no text
};
StoreText read_store_text(const std::filesystem::path& path);
Result<nlohmann::ordered_json> parse_store_text(std::string_view text, std::span<const std::string_view> fields,
                                                int record_depth);

// Logs, once per load, that a present file was not loadable: its path, why, and what the
// store holds instead (`instead`: "an empty list", "the default settings").
void warn_store_refused(const std::filesystem::path& path, std::string_view refusal, std::string_view instead);

// How deep the quick reader reads a store file itself; deeper texts go to the library's.
inline constexpr int kQuickStoreDepth = 64;

// A top-level array read by the quick reader one element at a time, each handed to
// `read_one` and dropped, so the whole file never stands as one document. None when the
// quick reader gives up or an element fails: the caller then reads the file the long way,
// which decides.
template <class Record, class ReadOne>
std::optional<std::vector<Record>> read_records_quickly(std::string_view text, ReadOne read_one) {
  using Reader = QuickJsonReader<nlohmann::ordered_json>;
  Reader reader(text, kQuickStoreDepth, Reader::RepeatedKey::GiveUp);
  std::vector<Record> records;
  reader.skip_space();
  if (!reader.take('[')) return std::nullopt;
  reader.skip_space();
  if (!reader.take(']')) {
    nlohmann::ordered_json element;
    for (;;) {
      reader.skip_space();
      // The elements sit at depth 1, as in a document.
      if (!reader.value(&element, 1)) return std::nullopt;
      std::optional<Record> record = read_one(element);
      if (!record) return std::nullopt;
      records.push_back(std::move(*record));
      reader.skip_space();
      if (reader.take(']')) break;
      if (!reader.take(',')) return std::nullopt;
    }
  }
  if (!reader.at_end()) return std::nullopt;
  return records;
}

// The values of a record's fields in declaration order (nullptr: absent) from an element
// written as an object (unknown keys skipped) or as a positional array. None when a
// required field (the first `required` of `fields`) is missing, an array is too short or
// too long, or the element is neither.
std::optional<std::vector<const nlohmann::ordered_json*>> record_fields(
    const nlohmann::ordered_json& element, std::span<const std::string_view> fields,
    std::size_t required);

// The same for an element read only to be turned into a record: its values may be moved out.
std::optional<std::vector<nlohmann::ordered_json*>> record_fields(nlohmann::ordered_json& element,
                                                                  std::span<const std::string_view> fields,
                                                                  std::size_t required);

// A string field's value, or none when it is not a JSON string.
std::optional<std::string> string_field(const nlohmann::ordered_json& value);
// The same, moving the text out of a value that is no longer needed.
std::optional<std::string> take_string_field(nlohmann::ordered_json& value);

// Reads every element of a top-level array with `read_one` (which may take the element
// apart); fails, saying why, if the document is not an array or any element fails (entries
// read before it are dropped too).
template <class Record, class ReadOne>
Result<std::vector<Record>> read_record_list(nlohmann::ordered_json& document, ReadOne read_one) {
  if (!document.is_array()) return Error{"it is not a JSON array"};
  std::vector<Record> records;
  records.reserve(document.size());
  for (auto& element : document) {
    std::optional<Record> record = read_one(element);
    if (!record) return Error{"entry " + std::to_string(records.size() + 1) + " is not a valid record"};
    records.push_back(std::move(*record));
  }
  return records;
}

// A list file loaded with the strict rules: its records (empty when the file is missing
// or not loadable) and whether a present file failed to load (then logged, with why).
template <class Record>
struct LoadedList {
  std::vector<Record> records;
  bool load_failed = false;
};

// Loads a list from its file text (read_store_text), or reads the file first (below).
template <class Record, class ReadOne>
LoadedList<Record> load_record_list(const std::filesystem::path& path, const StoreText& file,
                                    std::span<const std::string_view> fields, ReadOne read_one) {
  if (!file.text) {
    if (file.present) warn_store_refused(path, file.refusal, "an empty list");
    return {{}, file.present};
  }
  if (std::optional<std::vector<Record>> records = read_records_quickly<Record>(*file.text, read_one))
    return {std::move(*records), false};
  Result<nlohmann::ordered_json> document = parse_store_text(*file.text, fields, 1);
  Result<std::vector<Record>> records =
      document ? read_record_list<Record>(*document, read_one) : Result<std::vector<Record>>(Error{document.error()});
  if (!records) {
    warn_store_refused(path, records.error(), "an empty list");
    return {{}, true};
  }
  return {std::move(*records), false};
}

template <class Record, class ReadOne>
LoadedList<Record> load_record_list(const std::filesystem::path& path, std::span<const std::string_view> fields,
                                    ReadOne read_one) {
  return load_record_list<Record>(path, read_store_text(path), fields, read_one);
}

// The file text of a document: two-space indent, "[]" for an empty list, no final line
// feed, text that is not valid UTF-8 replaced rather than failing.
std::string store_text(const nlohmann::ordered_json& document);

// Rewrites a store's file with `text`. Creates the folder first. When `load_failed` is set
// (the file was present at start-up but could not be loaded), the file's bytes are first
// kept beside it under a new name and the flag is cleared; if they cannot be kept, nothing
// is overwritten and the flag stays for the next save. A failure is logged (SaveLog::Warn)
// and answered as "Could not save "<path>": <cause>"; the store in memory keeps the change
// either way, and its next save writes it again.
Result<void> save_store_file(const std::filesystem::path& path, const std::string& text, bool& load_failed,
                             SaveLog log);

// save_store_file for a store (TrustStore, BlockList, ManualAppStore, SettingsStore): marks
// it unsaved, or saved, and tells its on_unsaved when the save failed.
template <class Store>
Result<void> save_store(Store& store, const std::string& text, SaveLog log) {
  Result<void> saved = save_store_file(store.path, text, store.load_failed, log);
  store.unsaved = !saved;
  if (!saved && store.on_unsaved) store.on_unsaved();
  return saved;
}

// save_store_file's write done ahead of the change (PreparedReplacement), for a file that
// loaded (one that did not is first kept aside, which only save_store_file does): makes the
// folder and writes `text` under a temporary name of its own. Nothing is logged; the caller
// falls back to save_store_file, which says why a save fails.
Result<PreparedReplacement> prepare_store_file(const std::filesystem::path& path, const std::string& text);

// Where save_store_file keeps an unreadable file: its name followed by ".unreadable-" and
// the Unix time in seconds, then "-2", "-3" … when that name is taken.
std::filesystem::path unreadable_copy_path(const std::filesystem::path& path,
                                           long long unix_seconds, int attempt);

}  // namespace quorvane
