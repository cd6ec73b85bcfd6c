/*
 * Checks how reply, error, event and handshake frames are written: sorted keys, protocolVersion 1,
 * escaping exactly as nlohmann::json dumps text, and invalid UTF-8 replaced rather than refused.
 * append_frame_string, the hand-written string writer used for fixed-shape replies, is compared
 * byte for byte with dump_frame_json across a wide range of texts and byte triples. Ids of every
 * kind are shown to come from one counter that concurrent callers never share. payload_u64 is
 * shown to read only non-negative numbers, cut fractions toward zero and clamp at 2^63 − 1.
 */
#include "core/protocol/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/frame_checks.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::id_number;
using testing::is_canonical_frame;
using testing::next_id_number;

TEST(Envelope, ErrorFrameIsWrittenExactly) {
  EXPECT_EQ(error_frame("agt-err-0", "unknown", ErrorCode::InvalidPayload, "Top-level JSON is not an object."),
            R"({"id":"agt-err-0","message":"unknown","payload":{"code":"invalidPayload","reason":"Top-level JSON is not an object."},"protocolVersion":1,"type":"error"})");
}

TEST(Envelope, HandshakeAckIsWrittenExactly) {
  // The handshake ack carries the agent's device name, the status name and version fields, here
  // all 1.
  EXPECT_EQ(handshake_ack("h-1", "DESK-PC", HandshakeStatus::AwaitingApproval),
            R"({"id":"h-1","message":"handshake","payload":{"agentMinVersion":1,"agentVersion":1,"deviceName":"DESK-PC","status":"awaitingApproval"},"protocolVersion":1,"type":"ack"})");
  EXPECT_EQ(handshake_status_name(HandshakeStatus::Trusted), "trusted");
  EXPECT_EQ(handshake_status_name(HandshakeStatus::Revoked), "revoked");
  EXPECT_EQ(handshake_status_name(HandshakeStatus::Blocked), "blocked");
}

TEST(Envelope, NestedKeysAreSortedAndTextIsEscapedOnlyWhereJsonRequires) {
  // Nested object keys are sorted at every level, while the objects inside the array keep their
  // position.
  json payload = {{"zeta", 1}, {"Alpha", {{"b", true}, {"a", nullptr}}}, {"items", json::array({{{"y", 1}, {"x", 2}}})}};
  const std::string frame =
      build_frame(EnvelopeType::Ack, "i", "m\u00e9\u4e2d\"\\\n\x01\x7f/", payload);
  EXPECT_EQ(frame,
            "{\"id\":\"i\",\"message\":\"m\u00e9\u4e2d\\\"\\\\\\n\\u0001\x7f/\",\"payload\":{\"Alpha\":{\"a\":null,\"b\":true},"
            "\"items\":[{\"x\":2,\"y\":1}],\"zeta\":1},\"protocolVersion\":1,\"type\":\"ack\"}");
  EXPECT_TRUE(is_canonical_frame(frame));
}

TEST(Envelope, InvalidUtf8IsReplacedSoTheFrameIsStillSent) {
  // An operation's error text may carry bytes from the system that are not UTF-8.
  const std::string frame = error_frame("a", "launch_or_focus", ErrorCode::CommandFailed, "bad \xff\xfe byte \xc3");
  EXPECT_TRUE(is_canonical_frame(frame));
  // Each bad byte becomes one U+FFFD: \xff, \xfe and the unfinished \xc3 at the end give three.
  EXPECT_EQ(json::parse(frame)["payload"]["reason"], "bad \ufffd\ufffd byte \ufffd");
}

TEST(Envelope, StringsAreWrittenAsTheJsonLibraryWritesThem) {
  // Replies of a fixed shape are written without a document; every text in them must come
  // out byte for byte as the library would have written it.
  const std::string texts[] = {"",
                               "plain ascii",
                               "caf\u00e9 \u4e2d \U0001F600",
                               "quote \" backslash \\ slash /",
                               std::string("nul \0 and \x01\x1f controls", 22),
                               "\b\f\n\r\t",
                               "del \x7f stays",
                               "lone \xff byte",
                               "cut \xe4\xb8",
                               "overlong \xc0\xaf",
                               "surrogate \xed\xa0\x80",
                               "above U+10FFFF \xf4\x90\x80\x80",
                               "mixed \xc3\xa9\\\xff\n\xe2\x82\xac",
                               "C:\\Program Files\\App\\app.exe",
                               "\\\\server\\share\\\"quoted\"\\",
                               "line \u2028 and paragraph \u2029 separators",
                               "emoji \U0001F469\u200D\U0001F4BB and flag \U0001F1EB\U0001F1F7",
                               "cut emoji \xf0\x9f\x98",
                               "cut before ascii \xe2\x82" "A",
                               "overlong three \xe0\x80\xaf",
                               "bad second \xf0\x80\x80\x80",
                               "continuation alone \x80\xbf",
                               "leads \xc2\xe2\xf0\xf5\xfe",
                               std::string(510, 'x') + "\xe2\x82\xac\xff\\\x01" + std::string(600, '\xe9')};
  for (const std::string& text : texts) {
    std::string written;
    append_frame_string(written, text);
    // On failure the text is printed with bad bytes replaced, so the message itself stays
    // readable.
    EXPECT_EQ(written, dump_frame_json(json(text))) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  }
  // Every control character and every pair and triple of bytes from the edges of the UTF-8
  // ranges, inside some text.
  const unsigned char edges[] = {0x00, 0x01, 0x08, 0x09, 0x0a, 0x0c, 0x0d, 0x1f, 0x20, 0x22, 0x2f, 0x5c,
                                 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0,
                                 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  for (unsigned char a : edges) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        // At every position within a word of eight bytes, and in texts longer than one.
        const std::size_t lead = (a + b + c) % 9;
        const std::string text = std::string(lead, 'a') + static_cast<char>(a) + static_cast<char>(b) +
                                 static_cast<char>(c) + "z0123456789";
        std::string written;
        append_frame_string(written, text);
        // ASSERT stops at the first mismatching triple instead of flooding the log with thousands
        // of failures.
        ASSERT_EQ(written, dump_frame_json(json(text))) << int(a) << ' ' << int(b) << ' ' << int(c);
      }
    }
  }
}

