/*
 * Drives dispatch_command, which turns one command name, id and payload into a whole reply frame,
 * against a FakeSystemOps that records each call and returns preset results. The fixture's run
 * helper sends every command as from a paired session and checks that the frame is canonical.
 * payload_of also checks that the id and message are echoed before it hands back the payload. The
 * list_apps tests cover paging arithmetic, query matching and the AppSearch state shared across
 * one phone's queries. The rest cover icons, system actions, launching, unknown names and the
 * refusal of every command before pairing.
 */
#include "core/protocol/dispatch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/protocol/envelope.hpp"
#include "core/fake_system_ops.hpp"
#include "core/frame_checks.hpp"
#include "core/protocol/text_frame.hpp"
#include "system/app_search.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::FakeSystemOps;
using testing::is_canonical_frame;

// Each test gets a fresh fake, so recorded calls and preset results never leak between tests.
class Dispatch : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSystemOps> fake = std::make_shared<FakeSystemOps>();

  // The whole reply frame to one command on a paired session.
  std::string run(std::string_view message, const json& payload, std::string_view id = "r1") {
    // The true argument marks the session as paired, so every command here is allowed to reach the
    // fake.
    const std::string frame = dispatch_command(fake, true, message, id, payload);
    EXPECT_TRUE(is_canonical_frame(frame));
    return frame;
  }
  // Parses the reply and fails the test unless it echoes the fixed id r1 and the message name,
  // then returns only the payload.
  json payload_of(std::string_view message, const json& payload) {
    const json frame = json::parse(run(message, payload));
    EXPECT_EQ(frame["id"], "r1");
    EXPECT_EQ(frame["message"], message);
    return frame["payload"];
  }

  void use_numbered_catalog(int count) {
    fake->apps.clear();
    for (int i = 0; i < count; ++i) {
      std::string n = std::to_string(i);
      // Single digits get a leading zero, so item 5 is "App 05" with id C:\Apps\app05.exe, and
      // names stay distinct and easy to match in failures.
      if (n.size() < 2) n.insert(0, 1, '0');
      fake->apps.push_back({"App " + n, "C:\\Apps\\app" + n + ".exe"});
    }
  }
};

