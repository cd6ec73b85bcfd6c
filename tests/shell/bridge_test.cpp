// The bridge's messages as every window and the console host exchange them.

#include "shell/bridge.hpp"

#include "core/fake_shell.hpp"
#include "core/test_folder.hpp"
#include "shell/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

using testing::FakeShell;

class Bridge : public ::testing::Test {
 protected:
  Bridge() : state_(load_agent_state(folder_.path())) {}

  // Feeds the message to handle_page_message with the fixture's shell and state and no runtime. It
  // gathers every answer the callback receives, so a test can check that there was exactly one.
  std::vector<std::string> send(std::string_view message) {
    std::vector<std::string> out;
    handle_page_message(PageContext{shell_, state_.get(), nullptr}, message,
                        [&](std::string answer) { out.push_back(std::move(answer)); });
    return out;
  }

  TestFolder folder_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<AgentState> state_;
};

TEST_F(Bridge, AnswersCarryTheCallsIdAndTheValueAsItIs) {
  // The id is echoed as given, whether it is a number, a string or an object, and the value is
  // spliced in unchanged.
  EXPECT_EQ(send(R"({"id":7,"cmd":"get_settings","args":{}})"),
            std::vector<std::string>{R"({"id":7,"ok":true,"value":{"autostart":true,"autoListen":true}})"});
  EXPECT_EQ(send(R"({"id":"a-1","cmd":"cancel_pairing_qr"})"),
            std::vector<std::string>{R"({"id":"a-1","ok":true,"value":null})"});
  // Key order in the call does not matter; an unknown cmd gives ok false with the command's name
  // in the error.
  EXPECT_EQ(send(R"({"cmd":"nope","id":{"n":[1]}})"),
            std::vector<std::string>{R"({"id":{"n":[1]},"ok":false,"error":"Unknown command: nope"})"});
}

TEST_F(Bridge, MessagesThatAreNotCallsAreAnsweredWithAnError) {
  // Each row pairs a message with the id its answer must carry. That id is null when the message
  // is not a JSON object, and otherwise it is the message's own id, even when cmd is missing or
  // not a string.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"not json", "null"},
      {"[1,2]", "null"},
      {R"({"id":3})", "3"},
      {R"({"id":4,"cmd":5})", "4"},
      {"\xff\xfe", "null"},
      // Read up to the NUL, this would be a whole call.
      {std::string(R"({"id":5,"cmd":"stop_agent"})") + '\0' + "junk", "null"},
  };
  for (const auto& [message, id] : rows) {
    const auto out = send(message);
    ASSERT_EQ(out.size(), 1u) << message;
    const auto answer = nlohmann::ordered_json::parse(out[0]);  // always valid JSON
    EXPECT_EQ(answer["id"].dump(), id) << message;
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].is_string());
  }
}

TEST_F(Bridge, EventMessagesSpliceThePayload) {
  // The payload is inserted as raw JSON text and not quoted again, so an already escaped string
  // arrives exactly as given.
  EXPECT_EQ(event_message("agent-connections", R"({"count":2})"),
            R"({"event":"agent-connections","payload":{"count":2}})");
  EXPECT_EQ(event_message("manual-app-error", R"("a \"b\" </script>")"),
            R"({"event":"manual-app-error","payload":"a \"b\" </script>"})");
}

TEST_F(Bridge, ErrorTextsKeepEveryCharacter) {
  // Quotes, a newline, U+2028 and a script end tag must all come back intact after the answer is
  // parsed.
  const std::string text = "Could not read shortcut: \"x\"\n\u2028 </script>";
  const auto answer = nlohmann::json::parse(answer_message(1, Error{text}));
  EXPECT_EQ(answer["error"], text);
}

}  // namespace
}  // namespace quorvane
