// Pairing as a phone and the user see it: trust keys, the QR token, the Allow / Deny /
// Block prompt, superseding, and blocking or forgetting a connected phone.

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>

#include "text/base64.hpp"

namespace quorvane::testing {
namespace {

// Reads the file byte for byte in binary mode, so the tests compare the exact text the agent
// wrote, line endings included.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The trust list's temporary files in the data folder: a write made ahead for a waiting
// request holds trust keys and must not outlive the request.
std::vector<std::string> trust_list_temporaries() {
  std::vector<std::string> found;
  // The directory_iterator throws if the data folder is absent, so callers use this only after an
  // agent has run there. An empty result means no temporary of the trust list remains.
  for (const auto& entry : std::filesystem::directory_iterator(AgentProcess::data_dir())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("known_devices.json.tmp-")) found.push_back(name);
  }
  return found;
}

TEST(Pairing, FirstStartWritesTheDefaultSettings) {
  AgentProcess agent;
  wait_running(agent);
  // The expected text is exact: two-space indentation and no trailing newline. Any change to how
  // settings are formatted shows up here.
  EXPECT_EQ(read_file(AgentProcess::data_dir() / "settings.json"), "{\n  \"autostart\": true,\n  \"autoListen\": true\n}");
}

TEST(Pairing, QrTokenPairsOnceAndIsReadableByAScanner) {
  AgentProcess agent;
  // Stopping first lets the test check that a QR is refused while no listener exists.
  EXPECT_EQ(agent.command("stop_agent")["ok"], true);
  EXPECT_EQ(agent.command("issue_pairing_qr")["error"], "Start the agent before showing a pairing QR.");
  // Right after a stop the old listener may still be closing: the new run may take the
  // next port, and the QR names whichever it took.
  const std::string address = agent.command("start_agent")["value"]["address"];
  const std::string port = address.substr(address.find(':') + 1);
  auto answer = agent.command("issue_pairing_qr");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  auto& qr = answer["value"];
  std::vector<std::string> keys;
  for (auto& [k, v] : qr.items()) keys.push_back(k);
  // Comparing vectors checks the order of the fields as well as their names, so reordering the
  // answer's fields fails this line.
  EXPECT_EQ(keys, (std::vector<std::string>{"qrPngBase64", "address", "ttlSecs"}));
  EXPECT_EQ(qr["address"], address);
  // rfind at position 0 is a prefix test: the address must start with the fixed host.
  EXPECT_EQ(address.rfind("10.79.0.1:", 0), 0u);
  EXPECT_EQ(qr["ttlSecs"], 60);

  // The image is a grayscale PNG that a real scanner reads.
  const std::string scanned = scan_qr(qr["qrPngBase64"].get<std::string>());
  std::smatch m;
  // The port is spliced into the pattern, so the scanned URL must name the port this run actually
  // took. The 64 hex digits after token= are captured for the handshake below.
  ASSERT_TRUE(std::regex_search(scanned, m,
                                std::regex(R"(quorvane://pair\?host=10\.79\.0\.1&port=)" + port + R"(&token=([0-9a-f]{64}))")))
      << scanned;
  const std::string token = m[1];

  // The phone connects to the port read from the start answer rather than a default, because the
  // run may have moved to the next port.
  Phone phone(static_cast<std::uint16_t>(std::stoi(port)));
  // No trust key, only the token: the approval is read straight after the ack, with no
  // resolve_pairing call, so a valid token pairs without the prompt.
  phone.handshake("phone-qr", "Pixel", std::nullopt, token);
  auto ack = phone.next();
  EXPECT_EQ(ack["payload"]["status"], "awaitingApproval");
  const std::string key = expect_approved(phone);
  expect_snapshots(phone);
  // The new key must already be in the trust list file once the phone has it.
  EXPECT_NE(read_file(AgentProcess::data_dir() / "known_devices.json").find(key), std::string::npos);

  // The same token a second time pairs nothing: that phone waits for the user instead.
  Phone second(static_cast<std::uint16_t>(std::stoi(port)));
  second.handshake("phone-2", "Other", std::nullopt, token);
  EXPECT_EQ(second.next()["payload"]["status"], "awaitingApproval");
  // A prompt for the second phone shows the token was used up by the first pairing.
  EXPECT_TRUE(agent.wait_event("pairing-request").has_value());
}

TEST(Pairing, TrustedKeyRevokedKeyAndBlockedDevice) {
  AgentProcess agent;
  wait_running(agent);
  std::string key;
  {
    Phone phone;
    key = pair_by_prompt(agent, phone, "phone-1", "Pixel");
  }
  Phone again;
  // The third argument is the trust key from the earlier pairing, which should skip the prompt
  // entirely.
  again.handshake("phone-1", "Pixel", key);
  auto ack = again.next();
  EXPECT_EQ(ack["payload"]["status"], "trusted");
  // The ack's id is "hs-" followed by the device id.
  EXPECT_EQ(ack["id"], "hs-phone-1");
  EXPECT_EQ(ack["payload"]["agentVersion"], 1);
  expect_snapshots(again);
  again.command("l1", "list_apps");
  EXPECT_EQ(again.next()["type"], "ack");

  Phone stale;
  // Sixty-four 'a's have the form of a key but not its value, which gives "revoked" rather than a
  // prompt.
  stale.handshake("phone-1", "Pixel", std::string(64, 'a'));
  EXPECT_EQ(stale.next()["payload"]["status"], "revoked");
  stale.command("l2", "list_apps");
  EXPECT_EQ(stale.next()["payload"]["code"], "unauthorized");

  // A device that never paired can be blocked by id and name alone.
  agent.command("block_device", {{"deviceId", "phone-9"}, {"deviceName", "Blocked one"}});
  Phone blocked;
  blocked.handshake("phone-9", "Blocked one");
  EXPECT_EQ(blocked.next()["payload"]["status"], "blocked");
}

TEST(Pairing, DenyAndDenyAndBlockAnswerThePhone) {
  AgentProcess agent;
  wait_running(agent);
  Phone denied;
  denied.handshake("phone-d", "Denied");
  EXPECT_EQ(denied.next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["deviceId"], "phone-d");
  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", false}});
  auto event = denied.next();
  EXPECT_EQ(event["message"], "pairing_denied");
  EXPECT_EQ(event["payload"]["reason"], "Connection denied.");

  Phone blocked;
  blocked.handshake("phone-b", "Blocked");
  // The ack is read and discarded so that the next read is the denial.
  blocked.next();
  request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  agent.command("deny_and_block",
                {{"requestId", (*request)["requestId"]}, {"deviceId", "phone-b"}, {"deviceName", "Blocked"}});
  EXPECT_EQ(blocked.next()["payload"]["reason"], "Connection denied.");
  // The same connection stays open after the denial, and a new handshake on it is now refused as
  // blocked.
  blocked.handshake("phone-b", "Blocked");
  EXPECT_EQ(blocked.next()["payload"]["status"], "blocked") << "still connected, and now refused";
  auto list = agent.command("list_blocked_devices");
  EXPECT_EQ(list["value"].dump(), R"([{"deviceId":"phone-b","deviceName":"Blocked"}])");
}

// Three requests wait at once while the list changes under them: the allowed phone is on
// disk when it is told so, the change is not undone, and the denied and abandoned requests
// leave nothing behind.
TEST(Pairing, RequestsWaitingAtOnceKeepTheListOnDiskWhole) {
  AgentProcess agent;
  wait_running(agent);
  Phone earlier;
  pair_by_prompt(agent, earlier, "phone-e", "Earlier");
  Phone allowed, denied, leaving;
  std::map<std::string, std::string> request_of;
  // Each device id doubles as its name; all three requests are left waiting together.
  for (auto [phone, id] : {std::pair{&allowed, "phone-a"}, {&denied, "phone-d"}, {&leaving, "phone-l"}}) {
    phone->handshake(id, id);
    EXPECT_EQ(phone->next()["payload"]["status"], "awaitingApproval");
    auto request = agent.wait_event("pairing-request");
    ASSERT_TRUE(request.has_value());
    // Keyed by device id, so later steps do not depend on the order in which the prompts arrived.
    request_of[(*request)["deviceId"]] = (*request)["requestId"];
  }
  // Forgetting a phone while the requests wait changes the list under them; the approval below
  // must not bring phone-e back.
  ASSERT_EQ(agent.command("forget_device", {{"deviceId", "phone-e"}})["ok"], true);

  agent.command("resolve_pairing", {{"requestId", request_of["phone-a"]}, {"approved", true}});
  const std::string key = expect_approved(allowed);
  // Read at once after pairing_approved and before the snapshots, to prove the entry is on disk
  // when the phone is told.
  const auto on_disk = nlohmann::json::parse(read_file(AgentProcess::data_dir() / "known_devices.json"));
  EXPECT_EQ(on_disk.dump(), nlohmann::json::array({{{"device_id", "phone-a"}, {"device_name", "phone-a"},
                                                    {"trust_key", key}}}).dump())
      << "on disk when the phone learns it, and the forgotten phone stays forgotten";
  expect_snapshots(allowed);

  agent.command("resolve_pairing", {{"requestId", request_of["phone-d"]}, {"approved", false}});
  EXPECT_EQ(denied.next()["message"], "pairing_denied");
  // Closing the socket abandons the request, which the agent reports as a cancellation.
  leaving.ws().close();
  auto cancelled = agent.wait_event("pairing-cancelled");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ((*cancelled)["requestId"], request_of["phone-l"]);
  EXPECT_EQ(trust_list_temporaries(), std::vector<std::string>{});
  // Denial and abandonment must leave the file exactly as the approval wrote it.
  EXPECT_EQ(nlohmann::json::parse(read_file(AgentProcess::data_dir() / "known_devices.json")), on_disk);
}

TEST(Pairing, ARequestWaitingWhenTheAgentStopsLeavesNothingBehind) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;
  phone.handshake("phone-w", "Waiting");
  EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
  ASSERT_TRUE(agent.wait_event("pairing-request").has_value());
  ASSERT_EQ(agent.command("stop_agent")["ok"], true);
  EXPECT_TRUE(phone.ws().wait_closed(10s));
  EXPECT_EQ(trust_list_temporaries(), std::vector<std::string>{});
  // Nothing was approved, so the trust list file is never created.
  EXPECT_FALSE(std::filesystem::exists(AgentProcess::data_dir() / "known_devices.json"));
}