TEST_F(Dispatch, ListAppsPagesTheCatalog) {
  use_numbered_catalog(45);
  // 2^63 − 1, the ceiling to which limit and offset are clamped, as the 1e30 case shows.
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  struct Case {
    json payload;
    std::size_t first;  // catalog index of the first item
    std::size_t count;
    bool has_more;
    std::uint64_t limit;
    std::uint64_t offset;
  };
  // Traced on 45 apps. Offset 40 with the default limit 20 gives items 40 to 44 and hasMore false,
  // since 60 is not below 45. Offset 24 with limit 20 ends at 44, below 45, so hasMore is true,
  // while offset 25 ends at exactly 45 and hasMore is false. A string limit or a negative offset
  // falls back to 20 and 0. Fractions are cut toward zero, so 5.9 gives 5 and 2.5 gives 2. An
  // array payload reads as no payload.
  const Case cases[] = {
      {json(), 0, 20, true, 20, 0},  // no payload at all: the defaults
      {json::object(), 0, 20, true, 20, 0},
      {{{"offset", 40}}, 40, 5, false, 20, 40},
      {{{"offset", 100}}, 0, 0, false, 20, 100},
      {{{"offset", 25}, {"limit", 20}}, 25, 20, false, 20, 25},
      {{{"offset", 24}, {"limit", 20}}, 24, 20, true, 20, 24},
      {{{"limit", 0}}, 0, 0, true, 0, 0},
      {{{"limit", 0}, {"offset", 44}}, 0, 0, true, 0, 44},
      {{{"limit", 0}, {"offset", 45}}, 0, 0, false, 0, 45},
      {{{"limit", kMax}, {"offset", 5}}, 5, 40, false, kMax, 5},
      {{{"limit", kMax}, {"offset", kMax}}, 0, 0, false, kMax, kMax},
      {{{"limit", "5"}, {"offset", -1}}, 0, 20, true, 20, 0},
      {{{"offset", 5.9}, {"limit", 2.5}}, 5, 2, true, 2, 5},
      {{{"offset", -0.5}, {"limit", 1e30}}, 0, 45, false, kMax, 0},
      {json::array({1, 2}), 0, 20, true, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const json reply = payload_of("list_apps", c.payload);
    // ASSERT ends the case on a wrong count before the checks below index into items that may not
    // exist.
    ASSERT_EQ(reply["items"].size(), c.count);
    // Only the first and last item are compared with the catalog slice starting at first, which
    // pins both ends of the page.
    if (c.count > 0) {
      EXPECT_EQ(reply["items"][0]["appId"], fake->apps[c.first].app_id);
      EXPECT_EQ(reply["items"][c.count - 1]["name"], fake->apps[c.first + c.count - 1].name);
    }
    EXPECT_EQ(reply["hasMore"], c.has_more);
    EXPECT_EQ(reply["limit"], c.limit);
    EXPECT_EQ(reply["offset"], c.offset);
    // With no query the total is always the whole catalog, whatever the page.
    EXPECT_EQ(reply["total"], 45);
  }
}

// The expected text shows the reply layout: top-level and item keys in sorted order, the embedded
// quotes escaped, and only the second app returned by offset 1 and limit 1.
TEST_F(Dispatch, ListAppsReplyIsWrittenExactly) {
  fake->apps = {{"Notepad", "C:\\Windows\\notepad.exe"}, {"Site \"one\"", "url:https://example.org/"}};
  EXPECT_EQ(run("list_apps", {{"limit", 1}, {"offset", 1}}),
            R"({"id":"r1","message":"list_apps","payload":{"hasMore":false,"items":[{"appId":"url:https://example.org/","name":"Site \"one\""}],"limit":1,"offset":1,"total":2},"protocolVersion":1,"type":"ack"})");
}

// A query is trimmed, lower-cased and matched as a substring of the name anywhere, so "studio c"
// matches across the space in "Visual Studio Code". Matches keep catalog order.
TEST_F(Dispatch, ListAppsQueryMatchesTrimmedLowerCasedNameAnywhere) {
  fake->apps = {{"Code", "a"},          {"Visual Studio Code", "b"}, {"Codeine Player", "c"},
                {"Firefox", "code.exe"}, {"Notepad", "d"},            {"My CODEX", "e"}};
  struct Case {
    json query;
    std::vector<std::string> names;
  };
  // A blank, empty or non-string query lists every app. "Firefox" never matches "code" even though
  // its id is code.exe.
  const Case cases[] = {
      {"  CoDe \t", {"Code", "Visual Studio Code", "Codeine Player", "My CODEX"}},
      {"studio c", {"Visual Studio Code"}},
      {"   ", {"Code", "Visual Studio Code", "Codeine Player", "Firefox", "Notepad", "My CODEX"}},
      {"", {"Code", "Visual Studio Code", "Codeine Player", "Firefox", "Notepad", "My CODEX"}},
      {42, {"Code", "Visual Studio Code", "Codeine Player", "Firefox", "Notepad", "My CODEX"}},
      {".exe", {}},  // the id is never searched
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.dump());
    const json reply = payload_of("list_apps", {{"query", c.query}});
    std::vector<std::string> names;
    for (const auto& item : reply["items"]) names.push_back(item["name"]);
    EXPECT_EQ(names, c.names);
    // total counts the matches, not the catalog.
    EXPECT_EQ(reply["total"], c.names.size());
  }
}

TEST_F(Dispatch, ListAppsQueryFoldsNonAsciiLetters) {
  fake->apps = {{"\u00c9diteur", "a"}, {"\u0130stanbul Maps", "b"}, {"Editor", "c"}};
  // "éDIT" folds to match "Éditeur" but not "Editor", so case is folded while accents are kept.
  EXPECT_EQ(payload_of("list_apps", {{"query", "\u00e9DIT"}})["total"], 1);
  EXPECT_EQ(payload_of("list_apps", {{"query", "\u00c9dit"}})["items"][0]["appId"], "a");
  // U+3000 (ideographic space) is White_Space and trimmed; U+0130 lower-cases to "i̇".
  EXPECT_EQ(payload_of("list_apps", {{"query", "\u3000i\u0307stanbul\u3000"}})["items"][0]["appId"], "b");
}

// One phone's searches in a row, paged, against the whole-catalog filter: the reply frames
// byte for byte, whatever the phone asked before.
TEST_F(Dispatch, OnePhonesSearchesPageAsTheCatalogFilterDoes) {
  // 300 names built from two of nine words plus the index, for example item 10 is "Notes Notes
  // 10", so many names share prefixes with the queries below.
  const char* const words[] = {"Studio", "Notes", "\u00c9diteur", "Code", "Player", "Visual", "Zed", "pro", "c++"};
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    fake->apps.push_back({std::string(words[i % 9]) + " " + words[(i / 9) % 9] + " " + n, "C:\\Apps\\" + n + ".exe"});
  }
  // One catalog snapshot and one AppSearch serve every ask in turn, so whatever the search keeps
  // from an earlier query must not change a later reply.
  const auto catalog = fake->app_catalog();
  AppSearch search;
  struct Ask {
    json query;
    std::uint64_t offset;
    std::uint64_t limit;
  };
  // The asks grow like typing, "s", "st", "stu", then jump to unrelated queries, pages past the
  // end, a zero limit and a non-string query.
  const Ask asks[] = {
      {"s", 0, 20},          {"st", 0, 20},     {"stu", 0, 20},     {"stu", 20, 20},  {"studio", 5, 3},
      {"studio ", 0, 20},    {"studio n", 0, 20}, {"STUDIO No", 1, 2}, {"  ", 290, 20},   {"\u00e9d", 0, 20},
      {"\u00e9diteur z", 0, 100}, {"o", 150, 1000}, {"c+", 0, 5},     {"c++ c", 0, 5},  {"zzz", 0, 20},
      {"pro 1", 3, 4},       {"pro 12", 0, 20}, {"pro", 0, 0},      {"1", 1, 1},      {42, 0, 2}};
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.query.dump() + " from " + std::to_string(ask.offset));
    const ListAppsRequest request = read_list_apps({{"query", ask.query}, {"offset", ask.offset}, {"limit", ask.limit}});
    // The expected list comes from the plain whole-catalog filter, or is the whole catalog when
    // the read query is empty.
    const std::vector<AppEntry> matches =
        request.query.empty() ? fake->apps : filter_apps_by_query(fake->apps, request.query);
    // Both page ends are clamped to the match count. For the blank query at offset 290 with limit
    // 20 over 300 apps this gives items 290 to 299 and hasMore false, since 310 is not below 300.
    const std::size_t first = std::min<std::size_t>(ask.offset, matches.size());
    const std::size_t stop = std::min<std::size_t>(ask.offset + ask.limit, matches.size());
    const json expected = {{"hasMore", ask.offset + ask.limit < matches.size()},
                           {"items", app_items_json(std::span(matches).subspan(first, stop - first))},
                           {"limit", ask.limit},
                           {"offset", ask.offset},
                           {"total", matches.size()}};
    // Compared as whole frames, so item order, key order and number forms must match byte for
    // byte.
    EXPECT_EQ(list_apps_frame(catalog, search, "r1", "list_apps", request),
              build_frame(EnvelopeType::Ack, "r1", "list_apps", expected));
  }
}

