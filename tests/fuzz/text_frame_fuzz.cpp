// Any text a phone sends must be answered (or ignored) without a crash, a hang or an
// exception, and every reply must be a frame the phone can read: one JSON object that
// equals its own compact re-serialisation.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/fake_system_ops.hpp"
#include "core/protocol/text_frame.hpp"

namespace {

using nlohmann::json;
using quorvane::testing::FakeSystemOps;

// Builds the one fake every input shares: 45 applications whose names carry a non-ASCII letter, an
// icon for only one of them, and a media result that is an error, so that commands can meet a long
// list, an application with an icon and one without, and a failing media call.
std::shared_ptr<FakeSystemOps> make_fake() {
  auto fake = std::make_shared<FakeSystemOps>();
  for (int i = 0; i < 45; ++i) {
    fake->apps.push_back({"App \u00c9 " + std::to_string(i), "C:\\Apps\\app" + std::to_string(i) + ".exe"});
  }
  fake->icons["C:\\Apps\\app1.exe"] = {0x89, 'P', 'N', 'G'};
  fake->media_result = quorvane::Error{"media \xff failed"};
  return fake;
}

// The text must parse, and its compact dump must equal it byte for byte. Since nlohmann::json
// keeps object keys sorted, a reply with spaces or with keys out of alphabetical order fails here
// even when it is valid JSON.
void check_reply(const std::string& text) {
  json parsed;
  try {
    parsed = json::parse(text);
  } catch (const json::exception& ex) {
    std::fprintf(stderr, "reply is not JSON (%s): %s\n", ex.what(), text.c_str());
    std::abort();
  }
  if (!parsed.is_object() || parsed.dump() != text) {
    std::fprintf(stderr, "reply is not a canonical frame: %s\n", text.c_str());
    std::abort();
  }
  // parsed is not const, so operator[] on a missing key inserts a null, and the comparisons below
  // then fail rather than throw.
  const auto& type = parsed["type"];
  if (type != "ack" && type != "error") std::abort();
  if (!parsed["id"].is_string() || parsed["id"].get<std::string>().empty()) std::abort();
}

// Only a Reply or a Handshake is checked; any other outcome passes as it is.
void check(const quorvane::TextFrameOutcome& outcome) {
  if (const auto* reply = std::get_if<quorvane::text_frame::Reply>(&outcome)) check_reply(reply->text);
  if (const auto* handshake = std::get_if<quorvane::text_frame::Handshake>(&outcome)) {
    if (handshake->id.empty()) std::abort();
  }
}

}  // namespace

// Static, so the fake's recorded calls would grow from input to input without the clearing at the
// end. Each text is handled once with each value of the flag, and whether a launch succeeds
// follows the parity of the input's size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<FakeSystemOps> fake = make_fake();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fake->launch_result = size % 2 == 0;
  check(quorvane::handle_text_frame(fake, true, text));
  check(quorvane::handle_text_frame(fake, false, text));
  fake->launched.clear();
  fake->icon_requests.clear();
  fake->media_keys.clear();
  fake->power_actions.clear();
  return 0;
}
