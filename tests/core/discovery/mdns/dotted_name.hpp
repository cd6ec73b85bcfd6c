#pragma once
// The tests spell names as dotted text; each is known to be valid.

#include "core/discovery/mdns/dns_message.hpp"

#include <string_view>

namespace quorvane::mdns {

inline Name name(std::string_view dotted_text) { return *name_from_dotted(dotted_text); }

}  // namespace quorvane::mdns