TEST_F(Dispatch, OnlyAShortSearchIsQuick) {
  // Every name holds "ab" and "bc", a few "abc": a search for "abc" reads each name, one
  // that extends it reads only those few.
  for (int i = 0; i < 6000; ++i) fake->apps.push_back({i % 1000 ? "ab bc" : "abc", std::to_string(i)});
  const auto catalog = fake->app_catalog();
  AppSearch search;
  // Each check reads a fresh request but shares the one search object, so earlier frames can
  // change the answer.
  const auto quick = [&](const char* query) { return list_apps_is_quick(catalog, search, read_list_apps({{"query", query}})); };
  EXPECT_TRUE(quick(""));
  EXPECT_TRUE(quick("a")) << "the index answers";
  EXPECT_TRUE(quick("bc"));
  // "abc" has not been searched yet, so answering it would mean reading every name.
  EXPECT_FALSE(quick("abc"));
  // Answering "abc" once leaves its result in search, which is why the same query then counts as
  // quick.
  list_apps_frame(catalog, search, "r1", "list_apps", read_list_apps({{"query", "abc"}}));
  EXPECT_TRUE(quick("abc")) << "the same query again";
  EXPECT_TRUE(quick("abc "));
  // "b bc" does not extend a query already answered, so it is still not quick.
  EXPECT_FALSE(quick("b bc"));
}

