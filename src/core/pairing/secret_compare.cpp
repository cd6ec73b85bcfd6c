#include "core/pairing/secret_compare.hpp"

namespace quorvane {

bool constant_time_equals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  // Every byte is visited and the differences are only ORed together; the volatile
  // accumulator keeps the compiler from turning the loop back into an early exit.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace quorvane
