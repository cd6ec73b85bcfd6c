// A store file loads completely or not at all: anything but a clean JSON array of valid
// records gives an empty list, and the store remembers that the file could not be loaded.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/stores/block_list.hpp"
#include "core/stores/manual_app_store.hpp"
#include "core/stores/settings_store.hpp"
#include "core/stores/store_file.hpp"
#include "core/stores/trust_store.hpp"
#include "core/log_lines.hpp"
#include "core/test_folder.hpp"

namespace quorvane {
namespace {

// A 64-character trust key shared by the valid records and kPixel.
const std::string kKey(64, 'a');
// Built from a count because a string literal would end at its NUL and give an empty string.
const std::string kNul(1, '\0');
// One complete object record in the key order the store writes; cases splice it into arrays or cut
// off its closing brace to add fields.
const std::string kDevice = R"({"device_id":"p1","device_name":"Pixel","trust_key":")" + kKey + R"("})";

// One row of a load table: a name for the test, the exact file bytes, and the records the load
// must give.
template <class Record>
struct LoadCase {
  const char* name;
  std::string text;
  std::optional<std::vector<Record>> expected;  // none: the file is not loadable
};

// Lets googletest show a failing case by its name instead of dumping the struct's bytes.
template <class Record>
void PrintTo(const LoadCase<Record>& c, std::ostream* os) { *os << c.name; }

// A missing file is not a failure: the store is empty, load_failed stays false, and loading
// creates nothing in the folder.
TEST(TrustStoreLoad, MissingFileIsEmptyAndCreatesNothing) {
  TestFolder dir;
  TrustStore store = load_known_devices(dir / "known_devices.json");
  EXPECT_TRUE(store.devices.empty());
  EXPECT_FALSE(store.load_failed);
  EXPECT_TRUE(dir.names().empty());
}

class TrustStoreLoadTable : public ::testing::TestWithParam<LoadCase<KnownDevice>> {};

// Checks the all-or-nothing rule: a refused file yields an empty list with load_failed set, never
// the records read before the fault.
TEST_P(TrustStoreLoadTable, LoadsAllOrNothing) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  write_bytes(path, GetParam().text);
  TrustStore store = load_known_devices(path);
  EXPECT_EQ(store.path, path);
  EXPECT_EQ(store.devices, GetParam().expected.value_or(std::vector<KnownDevice>{}));
  EXPECT_EQ(store.load_failed, !GetParam().expected.has_value());
}

// The record kDevice holds, for comparing with what loads.
const KnownDevice kPixel{"p1", "Pixel", kKey};

// Accepted: whitespace around the array, three-element positional records, unknown keys at any
// depth and repeated, duplicate records, any text as an id. Refused: a non-array top level, stray
// text or commas, a byte-order mark, invalid UTF-8, a required field given twice even with the
// same value, missing, null or wrong-typed fields, wrongly cased keys, an out-of-range number even
// under an unknown key, and 300 levels of nesting where 200 pass; one bad entry refuses the whole
// file.
INSTANTIATE_TEST_SUITE_P(Files, TrustStoreLoadTable, ::testing::Values(
    LoadCase<KnownDevice>{"empty_array", "[]", std::vector<KnownDevice>{}},
    LoadCase<KnownDevice>{"whitespace_around", " \t\r\n[" + kDevice + "]\n\t \r", std::vector{kPixel}},
    LoadCase<KnownDevice>{"positional_array", R"([["p1","Pixel",")" + kKey + R"("]])", std::vector{kPixel}},
    LoadCase<KnownDevice>{"unknown_keys_skipped",
        R"([{"x":{"a":[1,{"b":null}]},"device_id":"p1","device_name":"Pixel","trust_key":")" + kKey + R"(","y":1}])",
        std::vector{kPixel}},
    LoadCase<KnownDevice>{"unknown_key_twice_is_no_field_twice",
        R"([{"x":1,"x":2,"device_id":"p1","device_name":"Pixel","trust_key":")" + kKey + R"("}])",
        std::vector{kPixel}},
    LoadCase<KnownDevice>{"field_names_twice_below_the_record",
        R"([{"x":{"device_id":1,"device_id":2},"device_id":"p1","device_name":"Pixel","trust_key":")" + kKey + R"("}])",
        std::vector{kPixel}},
    LoadCase<KnownDevice>{"deep_unknown_value",
        R"([{"x":)" + std::string(200, '[') + std::string(200, ']') +
            R"(,"device_id":"p1","device_name":"Pixel","trust_key":")" + kKey + R"("}])",
        std::vector{kPixel}},
    LoadCase<KnownDevice>{"too_deep_to_be_a_store_file",
        R"([{"x":)" + std::string(300, '[') + std::string(300, ']') +
            R"(,"device_id":"p1","device_name":"Pixel","trust_key":")" + kKey + R"("}])",
        std::nullopt},
    LoadCase<KnownDevice>{"duplicates_kept", "[" + kDevice + "," + kDevice + "]", std::vector{kPixel, kPixel}},
    LoadCase<KnownDevice>{"any_text_as_key", R"([{"device_id":"Ä\n","device_name":"","trust_key":"K"}])",
        std::vector{KnownDevice{"Ä\n", "", "K"}}},
    LoadCase<KnownDevice>{"empty_file", "", std::nullopt},
    LoadCase<KnownDevice>{"top_level_object", kDevice, std::nullopt},
    LoadCase<KnownDevice>{"top_level_string", R"("[]")", std::nullopt},
    LoadCase<KnownDevice>{"trailing_comma", "[" + kDevice + ",]", std::nullopt},
    LoadCase<KnownDevice>{"text_after_array", "[" + kDevice + "] x", std::nullopt},
    LoadCase<KnownDevice>{"second_value_after_array", "[] []", std::nullopt},
    LoadCase<KnownDevice>{"byte_order_mark", "\xEF\xBB\xBF[" + kDevice + "]", std::nullopt},
    LoadCase<KnownDevice>{"invalid_utf8", "[{\"device_id\":\"p\xFF\",\"device_name\":\"n\",\"trust_key\":\"k\"}]", std::nullopt},
    LoadCase<KnownDevice>{"encoded_surrogate", "[{\"device_id\":\"\xED\xA0\x80\",\"device_name\":\"n\",\"trust_key\":\"k\"}]", std::nullopt},
    LoadCase<KnownDevice>{"field_twice",
        R"([{"device_id":"p1","device_id":"p2","device_name":"Pixel","trust_key":"k"}])", std::nullopt},
    LoadCase<KnownDevice>{"field_twice_same_value", "[" + kDevice.substr(0, kDevice.size() - 1) + R"(,"trust_key":")" + kKey + "\"}]",
        std::nullopt},
    LoadCase<KnownDevice>{"one_bad_entry_among_good", "[" + kDevice + R"(,{"device_id":"p2","device_name":"n","trust_key":7})" + "]",
        std::nullopt},
    LoadCase<KnownDevice>{"missing_field", R"([{"device_id":"p1","device_name":"Pixel"}])", std::nullopt},
    LoadCase<KnownDevice>{"null_field", R"([{"device_id":"p1","device_name":"Pixel","trust_key":null}])", std::nullopt},
    LoadCase<KnownDevice>{"key_case_matters", R"([{"Device_id":"p1","device_name":"Pixel","trust_key":"k"}])", std::nullopt},
    LoadCase<KnownDevice>{"positional_too_short", R"([["p1","Pixel"]])", std::nullopt},
    LoadCase<KnownDevice>{"positional_too_long", R"([["p1","Pixel","k","x"]])", std::nullopt},
    LoadCase<KnownDevice>{"element_not_record", R"([["p1","Pixel","k"],"p2"])", std::nullopt},
    LoadCase<KnownDevice>{"number_out_of_range", R"([{"x":1e400,"device_id":"p1","device_name":"Pixel","trust_key":"k"}])",
        std::nullopt},
    // The library's reader would end the text at a raw NUL and load what comes before it.
    LoadCase<KnownDevice>{"nul_after_array", "[" + kDevice + "]" + kNul + "garbage", std::nullopt},
    LoadCase<KnownDevice>{"nul_after_white_space", "[" + kDevice + "]\n" + kNul, std::nullopt},
    LoadCase<KnownDevice>{"nul_between_entries", "[" + kDevice + kNul + "," + kDevice + "]", std::nullopt},
    LoadCase<KnownDevice>{"nul_in_a_string", R"([{"device_id":"p)" + kNul + R"(1","device_name":"n","trust_key":"k"}])",
        std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class BlockListLoadTable : public ::testing::TestWithParam<LoadCase<BlockedDevice>> {};

// The same all-or-nothing check as the trust table, with blocked_at as the field under test.
TEST_P(BlockListLoadTable, ReadsBlockedAtAsPlainUnsignedInteger) {
  TestFolder dir;
  const auto path = dir / "blocked_devices.json";
  write_bytes(path, GetParam().text);
  BlockList list = load_blocked_devices(path);
  EXPECT_EQ(list.devices, GetParam().expected.value_or(std::vector<BlockedDevice>{}));
  EXPECT_EQ(list.load_failed, !GetParam().expected.has_value());
}

// Builds a one-record file whose blocked_at is the raw JSON text given, so cases vary only that
// number's spelling; no expected value means the file must be refused.
LoadCase<BlockedDevice> blocked_at(const char* name, std::string value, std::optional<std::uint64_t> expected) {
  std::string text = R"([{"device_id":"p1","device_name":"Pixel","blocked_at":)" + value + "}]";
  if (!expected) return {name, text, std::nullopt};
  return {name, text, std::vector{BlockedDevice{"p1", "Pixel", *expected}}};
}

// blocked_at may be missing and then reads as 0, but when given must be plain digits within 64
// bits: -0, 10.0 and 1e2 are refused though each names a whole number, and one past u64 max is
// refused. Positional records take two or three elements.
INSTANTIATE_TEST_SUITE_P(Files, BlockListLoadTable, ::testing::Values(
    LoadCase<BlockedDevice>{"missing_blocked_at", R"([{"device_name":"Pixel","device_id":"p1"}])",
        std::vector{BlockedDevice{"p1", "Pixel", 0}}},
    blocked_at("zero", "0", 0),
    blocked_at("u64_max", "18446744073709551615", 18446744073709551615ull),
    blocked_at("above_u64", "18446744073709551616", std::nullopt),
    blocked_at("negative", "-1", std::nullopt),
    blocked_at("negative_zero", "-0", std::nullopt),
    blocked_at("fraction", "1.5", std::nullopt),
    blocked_at("whole_fraction", "10.0", std::nullopt),
    blocked_at("exponent", "1e2", std::nullopt),
    blocked_at("capital_exponent", "1E2", std::nullopt),
    blocked_at("huge_exponent", "1e400", std::nullopt),
    blocked_at("null", "null", std::nullopt),
    blocked_at("string", "\"5\"", std::nullopt),
    LoadCase<BlockedDevice>{"positional_two_strings", R"([["p1","Pixel"]])", std::vector{BlockedDevice{"p1", "Pixel", 0}}},
    LoadCase<BlockedDevice>{"positional_three", R"([["p1","Pixel",7]])", std::vector{BlockedDevice{"p1", "Pixel", 7}}},
    LoadCase<BlockedDevice>{"positional_one", R"([["p1"]])", std::nullopt},
    LoadCase<BlockedDevice>{"positional_four", R"([["p1","Pixel",7,8]])", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class ManualAppsLoadTable : public ::testing::TestWithParam<LoadCase<ManualApp>> {};

// The same check for manual apps, where the expected records show the defaults: source manual and
// no icon when absent.
TEST_P(ManualAppsLoadTable, AppliesDefaultsAndKeepsSourceAsRead) {
  TestFolder dir;
  const auto path = dir / "manual_apps.json";
  write_bytes(path, GetParam().text);
  ManualAppStore store = load_manual_apps(path);
  EXPECT_EQ(store.apps, GetParam().expected.value_or(std::vector<ManualApp>{}));
  EXPECT_EQ(store.load_failed, !GetParam().expected.has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, ManualAppsLoadTable, ::testing::Values(
    LoadCase<ManualApp>{"required_only", R"([{"app_id":"C:\\a.exe","name":"A"}])",
        std::vector{ManualApp{"C:\\a.exe", "A", "manual", std::nullopt}}},
    LoadCase<ManualApp>{"other_source_kept", R"([{"app_id":"a","name":"A","source":"imported","icon_path":"C:\\i.ico"}])",
        std::vector{ManualApp{"a", "A", "imported", "C:\\i.ico"}}},
    LoadCase<ManualApp>{"null_icon_path", R"([{"app_id":"a","name":"A","icon_path":null}])",
        std::vector{ManualApp{"a", "A", "manual", std::nullopt}}},
    LoadCase<ManualApp>{"positional_two", R"([["url:https://x","X"]])",
        std::vector{ManualApp{"url:https://x", "X", "manual", std::nullopt}}},
    LoadCase<ManualApp>{"positional_four", R"([["a","A","s",null]])", std::vector{ManualApp{"a", "A", "s", std::nullopt}}},
    LoadCase<ManualApp>{"positional_five", R"([["a","A","s",null,1]])", std::nullopt},
    LoadCase<ManualApp>{"null_source", R"([{"app_id":"a","name":"A","source":null}])", std::nullopt},
    LoadCase<ManualApp>{"numeric_icon_path", R"([{"app_id":"a","name":"A","icon_path":5}])", std::nullopt},
    LoadCase<ManualApp>{"missing_name", R"([{"app_id":"a"}])", std::nullopt},
    LoadCase<ManualApp>{"field_twice", R"([{"app_id":"a","name":"A","name":"B"}])", std::nullopt},
    LoadCase<ManualApp>{"icon_path_twice", R"([{"app_id":"a","name":"A","icon_path":null,"icon_path":"i"}])",
        std::nullopt},
    LoadCase<ManualApp>{"unknown_keys_skipped", "[ {\"x\":{\"y\":[1,{\"z\":null}]},\"app_id\":\"a\",\"x\":true,\r\n"
                                                "\t\"name\" : \"A\"} ]",
        std::vector{ManualApp{"a", "A", "manual", std::nullopt}}},
    LoadCase<ManualApp>{"escaped_key_and_value", R"([{"app\u005fid":"C:\\b\u00e9.exe","name":"\"B\""}])",
        std::vector{ManualApp{"C:\\b\u00e9.exe", "\"B\"", "manual", std::nullopt}}},
    LoadCase<ManualApp>{"empty_object", R"([{}])", std::nullopt},
    LoadCase<ManualApp>{"bad_second_element", R"([{"app_id":"a","name":"A"},{"app_id":"b","name":2}])", std::nullopt},
    LoadCase<ManualApp>{"mixed_forms", R"([{"app_id":"a","name":"A"},["b","B"]])",
        std::vector{ManualApp{"a", "A", "manual", std::nullopt}, ManualApp{"b", "B", "manual", std::nullopt}}},
    LoadCase<ManualApp>{"trailing_comma", R"([{"app_id":"a","name":"A"},])", std::nullopt},
    LoadCase<ManualApp>{"text_after", R"([{"app_id":"a","name":"A"}] x)", std::nullopt},
    LoadCase<ManualApp>{"empty_list", " [ ] ", std::vector<ManualApp>{}}),
    [](const auto& info) { return std::string(info.param.name); });

// Read behind the start-up: nobody sees the empty list it starts from, whether they ask at
// once or later, and a file that can't be loaded still says so.
TEST(ManualAppsLoadBehind, WhoeverAsksGetsTheListAsRead) {
  TestFolder dir;
  std::string text = "[";
  // Two thousand records, with a comma before every one but the first, so the read has real work
  // to do while the check below already asks for the list.
  for (int i = 0; i < 2000; ++i) text += std::string(i ? "," : "") + R"({"app_id":"C:\\a)" + std::to_string(i) + R"(.exe","name":"A"})";
  write_bytes(dir / "manual_apps.json", text + "]");
  // An unterminated array, to show a refused file still reports load_failed when read behind.
  write_bytes(dir / "broken.json", "[{");
  struct Case {
    const char* file;
    std::size_t apps;
    bool failed;
  };
  // A large valid file, a refused file, and no file at all, which must not count as failed.
  for (const Case c : {Case{"manual_apps.json", 2000, false}, Case{"broken.json", 0, true}, Case{"none.json", 0, false}}) {
    auto list = make_shared_guarded(ManualAppStore{dir / c.file, {}});
    // The jthread joins when it leaves scope at the end of each pass, so no loader outlives its
    // case.
    std::jthread loader = load_manual_apps_behind(list, dir / c.file);
    {
      // The lock is taken right after the call returns, so these checks pass only if it waits for
      // the read to finish.
      auto store = list->lock();
      EXPECT_EQ(store->apps.size(), c.apps) << c.file;
      EXPECT_EQ(store->load_failed, c.failed) << c.file;
      if (!store->apps.empty()) {
        // The last record in the file is last in the list, so order is kept.
        EXPECT_EQ(store->apps.back().app_id, "C:\\a1999.exe");
      }
    }
  }
}

// One settings case: the file text, or none for no file, and the values and failure flag the load
// must give.
struct SettingsCase {
  const char* name;
  std::optional<std::string> text;  // none: no file
  bool autostart;
  bool auto_listen;
  bool load_failed;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoadTable : public ::testing::TestWithParam<SettingsCase> {};

// Any failure puts both settings back to true; existed follows only whether a file was there, and
// the folder holds only what the test wrote.
TEST_P(SettingsLoadTable, FallsBackToBothTrue) {
  TestFolder dir;
  const auto path = dir / "settings.json";
  if (GetParam().text) write_bytes(path, *GetParam().text);
  SettingsStore store = load_settings(path);
  EXPECT_EQ(store.autostart, GetParam().autostart);
  EXPECT_EQ(store.auto_listen, GetParam().auto_listen);
  EXPECT_EQ(store.existed, GetParam().text.has_value());
  EXPECT_EQ(store.load_failed, GetParam().load_failed);
  EXPECT_EQ(dir.names().size(), GetParam().text ? 1u : 0u);  // loading writes nothing
}

// A key left out keeps its default of true, unknown keys including auto_listen are ignored, and
// [false] sets autostart by position. A null or numeric value, a key given twice, three positional
// values, a byte-order mark, a non-record or a NUL refuse the whole file, so a value already read,
// such as autostart false in null_value, is dropped as well.
INSTANTIATE_TEST_SUITE_P(Files, SettingsLoadTable, ::testing::Values(
    SettingsCase{"no_file", std::nullopt, true, true, false},
    SettingsCase{"both_false", R"({"autostart":false,"autoListen":false})", false, false, false},
    SettingsCase{"autostart_only", R"({"autostart":false})", false, true, false},
    SettingsCase{"empty_object", "{}", true, true, false},
    SettingsCase{"snake_case_key_ignored", R"({"auto_listen":false,"autoListen":false,"x":[]})", true, false, false},
    SettingsCase{"positional", "[false]", false, true, false},
    SettingsCase{"null_value", R"({"autostart":false,"autoListen":null})", true, true, true},
    SettingsCase{"number_value", R"({"autostart":0})", true, true, true},
    SettingsCase{"key_twice", R"({"autostart":false,"autostart":false})", true, true, true},
    SettingsCase{"positional_too_long", "[false,false,false]", true, true, true},
    SettingsCase{"byte_order_mark", "\xEF\xBB\xBF{\"autostart\":false}", true, true, true},
    SettingsCase{"not_a_record", "true", true, true, true},
    SettingsCase{"nul_after_object", R"({"autostart":false})" + kNul + "{", true, true, true},
    SettingsCase{"empty_file", "", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the trust store must refuse and a fragment its single log line must contain.
struct RefusedCase {
  const char* name;
  std::string text;
  std::string reason;  // a part of the logged reason
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedLoad : public ::testing::TestWithParam<RefusedCase> {};

// A refused load logs exactly one line naming the file, a fixed phrase and the reason in
// parentheses.
TEST_P(RefusedLoad, IsLoggedOnceWithTheFileAndTheReason) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  write_bytes(path, GetParam().text);
  LogLines log;
  ASSERT_TRUE(load_known_devices(path).load_failed);
  ASSERT_EQ(log.lines().size(), 1u);
  // The path is taken as UTF-8 bytes and copied into a plain string so it can be searched for in
  // the logged line.
  const std::u8string name = path.u8string();
  EXPECT_NE(log.lines()[0].find(std::string(name.begin(), name.end()) + " could not be loaded ("), std::string::npos)
      << log.lines()[0];
  EXPECT_NE(log.lines()[0].find(GetParam().reason), std::string::npos) << log.lines()[0];
}

// Offsets count from zero, so the NUL after [] is at 2, while entries count from one, so the bad
// [1] after kDevice is entry 2; the nesting case has 301 levels in all.
INSTANTIATE_TEST_SUITE_P(Files, RefusedLoad, ::testing::Values(
    RefusedCase{"not_json", "[{", "parse error"},
    RefusedCase{"not_utf8", "[\"\xFF\"]", "it is not valid UTF-8"},
    RefusedCase{"byte_order_mark", "\xEF\xBB\xBF[]", "it starts with a byte-order mark"},
    RefusedCase{"nul", "[]" + kNul + "x", "it holds a NUL byte at offset 2"},
    RefusedCase{"not_an_array", kDevice, "it is not a JSON array"},
    RefusedCase{"bad_second_entry", "[" + kDevice + ",[1]]", "entry 2 is not a valid record"},
    RefusedCase{"field_twice", R"([{"device_id":"a","device_id":"b","device_name":"n","trust_key":"k"}])",
        "the field \"device_id\" is given twice in one record"},
    RefusedCase{"too_deep", "[" + std::string(300, '[') + std::string(300, ']') + "]", "nesting deeper than 256 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory where the file should be is a read failure logged with the read error; a settings
// file with a null value is logged with the key at fault.
TEST(RefusedLoad, UnreadableFileAndSettingsAreLoggedMissingAndLoadableFilesAreNot) {
  TestFolder dir;
  LogLines log;
  std::filesystem::create_directory(dir / "blocked_devices.json");  // present, but not a file
  EXPECT_TRUE(load_blocked_devices(dir / "blocked_devices.json").load_failed);
  write_bytes(dir / "settings.json", R"({"autostart":false,"autoListen":null})");
  EXPECT_TRUE(load_settings(dir / "settings.json").load_failed);
  // The two lines come in the order of the loads.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[0].find("blocked_devices.json could not be loaded (Could not read file: "), std::string::npos)
      << log.lines()[0];
  EXPECT_NE(log.lines()[1].find("settings.json could not be loaded (autoListen is not true or false)"),
            std::string::npos)
      << log.lines()[1];

  // A valid file and a missing one load without failure and add no line, so the count stays at
  // two.
  write_bytes(dir / "manual_apps.json", "[]");
  EXPECT_FALSE(load_manual_apps(dir / "manual_apps.json").load_failed);
  EXPECT_FALSE(load_known_devices(dir / "known_devices.json").load_failed);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(StoreDocumentRead, ReadsEveryTextAsTheLibraryReadsIt) {
  // Files as the agent writes them are read by a quick reader of our own, the rest by the
  // library's: either way the document must be the one a parse gives, in the same order.
  const std::string values[] = {
      R"({"a":1,"b":-2,"c":123456789012345678,"d":1234567890123456789,"e":18446744073709551615})",
      R"({"f":1.5,"g":-0.0,"h":1e2,"i":0,"j":-0})", R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
      "{\"s\":\"caf\xC3\xA9 \xE2\x98\x83\"}", R"({"z":null,"t":true,"f":false,"o":{},"a":[]})",
      R"({"x":1,"x":2,"y":{"k":[1],"k":{"m":3}}})", std::string(70, '[') + std::string(70, ']'),
      R"({"b":2,"a":1})", R"( { "sp" : [ 1 , { } ] } )",
  };
  // The read is given one field name, which none of the values use, so the check covers only the
  // parsed document.
  const std::string_view fields[] = {"device_id"};
  for (const std::string& value : values) {
    // Each value appears twice in one array, giving the shape of a store file with two equal
    // elements.
    const std::string text = "[" + value + "," + value + "]";
    SCOPED_TRACE(text);
    TestFolder dir;
    // Written in binary so the bytes on disk are exactly the text, with no newline translation.
    std::ofstream(dir / "store.json", std::ios::binary) << text;
    const StoreDocument document = read_store_document(dir / "store.json", fields, 1);
    ASSERT_TRUE(document.value.has_value());
    // ordered_json keeps keys in the order written, so comparing dumps checks values, number
    // forms, escapes, repeated keys and key order together against the library's own parse.
    EXPECT_EQ(document.value->dump(), nlohmann::ordered_json::parse(text).dump());
  }
}

}  // namespace
}  // namespace quorvane
