// mdns_advertise_tool NAME|- IP|auto PORT
// Advertises the agent's service with `advertise` until standard input ends, then drops
// the advert (which withdraws it) and waits, at most five seconds, for the responder
// thread to send its goodbyes and end. NAME "-" reads the name from the first line of
// standard input instead: bytes through a pipe stay UTF-8 under Wine, command-line
// arguments do not. IP "auto" means no LAN address (the responder's automatic addresses).
// Prints "advertising <full name>" or "error: <text>" (exit 1) and finally "withdrawn".
#include "base/log.hpp"
#include "core/discovery/advertiser.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mdns_advertise_tool NAME|- IP|auto PORT\n";
    return 2;
  }
  log::set_sink([](log::Level level, std::string_view target, std::string_view message) {
    std::cerr << log::level_name(level) << " " << target << ": " << message << "\n";
  });
  std::string name = argv[1];
  if (name == "-" && !std::getline(std::cin, name)) {
    std::cerr << "no name on standard input\n";
    return 2;
  }
  if (!name.empty() && name.back() == '\r') name.pop_back();
  std::optional<std::string> ip;
  if (std::string(argv[2]) != "auto") ip = argv[2];
  const auto port = static_cast<std::uint16_t>(std::stoul(argv[3]));

  auto advert = advertise(name, ip, port, 1, 1);
  if (!advert) {
    std::cout << "error: " << advert.error() << std::endl;
    return 1;
  }
  std::cout << "advertising " << advert->fullname() << std::endl;
  auto stopped = advert->daemon().stopped();

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  { Advertiser dropped = std::move(*advert); }
  const bool ended = stopped.wait_for(std::chrono::seconds(5));
  std::cout << (ended ? "withdrawn" : "withdrawn (responder still running)") << std::endl;
  return ended ? 0 : 1;
}
