/*
 * Tests the app catalog: ordering by lower-cased name and then id, dropping entries whose id
 * repeats an earlier one, and merging scanned entries with manually added ones. They also test the
 * catalog object, which serves each entry as a JSON item, gives ids back as views, and keeps
 * lower-cased name text. IconRecorder implements SystemOps over a fixed list so prewarm's order of
 * work can be observed.
 */
#include "system/app_catalog.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>


namespace quorvane {
namespace {

using Apps = std::vector<AppEntry>;

// Each case runs through dedup_and_sort_apps and through a stable sort with
// cmp_name_then_app_id_ci, so both must agree. Ids are compared without case: "alpha"/"a" precedes
// "Alpha"/"Z" because "a" < "z". Names compare as unsigned bytes after lower-casing, so the "\xc3"
// lead byte sorts after 0x7f and after "zeta".
TEST(AppCatalog, SortsByLowerCasedNameThenId) {
  struct Case {
    const char* name;
    Apps input;
    Apps expected;
  };
  const Case cases[] = {
      {"equal names fall back to the id",
       {{"beta", "b"}, {"Alpha", "Z"}, {"alpha", "a"}},
       {{"alpha", "a"}, {"Alpha", "Z"}, {"beta", "b"}}},
      {"a proper prefix first", {{"Code Insiders", "1"}, {"Code", "2"}}, {{"Code", "2"}, {"Code Insiders", "1"}}},
      {"non-ASCII sorts by its bytes, after z",
       {{"\u00c9diteur", "e"}, {"zeta", "z"}, {"Apple", "a"}},
       {{"Apple", "a"}, {"zeta", "z"}, {"\u00c9diteur", "e"}}},
      {"bytes compare unsigned", {{"\x7f", "1"}, {"\xc3\xa9", "2"}, {"!", "3"}}, {{"!", "3"}, {"\x7f", "1"}, {"\xc3\xa9", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dedup_and_sort_apps(c.input), c.expected);
    Apps by_comparator = c.input;
    std::stable_sort(by_comparator.begin(), by_comparator.end(), cmp_name_then_app_id_ci);
    EXPECT_EQ(by_comparator, c.expected);
  }
}

// The first entry of each id is kept, with ids compared without regard to ASCII case, and ids
// already in seen are dropped too. "Two" matches "One" once folded, "Four" matches "Three", and
// "Five" is dropped because "b" was seen. seen gains the two kept ids, three in all.
TEST(AppCatalog, FirstEntryOfEachIdWins) {
  Apps apps = {{"One", "C:\\A.exe"}, {"Two", "c:\\a.EXE"}, {"Three", "url:x"}, {"Four", "URL:X"}, {"Five", "b"}};
  std::unordered_set<std::string> seen = {"b"};
  dedup_apps_by_id(apps, seen);
  EXPECT_EQ(apps, (Apps{{"One", "C:\\A.exe"}, {"Three", "url:x"}}));
  EXPECT_EQ(seen.size(), 3U);
}

TEST(AppCatalog, MergeKeepsScannedEntriesAndOlderManualOnes) {
  const Apps scanned = {{"Editor", "C:\\Tools\\editor.exe"}, {"Zip", "C:\\Zip\\zip.exe"}};
  // With no manual entries the result equals the already sorted scanned list.
  EXPECT_EQ(merge_catalog(scanned, {}), scanned);

  // A manual entry whose id matches a scanned one without regard to case loses to the scanned
  // entry: "My Editor" gives way to "Editor". Among manual duplicates the first one stays: "Blog"
  // over "Blog again". The result comes back sorted by name.
  const Apps merged = merge_catalog(scanned, {{"My Editor", "c:\\tools\\EDITOR.exe"},
                                              {"Blog", "url:https://blog.example"},
                                              {"Blog again", "url:https://BLOG.example"},
                                              {"Alpha", "C:\\alpha.exe"}});
  EXPECT_EQ(merged, (Apps{{"Alpha", "C:\\alpha.exe"},
                          {"Blog", "url:https://blog.example"},
                          {"Editor", "C:\\Tools\\editor.exe"},
                          {"Zip", "C:\\Zip\\zip.exe"}}));

  EXPECT_EQ(merge_catalog({}, {{"b", "2"}, {"a", "1"}}), (Apps{{"a", "1"}, {"b", "2"}}));
}

TEST(AppCatalog, IdentityFoldsNonAsciiLetters) {
  // Folding for identity reaches non-ASCII letters, so "É" and "é" paths are one id and the older
  // entry stays.
  const Apps merged = merge_catalog({}, {{"Older", "C:\\\u00c9cole\\a.exe"}, {"Newer", "C:\\\u00e9cole\\a.exe"}});
  EXPECT_EQ(merged, (Apps{{"Older", "C:\\\u00c9cole\\a.exe"}}));
  // "Éz" and "éa" compare as "éz" and "éa".
  EXPECT_EQ(dedup_and_sort_apps({{"\u00c9z", "1"}, {"\u00e9a", "2"}}), (Apps{{"\u00e9a", "2"}, {"\u00c9z", "1"}}));
}

TEST(AppCatalog, MergedCatalogIsTheMergeWithItsNamesLowerCased) {
  const Apps scanned = {{"Editor", "C:\\Tools\\editor.exe"}, {"\u00c9cole", "C:\\e.exe"}};
  // The Greek upper-case name and the duplicate "URL:S" test lower-casing and deduplication beyond
  // ASCII.
  const Apps manual = {{"My Editor", "c:\\tools\\EDITOR.exe"}, {"\u03a3\u039f\u03a6\u0399\u0391", "url:s"},
                       {"alpha", "Z"}, {"Alpha", "a"}, {"beta", "b"}, {"again", "URL:S"}};
  // The merged catalog must equal make_app_catalog over the merged entries, including lower_text
  // and lower_ends, both with and without manual entries.
  for (const Apps& manual_part : {manual, Apps{}}) {
    const auto catalog = make_merged_catalog(scanned, manual_part);
    EXPECT_EQ(catalog->entries(), merge_catalog(scanned, manual_part));
    const auto plain = make_app_catalog(catalog->entries());
    EXPECT_EQ(catalog->lower_text, plain->lower_text);
    EXPECT_EQ(catalog->lower_ends, plain->lower_ends);
  }
}

TEST(AppCatalog, PageItemsAreWrittenAsTheJsonLibraryWritesThem) {
  const auto catalog = make_merged_catalog(
      {}, {{"Quote \" and \\ back", "C:\\Apps\\a.exe"}, {"bad \xff byte", "url:x\ty"}, {"\u00c9 \u2028", "e"}});
  // Entries come back sorted, so each item is compared by index against entries() and not against
  // the input order.
  const auto entries = catalog->entries();
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const nlohmann::json item = {{"appId", entries[i].app_id}, {"name", entries[i].name}};
    // item(i) must match nlohmann's dump with no indentation, non-ASCII left unescaped, and
    // invalid UTF-8 replaced rather than thrown on.
    EXPECT_EQ(catalog->item(i), item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

// make_app_catalog keeps the given order. app_id(i, scratch) must always return the original id.
// Indexes 0, 5 and 6 are a plain URL, an id with `!` and an empty id, which need no JSON escaping.
// For these the view must point at the kept text and leave scratch untouched. The other ids are
// only checked for value.
TEST(AppCatalog, IdsComeBackAloneAndWithoutACopyWhenWrittenAsTheyAre) {
  const Apps apps = {{"Plain", "url:https://example.org/a"},
                     {"Path", "C:\\Program Files\\App\\app.exe"},
                     {"Quote", "\"quoted\" id"},
                     {"Controls", "url:x\ty\x01"},
                     {"Bad byte", "C:\\bad\xc3(.exe"},
                     {"Bad name \xff", "aumid:App!Id"},
                     {"Empty id", ""}};
  const auto catalog = make_app_catalog(apps);
  for (std::size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(apps[i].name);
    std::string scratch = "untouched";
    const std::string_view id = catalog->app_id(i, scratch);
    EXPECT_EQ(id, apps[i].app_id);
    const bool as_written = i == 0 || i == 5 || i == 6;
    if (as_written) {
      EXPECT_EQ(scratch, "untouched") << "a view of what is kept, not a copy";
    }
  }
}

// A system whose catalog is a given list and whose icons are some of its ids.
class IconRecorder : public SystemOps {
 public:
  // The list that app_library returns.
  Apps apps;
  // Ids that get an icon; every other id gets none.
  std::set<std::string> with_icon;
  // Every id passed to app_icon_png, in call order, so the test can check order and count.
  std::vector<std::string> asked;
  Result<bool> launch_app(std::string_view) override { return false; }
  std::vector<AppEntry> app_library() override { return apps; }
  // Records the id, then returns a single byte for ids in with_icon and nothing otherwise.
  std::optional<std::vector<std::uint8_t>> app_icon_png(std::string_view app_id) override {
    asked.emplace_back(app_id);
    if (!with_icon.count(std::string(app_id))) return std::nullopt;
    return std::vector<std::uint8_t>{1};
  }
  std::vector<OpenApp> open_apps() override { return {}; }
  Result<void> press_media_key(SystemAction) override { return {}; }
  Result<void> power_action(SystemAction) override { return {}; }
};

// prewarm hands the catalog to the callback before asking for any icon, then asks once for each id
// in catalog order. It returns 2 here: two of the three ids have icons, and the URL id has none.
TEST(SystemOpsPrewarm, RendersEveryIconOnceInCatalogOrder) {
  IconRecorder system;
  system.apps = {{"Alpha", "C:\\A\\a.exe"}, {"Beta", "url:https://b.example"}, {"Gamma", "\"g\""}};
  system.with_icon = {"C:\\A\\a.exe", "\"g\""};
  std::size_t listed = 0;
  EXPECT_EQ(system.prewarm([&](const AppCatalog& catalog) {
    listed = catalog.size();
    EXPECT_TRUE(system.asked.empty()) << "the catalog first, then the icons";
  }),
            2u);
  EXPECT_EQ(listed, 3u);
  EXPECT_EQ(system.asked, (std::vector<std::string>{"C:\\A\\a.exe", "url:https://b.example", "\"g\""}));
}

// Names and ids come back byte for byte through entry and entries. This covers control characters,
// characters outside the BMP, invalid UTF-8, empty strings, and an entry stored after an invalid
// one.
TEST(AppCatalog, EntriesComeBackFromTheirItemsAsTheyWent) {
  const Apps apps = {{"Quote \" and \\ back", "C:\\Apps\\a.exe"},
                     {"controls \x01\b\f\n\r\t\x1f end", "url:x\ty"},
                     {"\u00c9 \u2028 \U0001F600", "e"},
                     {"bad \xff byte", "C:\\bad\xc3(.exe"},
                     {"", ""},
                     {"after the bad ones", "\"quoted\""}};
  const auto catalog = make_app_catalog(apps);
  EXPECT_EQ(catalog->entries(), apps);
  for (std::size_t i = 0; i < apps.size(); ++i) EXPECT_EQ(catalog->entry(i), apps[i]) << i;
}

}  // namespace
}  // namespace quorvane