TEST(Envelope, FramesFromTextAndFromADocumentAreTheSame) {
  const json payload = {{"b", "two \xff"}, {"a", {1, 2.5, nullptr}}};
  // A payload dumped ahead of time, here holding an invalid byte, gives the same frame as one
  // passed as a document.
  EXPECT_EQ(build_frame_text(EnvelopeType::Event, "agt-evt-7", "now\tplaying", dump_frame_json(payload)),
            build_frame(EnvelopeType::Event, "agt-evt-7", "now\tplaying", payload));
  EXPECT_EQ(build_frame_text(EnvelopeType::Ack, "i", "m", "{}"),
            R"({"id":"i","message":"m","payload":{},"protocolVersion":1,"type":"ack"})");
}

TEST(Envelope, IdsShareOneCounterAcrossKinds) {
  const std::string event = event_frame("open_windows", json::object());
  const auto event_id = json::parse(event)["id"].get<std::string>();
  ASSERT_TRUE(event_id.starts_with("agt-evt-")) << event_id;
  EXPECT_TRUE(is_canonical_frame(event));
  EXPECT_EQ(json::parse(event)["type"], "event");

  // The event took number n. The request, server and error ids then take n+1, n+2 and n+3 from the
  // same counter, each with the prefix of its own kind.
  const std::uint64_t n = id_number(event_id);
  EXPECT_EQ(next_message_id(kIdKindRequest), "agt-req-" + std::to_string(n + 1));
  EXPECT_EQ(next_message_id(kIdKindServer), "agt-srv-" + std::to_string(n + 2));
  EXPECT_EQ(next_message_id(kIdKindError), "agt-err-" + std::to_string(n + 3));
  EXPECT_EQ(next_id_number(), n + 5);
}

TEST(Envelope, ConcurrentCallersNeverShareAnId) {
  // 8 threads drawing 2000 ids each, alternately as events and server ids, must give 16 000
  // distinct numbers.
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(next_message_id(t % 2 ? kIdKindEvent : kIdKindServer));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> numbers;
  for (const auto& list : ids)
    for (const auto& id : list) numbers.insert(id_number(id));
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(PayloadU64, ReadsOnlyNonNegativeNumbersAndNeverOverflows) {
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  struct Case {
    const char* json_text;
    std::optional<std::uint64_t> expected;
  };
  // Traced: 5.9 gives 5, -0.5 and -0.9999 give 0, while -1.0 is refused. Integer and double values
  // above 2^63 − 1 are clamped to it, and strings, booleans, null, arrays and objects are refused.
  const Case cases[] = {
      {"0", 0},
      {"5", 5},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},  // read as a double above 2^63
      {"-1", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"5.9", 5},
      {"-0.5", 0},
      {"-0.0", 0},
      {"-0.9999", 0},
      {"-1.0", std::nullopt},
      {"-1e300", std::nullopt},
      {"1e30", kMax},
      {"9223372036854775808.0", kMax},
      {"9.2233720368547748e18", 9223372036854774784ULL},  // the largest double below 2^63
      {"1e2", 100},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    const json value = json::parse(c.json_text);
    EXPECT_EQ(payload_u64(&value), c.expected) << c.json_text;
  }
  // A missing value, passed as a null pointer, reads as absent.
  EXPECT_EQ(payload_u64(nullptr), std::nullopt);
}

TEST(PayloadU64, ValuesThatJsonTextCannotHoldAreStillSafe) {
  // These are values only a document built in code can hold: NaN and −∞ are refused, +∞ clamps
  // like 1e30, and a signed positive integer reads as its value.
  const json nan = std::numeric_limits<double>::quiet_NaN();
  const json inf = std::numeric_limits<double>::infinity();
  const json minus_inf = -std::numeric_limits<double>::infinity();
  const json signed_positive = std::int64_t{42};
  EXPECT_EQ(payload_u64(&nan), std::nullopt);
  EXPECT_EQ(payload_u64(&inf), 9223372036854775807ULL);
  EXPECT_EQ(payload_u64(&minus_inf), std::nullopt);
  EXPECT_EQ(payload_u64(&signed_positive), 42U);
}

}  // namespace
}  // namespace quorvane
