#include "core/stores/manual_app_store.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <future>
#include <system_error>

#include "core/stores/store_file.hpp"
#include "text/ascii_case.hpp"
#include "text/json_string_word.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> kManualAppFields = {"app_id", "name", "source", "icon_path"};

// Takes the element apart (10,000 applications load at start-up: no copy of each text).
std::optional<ManualApp> read_manual_app(ordered_json& element) {
  auto fields = record_fields(element, kManualAppFields, 2);
  if (!fields) return std::nullopt;
  auto app_id = take_string_field(*(*fields)[0]);
  auto name = take_string_field(*(*fields)[1]);
  if (!app_id || !name) return std::nullopt;
  ManualApp app{std::move(*app_id), std::move(*name), default_app_source(), std::nullopt};
  if (ordered_json* source = (*fields)[2]) {
    auto text = take_string_field(*source);
    if (!text) return std::nullopt;
    app.source = std::move(*text);
  }
  if (ordered_json* icon_path = (*fields)[3]; icon_path && !icon_path->is_null()) {
    app.icon_path = take_string_field(*icon_path);
    if (!app.icon_path) return std::nullopt;
  }
  return app;
}

// A reader for the list as the agent writes it: an array of objects whose fields are
// strings (icon_path a string or null), in a text already known to be valid UTF-8. It
// gives up on anything else: an element written as an array, an unknown field, a field
// given twice, a \u escape, any fault; the caller then reads the file the general way,
// whose verdict counts. 10,000 applications load at start-up, before the agent listens.
class ManualAppsText {
 public:
  explicit ManualAppsText(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<std::vector<ManualApp>> read() {
    std::vector<ManualApp> apps;
    if (!take('[')) return std::nullopt;
    if (!take(']')) {
      do {
        ManualApp& app = apps.emplace_back();
        if (!record(app)) return std::nullopt;
      } while (take(','));
      if (!take(']')) return std::nullopt;
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    return apps;
  }

 private:
  // The bytes a string holds as they are: anything but the quotation mark, the reverse
  // solidus and the control characters (the text is valid UTF-8 already).
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x100; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
  }();

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Takes `c` after any white space.
  bool take(char c) {
    skip_space();
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool record(ManualApp& app) {
    if (!take('{')) return false;
    unsigned seen = 0;  // one bit per field of kManualAppFields
    if (!take('}')) {
      do {
        if (!take('"') || !string(key_) || !take(':')) return false;
        const auto field = std::find(kManualAppFields.begin(), kManualAppFields.end(), key_);
        if (field == kManualAppFields.end()) return false;
        const unsigned bit = 1u << (field - kManualAppFields.begin());
        if (seen & bit) return false;
        seen |= bit;
        std::string* target = nullptr;
        switch (field - kManualAppFields.begin()) {
          case 0: target = &app.app_id; break;
          case 1: target = &app.name; break;
          case 2: target = &app.source; break;
          default:
            skip_space();
            if (end_ - p_ >= 4 && std::string_view(p_, 4) == "null") {
              p_ += 4;
              break;
            }
            target = &app.icon_path.emplace();
        }
        if (target != nullptr && (!take('"') || !string(*target))) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    if ((seen & 3u) != 3u) return false;  // app_id and name are required
    if ((seen & 4u) == 0) app.source = default_app_source();
    return true;
  }

  // Moves to the first byte from here on that a string can't hold as it is (or the end).
  void skip_plain() {
    // Eight bytes at a time while none is a quotation mark, a reverse solidus or a control.
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      if (text::json_string_stops(w) & text::kByteHighBits) break;
      p_ += 8;
    }
    while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
  }

  // The rest of a string after its opening quotation mark, decoded into `out`.
  bool string(std::string& out) {
    const char* run = p_;
    skip_plain();
    if (p_ < end_ && *p_ == '"') {  // no escape: one copy at the text's length
      out.assign(run, static_cast<std::size_t>(p_ - run));
      ++p_;
      return true;
    }
    // Escapes: decoded into a buffer that keeps its room, then copied once.
    value_.assign(run, static_cast<std::size_t>(p_ - run));
    for (;;) {
      if (p_ >= end_) return false;
      const char c = *p_++;
      if (c == '"') break;
      if (c != '\\' || p_ >= end_) return false;  // a control character, or the text ends
      switch (*p_++) {
        case '"': value_ += '"'; break;
        case '\\': value_ += '\\'; break;
        case '/': value_ += '/'; break;
        case 'b': value_ += '\b'; break;
        case 'f': value_ += '\f'; break;
        case 'n': value_ += '\n'; break;
        case 'r': value_ += '\r'; break;
        case 't': value_ += '\t'; break;
        default: return false;  // \u (the agent writes none but for controls) and faults
      }
      run = p_;
      skip_plain();
      value_.append(run, static_cast<std::size_t>(p_ - run));
    }
    out.assign(value_);
    return true;
  }

  const char* p_;
  const char* end_;
  std::string key_;
  std::string value_;  // keeps its room from field to field
};

std::size_t remove_matching(ManualAppStore& store, std::string_view app_id) {
  const std::size_t removed =
      std::erase_if(store.apps, [&](const ManualApp& a) { return text::ascii_iequals(a.app_id, app_id); });
  if (removed > 0) store.touch();
  return removed;
}

}  // namespace

std::optional<std::vector<ManualApp>> read_manual_apps_quickly(std::string_view text) {
  return ManualAppsText(text).read();
}

std::optional<std::vector<ManualApp>> read_manual_apps_generally(std::string_view text) {
  Result<ordered_json> document = parse_store_text(text, kManualAppFields, 1);
  if (!document) return std::nullopt;
  Result<std::vector<ManualApp>> records = read_record_list<ManualApp>(*document, read_manual_app);
  if (!records) return std::nullopt;
  return std::move(*records);
}

ManualAppStore load_manual_apps(const std::filesystem::path& path) {
  const StoreText file = read_store_text(path);
  if (file.text) {
    if (auto apps = read_manual_apps_quickly(*file.text)) return ManualAppStore{path, std::move(*apps)};
  }
  auto loaded = load_record_list<ManualApp>(path, file, kManualAppFields, read_manual_app);
  ManualAppStore store{path, std::move(loaded.records)};
  store.load_failed = loaded.load_failed;
  return store;
}

namespace {

// The list read into a store that may already have a hook (AgentState sets it first).
void load_manual_apps_into(ManualAppStore& store, const std::filesystem::path& path) {
  ManualAppStore loaded = load_manual_apps(path);
  loaded.on_unsaved = std::move(store.on_unsaved);
  store = std::move(loaded);
}

}  // namespace

std::jthread load_manual_apps_behind(Shared<ManualAppStore> list, std::filesystem::path path) {
  std::promise<void> locked;
  std::future<void> lock_taken = locked.get_future();
  try {
    std::jthread loader([list, path, locked = std::move(locked)]() mutable {
      auto store = list->lock();
      locked.set_value();
      load_manual_apps_into(*store, path);
    });
    lock_taken.wait();
    return loader;
  } catch (const std::system_error&) {
    load_manual_apps_into(*list->lock(), path);
    return {};
  }
}

Result<void> save_manual_apps(ManualAppStore& store, SaveLog log) {
  ordered_json document = ordered_json::array();
  for (const ManualApp& a : store.apps) {
    ordered_json icon_path = a.icon_path ? ordered_json(*a.icon_path) : ordered_json(nullptr);
    document.push_back({{"app_id", a.app_id},
                        {"name", a.name},
                        {"source", a.source},
                        {"icon_path", std::move(icon_path)}});
  }
  return save_store(store, store_text(document), log);
}

Result<ManualApp> upsert_manual_app(ManualAppStore& store, std::string app_id, std::string name,
                            std::optional<std::string> icon_path) {
  remove_matching(store, app_id);
  store.apps.push_back(ManualApp{std::move(app_id), std::move(name), default_app_source(), std::move(icon_path)});
  store.touch();
  if (auto saved = save_manual_apps(store); !saved) return Error{saved.error()};
  return store.apps.back();
}

ManualAppRemoval remove_manual_app_entry(ManualAppStore& store, std::string_view app_id) {
  if (remove_matching(store, app_id) == 0) return {};
  return {true, save_manual_apps(store)};
}

}  // namespace quorvane
