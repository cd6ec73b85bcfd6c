#include "core/manual_app_store.hpp"

#include <algorithm>
#include <array>

#include "core/store_file.hpp"
#include "text/ascii_case.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> kFields = {"app_id", "name", "source", "icon_path"};

// Takes the element apart (10,000 applications load at start-up: no copy of each text).
std::optional<ManualApp> read_manual_app(ordered_json& element) {
  auto fields = record_fields(element, kFields, 2);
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

// The list as the agent writes it (objects whose fields are strings, icon_path a string or
// null), read straight into the records: 10,000 applications load at start-up, before the
// agent listens. None for anything else (an element written as an array, a field given
// twice, any other type, any fault): the caller then reads the file the general way, whose
// verdict counts.
std::optional<std::vector<ManualApp>> read_manual_apps_directly(std::string_view text) {
  using Reader = QuickJsonReader<ordered_json>;
  Reader reader(text, kQuickStoreDepth, Reader::RepeatedKey::GiveUp);
  std::vector<ManualApp> apps;
  reader.skip_space();
  if (!reader.take('[')) return std::nullopt;
  reader.skip_space();
  std::string key;
  std::string value;
  if (!reader.take(']')) {
    for (;;) {
      reader.skip_space();
      if (!reader.take('{')) return std::nullopt;
      ManualApp app;
      unsigned seen = 0;  // one bit per field of kFields
      reader.skip_space();
      if (!reader.take('}')) {
        for (;;) {
          reader.skip_space();
          key.clear();
          if (!reader.string(&key)) return std::nullopt;
          reader.skip_space();
          if (!reader.take(':')) return std::nullopt;
          reader.skip_space();
          const auto field = std::find(kFields.begin(), kFields.end(), key);
          if (field == kFields.end()) {
            if (!reader.value(nullptr, 2)) return std::nullopt;  // an unknown field, skipped
          } else {
            const auto bit = 1u << (field - kFields.begin());
            if (seen & bit) return std::nullopt;
            seen |= bit;
            std::string* target = nullptr;
            switch (field - kFields.begin()) {
              case 0: target = &app.app_id; break;
              case 1: target = &app.name; break;
              case 2: target = &app.source; break;
              default:
                if (!reader.next_is('"')) {
                  if (!reader.next_is('n') || !reader.value(nullptr, 2)) return std::nullopt;  // null only
                  break;
                }
                target = &app.icon_path.emplace();
            }
            if (target != nullptr) {
              // Read into a buffer that keeps its room, then copied once at its length: a
              // path's escapes would otherwise grow the field piece by piece.
              value.clear();
              if (!reader.next_is('"') || !reader.string(&value)) return std::nullopt;
              target->assign(value);
            }
          }
          reader.skip_space();
          if (reader.take('}')) break;
          if (!reader.take(',')) return std::nullopt;
        }
      }
      if ((seen & 3u) != 3u) return std::nullopt;  // app_id and name are required
      if ((seen & 4u) == 0) app.source = default_app_source();
      apps.push_back(std::move(app));
      reader.skip_space();
      if (reader.take(']')) break;
      if (!reader.take(',')) return std::nullopt;
    }
  }
  if (!reader.at_end()) return std::nullopt;
  return apps;
}

std::size_t remove_matching(ManualAppStore& store, std::string_view app_id) {
  const std::size_t removed =
      std::erase_if(store.apps, [&](const ManualApp& a) { return text::ascii_iequals(a.app_id, app_id); });
  if (removed > 0) store.touch();
  return removed;
}

}  // namespace

std::string default_app_source() { return "manual"; }

ManualAppStore load_manual_apps(const std::filesystem::path& path) {
  const StoreText file = read_store_text(path);
  if (file.text) {
    if (auto apps = read_manual_apps_directly(*file.text)) return ManualAppStore{path, std::move(*apps)};
  }
  auto loaded = load_record_list<ManualApp>(file, kFields, read_manual_app);
  ManualAppStore store{path, std::move(loaded.records)};
  store.load_failed = loaded.load_failed;
  return store;
}

void save_manual_apps(ManualAppStore& store) {
  ordered_json document = ordered_json::array();
  for (const ManualApp& a : store.apps) {
    ordered_json icon_path = a.icon_path ? ordered_json(*a.icon_path) : ordered_json(nullptr);
    document.push_back({{"app_id", a.app_id},
                        {"name", a.name},
                        {"source", a.source},
                        {"icon_path", std::move(icon_path)}});
  }
  save_store_file(store.path, store_text(document), store.load_failed);
}

ManualApp upsert_manual_app(ManualAppStore& store, std::string app_id, std::string name,
                            std::optional<std::string> icon_path) {
  remove_matching(store, app_id);
  store.apps.push_back(ManualApp{std::move(app_id), std::move(name), default_app_source(), std::move(icon_path)});
  store.touch();
  ManualApp added = store.apps.back();
  save_manual_apps(store);
  return added;
}

bool remove_manual_app_entry(ManualAppStore& store, std::string_view app_id) {
  if (remove_matching(store, app_id) == 0) return false;
  save_manual_apps(store);
  return true;
}

}  // namespace quorvane
