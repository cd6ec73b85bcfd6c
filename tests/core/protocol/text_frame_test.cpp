/*
 * Tests handle_text_frame, which reads one incoming text and returns a Reply to send, an Ignore,
 * or a Handshake handed to the session with its id and payload. Commands other than the handshake
 * are answered through dispatch, and unreadable text is answered with an agent-made error id
 * rather than thrown. A frame with a missing, empty or non-string id gets an agent-made server id.
 * read_text_frame, the quick reader of common frames, is checked against a full nlohmann::json
 * parse over texts on both sides of the grammar's rules. The tests also pin down the nesting limit
 * and what happens with duplicate keys and with envelope keys of another type.
 */
#include "core/protocol/text_frame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/fake_system_ops.hpp"
#include "core/frame_checks.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using testing::FakeSystemOps;
using testing::is_canonical_frame;
using testing::next_id_number;

// "{N}" in an expected frame stands for the number of the next agent-made id.
std::string with_next_id(std::string expected, std::uint64_t n) {
  // Only the first "{N}" is replaced, since each expected frame holds at most one agent-made id.
  const auto at = expected.find("{N}");
  if (at != std::string::npos) expected.replace(at, 3, std::to_string(n));
  return expected;
}

class HandleTextFrame : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSystemOps> fake = std::make_shared<FakeSystemOps>();
  // The same fake seen through the SystemOps interface that handle_text_frame takes, while fake
  // keeps access to what it recorded.
  std::shared_ptr<SystemOps> system = fake;

  std::string reply(std::string_view text, bool paired = true) {
    TextFrameOutcome outcome = handle_text_frame(system, paired, text);
    auto* r = std::get_if<text_frame::Reply>(&outcome);
    // A missing reply fails the test and returns an empty string, so the caller's comparison fails
    // too instead of reading a null pointer.
    if (r == nullptr) {
      ADD_FAILURE() << "no reply to " << text;
      return {};
    }
    EXPECT_TRUE(is_canonical_frame(r->text));
    return r->text;
  }

  json reply_json(std::string_view text, bool paired = true) { return json::parse(reply(text, paired)); }
};