// Icon bytes come back base64-encoded. The appId is passed on unchanged, spaces included, and an
// app with no icon gives a null icon rather than an error.
TEST_F(Dispatch, GetAppIconAnswersBase64OrNull) {
  fake->icons["C:\\A\\a.exe"] = {0x89, 'P', 'N', 'G', 0xff};
  EXPECT_EQ(run("get_app_icon", {{"appId", "C:\\A\\a.exe"}}),
            R"({"id":"r1","message":"get_app_icon","payload":{"appId":"C:\\A\\a.exe","iconPngBase64":"iVBOR/8="},"protocolVersion":1,"type":"ack"})");
  EXPECT_EQ(run("get_app_icon", {{"appId", " missing "}}),
            R"({"id":"r1","message":"get_app_icon","payload":{"appId":" missing ","iconPngBase64":null},"protocolVersion":1,"type":"ack"})");
  EXPECT_EQ(fake->icon_requests, (std::vector<std::string>{"C:\\A\\a.exe", " missing "}));

  // An empty, absent or non-string appId, or a null payload, gives an invalidPayload error before
  // the fake is asked.
  for (const json& payload : {json{{"appId", ""}}, json::object(), json{{"appId", 5}}, json(nullptr)}) {
    EXPECT_EQ(run("get_app_icon", payload),
              R"({"id":"r1","message":"get_app_icon","payload":{"code":"invalidPayload","reason":"get_app_icon requires a non-empty appId."},"protocolVersion":1,"type":"error"})");
  }
  // Still the two requests above: none of the refused payloads reached the fake.
  EXPECT_EQ(fake->icon_requests.size(), 2U);
}

TEST_F(Dispatch, SystemActionNamesReachTheirOperation) {
  // Listed in the order of the SystemAction values, so index i is cast to the expected action. The
  // first six are media and volume keys and the last five are power actions.
  const char* names[] = {"media_previous", "media_play_pause", "media_next", "volume_up", "volume_down", "volume_mute",
                         "shutdown",       "restart",          "logoff",     "sleep",     "lock"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto action = static_cast<SystemAction>(i);
    EXPECT_EQ(parse_system_action(names[i]), action);
    EXPECT_EQ(payload_of("system_action", {{"action", names[i]}}), json({{"action", names[i]}, {"ok", true}}));
  }
  // The six media and volume names go to the media-key path and the five others to the power path,
  // in order.
  EXPECT_EQ(fake->media_keys.size(), 6U);
  EXPECT_EQ(fake->power_actions, (std::vector<SystemAction>{SystemAction::Shutdown, SystemAction::Restart,
                                                            SystemAction::Logoff, SystemAction::Sleep, SystemAction::Lock}));
}