TEST(Pairing, DenyAndBlockAlsoEndsTheDevicesPairedSession) {
  AgentProcess agent;
  wait_running(agent);
  Phone paired;
  pair_by_prompt(agent, paired, "phone-x", "Twin");
  // The same device id asks again on another connection, without a key.
  Phone asking;
  // Same device id as the paired phone, but no key, so it gets a prompt instead of trust.
  asking.handshake("phone-x", "Twin");
  asking.next();
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  agent.command("deny_and_block",
                {{"requestId", (*request)["requestId"]}, {"deviceId", "phone-x"}, {"deviceName", "Twin"}});
  EXPECT_EQ(asking.next()["payload"]["reason"], "Connection denied.");
  // Blocking by id reaches the already paired session too: it is told, then closed.
  auto notice = paired.next();
  EXPECT_EQ(notice["message"], "pairing_blocked");
  EXPECT_TRUE(paired.ws().wait_closed(10s));
}

TEST(Pairing, SecondConnectionSupersedesAndBlockingClosesTheLiveOne) {
  AgentProcess agent;
  wait_running(agent);
  std::string key;
  Phone first;
  key = pair_by_prompt(agent, first, "phone-s", "Pixel");
  Phone second;
  second.handshake("phone-s", "Pixel", key);
  EXPECT_EQ(second.next()["payload"]["status"], "trusted");
  bool close_frame = false;
  // close_frame reports whether the superseded connection ended with a WebSocket close frame
  // rather than a dropped socket.
  EXPECT_TRUE(first.ws().wait_closed(10s, &close_frame));
  EXPECT_TRUE(close_frame);
  expect_snapshots(second);
  auto devices = agent.command("get_known_devices");
  // Only one entry even though two connections used this id, and it is marked as connected.
  EXPECT_EQ(devices["value"].dump(), R"([{"deviceId":"phone-s","deviceName":"Pixel","connected":true}])");

  agent.command("block_device", {{"deviceId", "phone-s"}, {"deviceName", "Pixel"}});
  auto notice = second.next();
  EXPECT_EQ(notice["message"], "pairing_blocked");
  EXPECT_EQ(notice["payload"]["reason"], "This PC blocked this device.");
  EXPECT_TRUE(second.ws().wait_closed(10s));
  // Blocking also removes the device from the known list.
  EXPECT_EQ(agent.command("get_known_devices")["value"].dump(), "[]");
}