TEST_F(HandleTextFrame, AnswersFramesExactly) {
  struct Case {
    const char* name;
    bool paired;
    std::string input;
    std::string expected;
  };
  // Traced rules: a top-level value that is not an object gets an agt-err id and the message
  // "unknown". A missing, empty or numeric id gets an agt-srv id. A non-string message reads as
  // empty and is echoed as such. With duplicate keys the last value counts. Before pairing even an
  // unknown name is refused as unauthorized. A null list_apps payload gives the default page of 20
  // from offset 0.
  const Case cases[] = {
      {"array", true, "[]",
       R"({"id":"agt-err-{N}","message":"unknown","payload":{"code":"invalidPayload","reason":"Top-level JSON is not an object."},"protocolVersion":1,"type":"error"})"},
      {"number", false, " 42 ",
       R"({"id":"agt-err-{N}","message":"unknown","payload":{"code":"invalidPayload","reason":"Top-level JSON is not an object."},"protocolVersion":1,"type":"error"})"},
      {"string", true, R"("command")",
       R"({"id":"agt-err-{N}","message":"unknown","payload":{"code":"invalidPayload","reason":"Top-level JSON is not an object."},"protocolVersion":1,"type":"error"})"},
      {"system action", true,
       R"({"id":"a1","message":"system_action","payload":{"action":"volume_up"},"protocolVersion":1,"type":"command"})",
       R"({"id":"a1","message":"system_action","payload":{"action":"volume_up","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"blanks around the value", true, " \t\r\n{\"type\":\"command\",\"id\":\"b\",\"message\":\"ping\"}\r\n\t ",
       R"({"id":"b","message":"ping","payload":{"echo":"ping","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"empty command", true, R"({"type":"command"})",
       R"({"id":"agt-srv-{N}","message":"","payload":{"echo":"","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"empty id", true, R"({"type":"command","id":"","message":"hello"})",
       R"({"id":"agt-srv-{N}","message":"hello","payload":{"echo":"hello","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"number id", true, R"({"type":"command","id":7,"message":"hello"})",
       R"({"id":"agt-srv-{N}","message":"hello","payload":{"echo":"hello","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"message not a string", true, R"({"type":"command","id":"x","message":["list_apps"]})",
       R"({"id":"x","message":"","payload":{"echo":"","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"unicode echo", true, R"({"type":"command","id":"\u00e9","message":"caf\u00e9 \u2603"})",
       "{\"id\":\"\u00e9\",\"message\":\"caf\u00e9 \u2603\",\"payload\":{\"echo\":\"caf\u00e9 \u2603\",\"ok\":true},"
       "\"protocolVersion\":1,\"type\":\"ack\"}"},
      {"duplicate keys: the last counts", true, R"({"type":"event","id":"d","message":"x","type":"command"})",
       R"({"id":"d","message":"x","payload":{"echo":"x","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"unpaired fail_test", false, R"({"type":"command","id":"f","message":"fail_test"})",
       R"({"id":"f","message":"fail_test","payload":{"code":"unauthorized","reason":"Device is not paired. Approve it on the PC first."},"protocolVersion":1,"type":"error"})"},
      {"unpaired list_apps", false, R"({"type":"command","id":"l","message":"list_apps"})",
       R"({"id":"l","message":"list_apps","payload":{"code":"unauthorized","reason":"Device is not paired. Approve it on the PC first."},"protocolVersion":1,"type":"error"})"},
      {"unpaired unknown name", false, R"({"type":"command","message":"whatever"})",
       R"({"id":"agt-srv-{N}","message":"whatever","payload":{"code":"unauthorized","reason":"Device is not paired. Approve it on the PC first."},"protocolVersion":1,"type":"error"})"},
      {"fail_test", true, R"({"type":"command","id":"f","message":"fail_test"})",
       R"({"id":"f","message":"fail_test","payload":{"code":"commandFailed","reason":"simulated failure"},"protocolVersion":1,"type":"error"})"},
      {"command names are case-sensitive", true, R"({"type":"command","id":"c","message":"Fail_Test"})",
       R"({"id":"c","message":"Fail_Test","payload":{"echo":"Fail_Test","ok":true},"protocolVersion":1,"type":"ack"})"},
      {"list_apps on no apps", true, R"({"type":"command","id":"e","message":"list_apps","payload":null})",
       R"({"id":"e","message":"list_apps","payload":{"hasMore":false,"items":[],"limit":20,"offset":0,"total":0},"protocolVersion":1,"type":"ack"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The agent-made id in the expected reply is the number that next_id_number reported just
    // before.
    const std::uint64_t n = next_id_number();
    EXPECT_EQ(reply(c.input, c.paired), with_next_id(c.expected, n));
  }
}

TEST_F(HandleTextFrame, IgnoresWhatIsNotACommand) {
  // Only a type of exactly "command" is handled. Another type, a missing, null or numeric type,
  // different case, a trailing space and an empty object are all ignored.
  for (const char* text : {R"({"type":"event","message":"list_apps"})", R"({"message":"list_apps"})",
                           R"({"type":"Command"})", R"({"type":1,"message":"fail_test"})", R"({"type":null})",
                           R"({"type":"command ","message":"fail_test"})", "{}"}) {
    const std::uint64_t n = next_id_number();
    EXPECT_TRUE(std::holds_alternative<text_frame::Ignore>(handle_text_frame(system, true, text))) << text;
    // Each call to next_id_number moves the counter by one, so a frame that took an id would leave
    // the second call two past the first.
    EXPECT_EQ(next_id_number(), n + 1) << "an ignored frame takes no id: " << text;
  }
}

TEST_F(HandleTextFrame, HandsHandshakesToTheSessionPairedOrNot) {
  // A handshake goes to the session whether or not it is paired, with its id and payload
  // untouched.
  for (const bool paired : {false, true}) {
    auto outcome =
        handle_text_frame(system, paired, R"({"type":"command","id":"h1","message":"handshake","payload":{"deviceId":"p"}})");
    auto* handshake = std::get_if<text_frame::Handshake>(&outcome);
    ASSERT_NE(handshake, nullptr);
    EXPECT_EQ(handshake->id, "h1");
    EXPECT_EQ(handshake->payload, json({{"deviceId", "p"}}));
  }

  const std::uint64_t n = next_id_number();
  // With no id and no payload the handshake gets an agt-srv id and an empty object.
  auto no_id = handle_text_frame(system, false, R"({"type":"command","message":"handshake"})");
  ASSERT_TRUE(std::holds_alternative<text_frame::Handshake>(no_id));
  EXPECT_EQ(std::get<text_frame::Handshake>(no_id).id, "agt-srv-" + std::to_string(n));
  EXPECT_EQ(std::get<text_frame::Handshake>(no_id).payload, json::object());

  auto null_payload = handle_text_frame(system, false, R"({"type":"command","id":"x","message":"handshake","payload":null})");
  // An explicit null payload stays null and is not turned into an empty object.
  EXPECT_TRUE(std::get<text_frame::Handshake>(null_payload).payload.is_null());
  EXPECT_TRUE(fake->launched.empty());
}

TEST_F(HandleTextFrame, UnreadableTextIsAnsweredNeverThrown) {
  struct Case {
    const char* name;
    std::string input;
  };
  // Every case must become an invalidPayload error with an agt-err id. Refused texts include a
  // byte-order mark, comments, trailing content, raw control characters, invalid UTF-8 and nesting
  // deeper than 128.
  const Case cases[] = {
      {"unclosed array", "["},
      {"empty text", ""},
      {"blanks only", " \n"},
      {"trailing text", R"({"type":"command"} x)"},
      {"two values", R"({} {})"},
      {"number too large for a double", R"({"type":"command","payload":{"offset":1e400}})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"type\":\"command\",\"message\":\"fail_test\"}"},
      {"invalid UTF-8 in a string", "{\"type\":\"command\",\"message\":\"\xff\xfe\"}"},
      {"broken byte after a quote", "\"\xc3"},
      {"control character in a string", "{\"type\":\"command\",\"message\":\"a\x01\"}"},
      {"NUL byte", std::string("{\"a\":\0}", 7)},
      // The library's reader ends the text at a raw NUL: these would run as commands.
      {"NUL after the object", std::string(R"({"type":"command","id":"n","message":"list_apps"})") + '\0' + "garbage"},
      {"NUL alone after the object", std::string(R"({"type":"command","message":"fail_test"})") + '\0'},
      {"NUL after blanks", std::string(R"({"type":"command","message":"fail_test"} )") + '\0' + " {"},
      {"NUL between members", std::string(R"({"type":"command")") + '\0' + R"(,"message":"fail_test"})"},
      {"nesting 129 levels", std::string(129, '[') + std::string(129, ']')},
      {"object nesting 129 levels", [] {
         std::string s;
         for (int i = 0; i < 129; ++i) s += "{\"a\":";
         // 129 nested objects with a 1 at the centre, the object form of the array case above.
         return s + "1" + std::string(129, '}');
       }()},
      {"nesting a million levels", std::string(1'000'000, '[')},
      {"comment", R"({"type":"command"} // c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error reply takes the number reported here as its agt-err id.
    const std::uint64_t n = next_id_number();
    const json r = reply_json(c.input);
    EXPECT_EQ(r["id"], "agt-err-" + std::to_string(n));
    EXPECT_EQ(r["message"], "unknown");
    EXPECT_EQ(r["type"], "error");
    EXPECT_EQ(r["payload"]["code"], "invalidPayload");
    // The reason always begins with this prefix, whatever the reader's own text after it.
    EXPECT_TRUE(r["payload"]["reason"].get<std::string>().starts_with("Unparseable frame: ")) << r.dump();
  }
}

TEST_F(HandleTextFrame, PayloadArrivesAsADocumentParseWouldGiveIt) {
  // The envelope is read in one pass that builds only the payload: the payload (and the
  // envelope keys around it) must come out as a parse of the whole text into a document
  // gives them, whatever else the text holds and wherever the keys stand.
  const char* payloads[] = {
      R"({"deviceId":"p","deviceName":"Pixel \u00e9","trustKey":null})",
      R"({"n":[0,-1,18446744073709551615,-9223372036854775808,1.5,-0.0,1e300],"b":[true,false]})",
      R"({"a":{"b":{"c":[[],[{}],{"d":[1,{"e":"f"}]}]}},"z":""})",
      R"({"k":1,"k":{"x":2},"k":[3]})",
      R"({"type":"event","message":"x","id":5,"payload":{"payload":1}})",
      R"([1,"two",{"three":3}])",
      R"("text")",
      R"(7)",
      R"(null)",
  };
  for (const char* payload : payloads) {
    // Three layouts of the same payload: the payload last; the payload first with a decoy object
    // holding its own type and payload; and payload, message and id each given twice with the last
    // value the right one.
    for (const std::string& text :
         {R"({"type":"command","id":"h","message":"handshake","payload":)" + std::string(payload) + "}",
          R"({"payload":)" + std::string(payload) + R"(,"x":{"type":"event","payload":0},"message":"handshake","type":"command","id":"h"})",
          R"({"payload":{"first":true},"type":"command","payload":)" + std::string(payload) +
              R"(,"message":["no"],"message":"handshake","id":{"a":"b"},"id":"h"})"}) {
      SCOPED_TRACE(text);
      auto outcome = handle_text_frame(system, true, text);
      auto* handshake = std::get_if<text_frame::Handshake>(&outcome);
      ASSERT_NE(handshake, nullptr);
      EXPECT_EQ(handshake->id, "h");
      EXPECT_EQ(handshake->payload, json::parse(text)["payload"]);
      // The dumps are compared as well, so number kinds and key order must also match the document
      // parse, not only the values.
      EXPECT_EQ(handshake->payload.dump(), json::parse(text)["payload"].dump());
    }
  }
}

TEST_F(HandleTextFrame, EnvelopeKeysOfAnotherTypeReadAsAbsent) {
  // The last value of a key counts, also when it is not a string and an earlier one was.
  const std::uint64_t n = next_id_number();
  // The later ["y"] id reads as absent, so the reply gets an agt-srv id, and the object message
  // reads as the empty name.
  EXPECT_EQ(reply(R"({"type":"command","id":"x","id":["y"],"message":"m","message":{"a":1}})"),
            "{\"id\":\"agt-srv-" + std::to_string(n) +
                R"(","message":"","payload":{"echo":"","ok":true},"protocolVersion":1,"type":"ack"})");
  // An object as the last type reads as no type, so the frame is ignored.
  EXPECT_TRUE(std::holds_alternative<text_frame::Ignore>(
      handle_text_frame(system, true, R"({"type":"command","type":{"command":1},"message":"m"})")));
}

TEST_F(HandleTextFrame, NestingUpToTheLimitIsAccepted) {
  // 127 arrays inside the envelope object make 128 levels, the deepest accepted, while 129 is
  // refused above.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  const std::string text = R"({"type":"command","id":"n","message":"deep","payload":)" + deep + "}";
  EXPECT_EQ(reply(text), R"({"id":"n","message":"deep","payload":{"echo":"deep","ok":true},"protocolVersion":1,"type":"ack"})");

  const std::string handshake = R"({"type":"command","id":"h","message":"handshake","payload":)" + deep + "}";
  auto outcome = handle_text_frame(system, true, handshake);
  ASSERT_TRUE(std::holds_alternative<text_frame::Handshake>(outcome));
  // The deep payload reaches the handshake intact.
  EXPECT_EQ(std::get<text_frame::Handshake>(outcome).payload, json::parse(deep));
}

TEST_F(HandleTextFrame, NumberTooLargeIsDescribedByTheReader) {
  const json r = reply_json(R"({"type":"command","message":"list_apps","payload":{"limit":1e400}})");
  // The reason passes on the reader's description, which names the offending number 1e400.
  EXPECT_NE(r["payload"]["reason"].get<std::string>().find("1e400"), std::string::npos) << r.dump();
}

TEST_F(HandleTextFrame, EveryTextIsReadAsTheLibraryReadsIt) {
  // Common frames are read by a quick reader of our own and the rest by the library's: for
  // texts on both sides of every rule of the grammar, the command must come out exactly as
  // a parse into a document gives it, and a text the library refuses must be refused.
  const std::string values[] = {
      R"({})", R"({"a":1})", R"(  {  "a" : [ 1 , 2 ] , "b" :{ } }  )", "{\"a\":\t\r\n1}",
      R"({"n":0})", R"({"n":-0})", R"({"n":01})", R"({"n":-})", R"({"n":-a})", R"({"n":1.})",
      R"({"n":123456789012345678})", R"({"n":-123456789012345678})", R"({"n":1234567890123456789})",
      R"({"n":18446744073709551616})", R"({"n":-9223372036854775809})", R"({"n":1.25})", R"({"n":1e2})",
      R"({"n":1E-2})", R"({"n":-0.0})", R"({"n":1e400})", R"({"n":+1})", R"({"n":.5})", R"({"n":0x10})",
      R"({"s":"\"\\\/\b\f\n\r\t"})", R"({"s":"\u0000\u001f\u00e9\u20ac"})", R"({"s":"\ud83d\ude00"})",
      R"({"s":"\uD83D\uDE00"})", R"({"s":"\ud83d"})", R"({"s":"\ude00"})", R"({"s":"\ud83d\u0041"})",
      R"({"s":"\ud83dx"})", R"({"s":"\u12"})", R"({"s":"\u12g4"})", R"({"s":"\x"})", R"({"s":"\'"})",
      "{\"s\":\"caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80\"}", "{\"s\":\"\xC3\"}", "{\"s\":\"\xC0\xAF\"}",
      "{\"s\":\"\xED\xA0\x80\"}", "{\"s\":\"\xF4\x90\x80\x80\"}", "{\"s\":\"\xFF\"}", "{\"s\":\"a\x01\"}",
      "{\"s\":\"a\x7F\"}", "{\"s\":\"tab\there\"}", R"({"s":"C:\\Program Files\\App\\app.exe"})",
      R"({"t":true,"f":false,"z":null})", R"({"t":tru})", R"({"t":nul})", R"({"t":True})",
      R"({"a":[]})", R"({"a":[1,]})", R"({"a":[,1]})", R"({"a":{"b":1,}})", R"({"a":{,}})", R"({"a" 1})",
      R"({"k":1,"k":2})", R"({"k":{"x":1},"k":{"y":2}})", R"({"":""})", R"({"a":1}x)", R"({"a":1)", R"({"a")",
      R"(["x"])", R"("x")", R"(null)", R"(12)", std::string(60, '[') + std::string(60, ']'),
      std::string(70, '[') + std::string(70, ']'),
  };
  for (const std::string& value : values) {
    // Each value is placed as the payload, as the payload before the other keys with blanks around
    // the object, under an unrelated key, and as the id.
    for (const std::string& text : {R"({"type":"command","id":"i","message":"m","payload":)" + value + "}",
                                    R"( {"payload":)" + value + R"(,"message":"m","type":"command"} )",
                                    R"({"type":"command","x":)" + value + R"(,"message":"m","id":"i"})",
                                    R"({"type":"command","id":)" + value + R"(,"message":"m"})"}) {
      SCOPED_TRACE(text);
      json expected;
      bool readable = true;
      // A full nlohmann::json parse decides the expected outcome: if it throws, the text must be
      // refused.
      try {
        expected = json::parse(text);
      } catch (const json::exception&) {
        readable = false;
      }
      auto read = read_text_frame(text);
      // A refused text must come back as a reply carrying the unparseable-frame reason, not as a
      // command.
      if (!readable) {
        auto* outcome = std::get_if<TextFrameOutcome>(&read);
        ASSERT_NE(outcome, nullptr);
        auto* r = std::get_if<text_frame::Reply>(outcome);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->text.find("Unparseable frame: "), std::string::npos) << r->text;
        continue;
      }
      auto* command = std::get_if<text_frame::Command>(&read);
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(command->message, "m");
      // A frame without a payload key reads as an empty object.
      const json payload = expected.contains("payload") ? expected["payload"] : json::object();
      EXPECT_EQ(command->payload, payload);
      EXPECT_EQ(command->payload.dump(), payload.dump());
      // The frame's own id is used only when it is a non-empty string. Otherwise an agt-srv id is
      // made.
      if (expected["id"].is_string() && !expected["id"].get<std::string>().empty())
        EXPECT_EQ(command->id, expected["id"].get<std::string>());
      else
        EXPECT_TRUE(command->id.starts_with("agt-srv-")) << command->id;
    }
  }
}

}  // namespace
}  // namespace quorvane
