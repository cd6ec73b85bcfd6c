/*
 * Publishes the agent by multicast DNS and withdraws the advert when its owner lets go. advertise
 * starts a responder, builds one service record and registers it, then hands the responder to an
 * Advertiser. The destructor, move assignment and withdraw_advert all end in withdraw, which
 * resets the responder so that later calls do nothing.
 */
#include "core/discovery/advertiser.hpp"

#include "base/log.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace quorvane {
namespace {

// Bytes in the UTF-8 sequence that starts at text[i], or 1 for a byte that starts no
// valid sequence (it then stands for one character of its own).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  // Lead bytes E0, ED, F0 and F4 narrow this range, which refuses overlong forms, surrogates and
  // code points above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  // A sequence cut off by the end of the text counts as one lone byte.
  if (text.size() - i < length) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

}  // namespace

Advertiser::Advertiser(std::string fullname, mdns::Responder daemon)
    : fullname_(std::move(fullname)), daemon_(std::move(daemon)) {}

Advertiser& Advertiser::operator=(Advertiser&& other) noexcept {
  if (this != &other) {
    withdraw();
    fullname_ = std::move(other.fullname_);
    daemon_ = std::move(other.daemon_);
  }
  return *this;
}

Advertiser::~Advertiser() { withdraw(); }

void Advertiser::withdraw() noexcept {
  if (!daemon_) return;  // moved from, or withdrawn already
  (void)daemon_.unregister(fullname_);
  (void)daemon_.shutdown();
  log::info(log::kDiscovery, "mDNS advert withdrawn: '{}'", fullname_);
  // Leaves a default responder behind, which the check above treats as withdrawn, so the
  // destructor of withdraw_advert's by-value parameter returns at once.
  daemon_ = mdns::Responder();
  fullname_.clear();
}

void withdraw_advert(Advertiser advertiser) { advertiser.withdraw(); }

std::string sanitize_host_label(std::string_view text) {
  std::string label;
  // Each decoded character adds one output byte: "Café" gives "caf-", since é is the two bytes C3
  // A9.
  for (std::size_t i = 0; i < text.size(); i += utf8_sequence_length(text, i)) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') label += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) label += c;
    else label += '-';
  }
  return label;
}

std::string host_label_for(std::string_view pc_name) {
  std::string label = sanitize_host_label(pc_name);
  const auto first = label.find_first_not_of('-');
  if (first == std::string::npos) return "quorvane-agent";
  // "--My PC--" sanitizes to "--my-pc--" and trims to "my-pc"; a name made only of non-ASCII
  // characters trims to nothing and falls back to the fixed label.
  return label.substr(first, label.find_last_not_of('-') - first + 1);
}

Result<Advertiser> advertise(std::string_view pc_name, std::optional<std::string> lan_ip, std::uint16_t port,
                             int agent_version, int agent_min_version) {
  auto daemon = mdns::Responder::start();
  if (!daemon) return Error{fmt::format("mDNS daemon: {}", daemon.error())};
  const std::string host_name = fmt::format("{}.local.", host_label_for(pc_name));
  const std::vector<std::pair<std::string, std::string>> txt = {
      {"deviceName", std::string(pc_name)},
      {"agentVersion", std::to_string(agent_version)},
      {"agentMinVersion", std::to_string(agent_min_version)},
  };
  // A name longer than one DNS label is refused here rather than sent as a malformed record.
  auto record = mdns::make_service_record(kAdvertServiceType, pc_name, host_name, lan_ip.value_or(""), port, txt);
  if (!record) return Error{fmt::format("mDNS service info: {}", record.error())};
  // Without a LAN address the record was built with an empty address, and the responder supplies
  // addresses itself.
  if (!lan_ip) record->use_automatic_addresses();
  // Read before the record is moved into the responder.
  const std::string fullname = record->fullname();
  if (auto registered = daemon->register_service(std::move(*record)); !registered) {
    return Error{fmt::format("mDNS register: {}", registered.error())};
  }
  log::info(log::kDiscovery, "mDNS advertising '{}' (port {})", fullname, port);
  return Advertiser(fullname, std::move(*daemon));
}

}  // namespace quorvane
