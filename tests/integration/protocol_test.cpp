// The wire protocol over a real WebSocket connection to the console host.

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quorvane::testing {
namespace {

// Every frame equals its own re-serialisation with sorted keys and no blanks.
void expect_canonical(const std::string& text) {
  EXPECT_EQ(nlohmann::json::parse(text).dump(), text);
}

TEST(Protocol, AnswersUnreadableFramesAndIgnoresNonCommands) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;

  phone.ws().send("[]");
  auto reply = phone.next();
  expect_canonical(phone.last_text());
  EXPECT_TRUE(std::regex_match(phone.last_text(),
                               std::regex(R"(\{"id":"agt-err-\d+","message":"unknown","payload":\{"code":"invalidPayload",)"
                                          R"("reason":"Top-level JSON is not an object\."\},"protocolVersion":1,"type":"error"\})")))
      << phone.last_text();

  // No answer to an event: the next frame answers the command sent after it.
  phone.ws().send(R"({"type":"event","message":"x"})");
  phone.ws().send(R"({"id":"c1","message":"list_apps","type":"command"})");
  reply = phone.next();
  expect_canonical(phone.last_text());
  EXPECT_EQ(phone.last_text(),
            R"({"id":"c1","message":"list_apps","payload":{"code":"unauthorized","reason":"Device is not paired. Approve it on the PC first."},"protocolVersion":1,"type":"error"})");
}

TEST(Protocol, SurvivesHostileInput) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;
  const std::string deep = std::string(200, '[') + std::string(200, ']');  // valid, only too deep
  const std::vector<std::string> hostile{
      R"({"id":"n","message":"x","type":"command","payload":{"offset":1e400}})",
      "[\xc3\xa9]",  // the reader's message quotes half of the é: a broken byte in the reason
      "\xEF\xBB\xBF{\"id\":\"bom\",\"type\":\"command\"}",
      deep,
      "",
  };
  for (const auto& text : hostile) {
    phone.ws().send(text);
    auto reply = phone.next();
    expect_canonical(phone.last_text());
    EXPECT_EQ(reply["type"], "error") << phone.last_text();
    EXPECT_EQ(reply["payload"]["code"], "invalidPayload") << phone.last_text();
  }
  // Still connected and answering.
  phone.command("after", "anything");
  EXPECT_EQ(phone.next()["payload"]["code"], "unauthorized");
}

TEST(Protocol, ANulByteAfterACommandMakesTheFrameUnreadable) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;
  pair_by_prompt(agent, phone, "nul-phone", "Nul");
  // Read up to the NUL, this is a command the paired phone may run.
  phone.ws().send(std::string(R"({"type":"command","id":"n","message":"list_apps"})") + '\0' + "garbage");
  auto reply = phone.next();
  expect_canonical(phone.last_text());
  EXPECT_TRUE(std::regex_match(reply["id"].get<std::string>(), std::regex(R"(agt-err-\d+)"))) << phone.last_text();
  EXPECT_EQ(reply["message"], "unknown");
  EXPECT_EQ(reply["payload"]["code"], "invalidPayload");
  EXPECT_EQ(reply["payload"]["reason"], "Unparseable frame: NUL byte at offset 49");
  // The same command without the NUL runs.
  phone.ws().send(R"({"type":"command","id":"n2","message":"list_apps"})");
  reply = phone.next();
  EXPECT_EQ(reply["id"], "n2");
  EXPECT_EQ(reply["type"], "ack") << phone.last_text();
}

TEST(Protocol, InvalidUtf8InATextMessageFailsThatConnectionOnly) {
  // RFC 6455 requires failing the connection; the WebSocket layer does so before any JSON
  // is read, and no other phone notices.
  AgentProcess agent;
  wait_running(agent);
  Phone bystander;
  Phone broken;
  broken.ws().send("{\"id\":\"bad\xff\xfe\",\"type\":\"command\"}");
  EXPECT_TRUE(broken.ws().wait_closed(10s));
  bystander.command("b1", "fail_test");
  EXPECT_EQ(bystander.next()["id"], "b1");
}

TEST(Protocol, RefusesAMessageOverOneMebibyteByClosingThatConnectionOnly) {
  AgentProcess agent;
  wait_running(agent);
  Phone bystander;
  // Paired: before pairing a far smaller limit applies (unpaired_peer_test).
  Phone flooder;
  pair_by_prompt(agent, flooder, "phone-flood", "Pixel");
  bool sent = true;
  try {
    flooder.ws().send(std::string((1 << 20) + 1, 'x'));
  } catch (const std::exception&) {
    sent = false;  // the agent closed the connection before it had all of it
  }
  EXPECT_TRUE(!sent || flooder.ws().wait_closed(10s));
  bystander.command("b1", "fail_test");
  EXPECT_EQ(bystander.next()["id"], "b1");
}

}  // namespace
}  // namespace quorvane::testing