TEST(Pairing, ASessionThatMissedNoticesStillEndsWhenItsDeviceWasBlocked) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;
  phone.handshake("phone-l", "Lagger");
  EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  // While the session waits for the user it reads no notices: the one for its own device
  // is pushed out of the channel by twenty others.
  agent.command("block_device", {{"deviceId", "phone-l"}, {"deviceName", "Lagger"}});
  for (int i = 0; i < 20; ++i) agent.command("forget_device", {{"deviceId", "other-" + std::to_string(i)}});
  // Denying ends the wait, so the session reads its channel again and must still notice that its
  // device is blocked.
  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", false}});
  EXPECT_EQ(phone.next()["payload"]["reason"], "Connection denied.");
  auto notice = phone.next();
  EXPECT_EQ(notice["message"], "pairing_blocked") << phone.last_text();
  EXPECT_TRUE(phone.ws().wait_closed(10s));
}

TEST(PairingTimeout, NoAnswerWithinAMinuteDeniesAndCancelsThePrompt) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;
  phone.handshake("phone-t", "Slow");
  EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  // A command during the wait gets no reply; pings keep being answered (pump reads).
  phone.command("ignored", "list_apps");
  // 75 seconds leaves a margin past the one-minute timeout.
  auto denied = phone.next(75s);
  EXPECT_EQ(denied["message"], "pairing_denied");
  EXPECT_EQ(denied["payload"]["reason"], "Pairing timed out.");
  auto cancelled = agent.wait_event("pairing-cancelled", 5s);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ((*cancelled)["requestId"], (*request)["requestId"]);
  // An approval that comes after the timeout must neither pair the phone nor write the list.
  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  phone.command("after", "list_apps");
  EXPECT_EQ(phone.next()["payload"]["code"], "unauthorized") << "Allow after the timeout changes nothing";
  EXPECT_EQ(trust_list_temporaries(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(AgentProcess::data_dir() / "known_devices.json"));
}

}  // namespace
}  // namespace quorvane::testing
