#pragma once

#include <string>

namespace quorvane::text {

// U+FFFD, which lossy decoding puts in place of each ill-formed part.
inline const std::string R = "\xEF\xBF\xBD";

}  // namespace quorvane::text
