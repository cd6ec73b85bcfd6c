#pragma once
// Comparison of secrets (pairing tokens, trust keys) whose running time does not depend on
// where the first differing byte is, so that a phone cannot learn a secret's prefix by
// timing its answers. Only a difference in length returns early: the length of both
// secrets is public (64 characters).

#include <string_view>

namespace quorvane {

bool constant_time_equals(std::string_view a, std::string_view b) noexcept;

}  // namespace quorvane