TEST_F(Dispatch, SystemActionRefusesOtherNamesAndReportsFailures) {
  // Action names match only exactly: case, a leading space, a partial name or an extra letter is
  // refused. A missing or non-string action is reported as the empty name.
  for (const auto& [payload, reason] : std::vector<std::pair<json, std::string>>{
           {{{"action", "Volume_up"}}, "Unknown system action: 'Volume_up'."},
           {{{"action", " volume_up"}}, "Unknown system action: ' volume_up'."},
           {{{"action", "volume"}}, "Unknown system action: 'volume'."},
           {{{"action", "lock\u00e9"}}, "Unknown system action: 'lock\u00e9'."},
           {json::object(), "Unknown system action: ''."},
           {{{"action", 3}}, "Unknown system action: ''."},
       }) {
    const json reply = payload_of("system_action", payload);
    EXPECT_EQ(reply, json({{"code", "invalidPayload"}, {"reason", reason}}));
  }
  // A refused name never reaches either system path.
  EXPECT_TRUE(fake->media_keys.empty());
  EXPECT_TRUE(fake->power_actions.empty());

  // A failure reported by either operation becomes a commandFailed reply carrying the operation's
  // text unchanged.
  fake->media_result = Error{"Failed to send the key (input was blocked)."};
  fake->power_result = Error{"LockWorkStation failed: Access is denied. (0x80070005)"};
  EXPECT_EQ(payload_of("system_action", {{"action", "media_next"}}),
            json({{"code", "commandFailed"}, {"reason", "Failed to send the key (input was blocked)."}}));
  EXPECT_EQ(payload_of("system_action", {{"action", "lock"}}),
            json({{"code", "commandFailed"}, {"reason", "LockWorkStation failed: Access is denied. (0x80070005)"}}));
}

TEST_F(Dispatch, LaunchOrFocusPassesTheTargetUnchanged) {
  // A true result means an existing window was focused and reads as "focused". False reads as
  // "launched", and an Error becomes commandFailed.
  fake->launch_result = true;
  EXPECT_EQ(run("launch_or_focus", {{"target", "  C:\\Tools\\app.EXE "}}),
            R"({"id":"r1","message":"launch_or_focus","payload":{"action":"focused","ok":true,"target":"  C:\\Tools\\app.EXE "},"protocolVersion":1,"type":"ack"})");
  fake->launch_result = false;
  EXPECT_EQ(payload_of("launch_or_focus", {{"target", "url:https://example.org"}}),
            json({{"action", "launched"}, {"ok", true}, {"target", "url:https://example.org"}}));
  fake->launch_result = Error{"Empty target."};
  EXPECT_EQ(payload_of("launch_or_focus", json::object()), json({{"code", "commandFailed"}, {"reason", "Empty target."}}));
  // Targets reach the fake verbatim, spaces and case kept, and a missing target is passed on as
  // the empty string.
  EXPECT_EQ(fake->launched, (std::vector<std::string>{"  C:\\Tools\\app.EXE ", "url:https://example.org", ""}));
}

TEST_F(Dispatch, UnknownNamesAreEchoed) {
  // A name with no handler is answered with an ack echoing it, whatever the payload, here an
  // array.
  EXPECT_EQ(run("ping", json::array(), "p"),
            R"({"id":"p","message":"ping","payload":{"echo":"ping","ok":true},"protocolVersion":1,"type":"ack"})");
}

TEST_F(Dispatch, NothingReachesTheSystemBeforePairing) {
  fake->apps = {{"A", "a"}};
  // Before pairing every name, known, unknown or empty, gets an unauthorized error that still
  // echoes the message, and the fake records nothing.
  for (const char* message : {"list_apps", "get_app_icon", "system_action", "launch_or_focus", "fail_test", "x", ""}) {
    const json frame = json::parse(dispatch_command(fake, false, message, "u", {{"appId", "a"}, {"action", "lock"}}));
    EXPECT_EQ(frame["payload"]["code"], "unauthorized") << message;
    EXPECT_EQ(frame["message"], message);
  }
  EXPECT_TRUE(fake->launched.empty());
  EXPECT_TRUE(fake->icon_requests.empty());
  EXPECT_TRUE(fake->power_actions.empty());
}

TEST(AppItemsJson, KeepsOrderAndSortsKeys) {
  const std::vector<AppEntry> apps = {{"Zed", "z"}, {"Alpha", "a"}};
  // Items keep the input order, Zed before Alpha, while the keys inside each item are sorted.
  EXPECT_EQ(app_items_json(apps).dump(), R"([{"appId":"z","name":"Zed"},{"appId":"a","name":"Alpha"}])");
  EXPECT_EQ(app_items_json({}).dump(), "[]");
}

}  // namespace
}  // namespace quorvane
