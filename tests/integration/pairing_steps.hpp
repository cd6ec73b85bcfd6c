#pragma once
// Pairing steps that several suites share: a phone paired through the prompt, and what it
// receives once paired.

#include "agent_process.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

#include "text/base64.hpp"

namespace quorvane::testing {

// The ack, then pairing_approved; returns the new trust key.
inline std::string expect_approved(Phone& phone) {
  auto approved = phone.next();
  EXPECT_EQ(approved["type"], "event");
  EXPECT_EQ(approved["message"], "pairing_approved") << phone.last_text();
  const std::string key = approved["payload"].value("trustKey", "");
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
  return key;
}

inline void expect_snapshots(Phone& phone) {
  EXPECT_EQ(phone.next_any()["message"], "open_windows") << phone.last_text();
  EXPECT_EQ(phone.next_any()["message"], "now_playing") << phone.last_text();
}

// Pairs through the prompt and returns the trust key.
inline std::string pair_by_prompt(AgentProcess& agent, Phone& phone, const std::string& id, const std::string& name) {
  phone.handshake(id, name);
  EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  EXPECT_TRUE(request.has_value());
  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  std::string key = expect_approved(phone);
  expect_snapshots(phone);
  return key;
}

// What a real scanner reads from a pairing QR image (PNG as Base64).
inline std::string scan_qr(const std::string& png_base64) {
  auto png = text::base64_decode(png_base64);
  if (!png) return {};
  const auto png_path = std::filesystem::temp_directory_path() / ("qv-qr-" + std::to_string(getpid()) + ".png");
  std::ofstream(png_path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  std::string scanned;
  if (FILE* p = popen(("zbarimg -q --raw " + png_path.string() + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) scanned += buf;
    pclose(p);
  }
  std::filesystem::remove(png_path);
  return scanned;
}

// A fresh one-time pairing token, as a phone reads it from the QR code; empty on failure.
inline std::string scan_pairing_token(AgentProcess& agent) {
  auto answer = agent.command("issue_pairing_qr");
  std::smatch m;
  const std::string scanned = scan_qr(answer["value"].value("qrPngBase64", ""));
  return std::regex_search(scanned, m, std::regex("&token=([0-9a-f]{64})")) ? std::string(m[1]) : std::string();
}

}  // namespace quorvane::testing
