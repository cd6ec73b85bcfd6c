#pragma once
// The icons of one server run. The cache is portable (system/icon_cache.hpp), so that its
// rules (a none remembered too, ASCII-folded keys, lock order with the manual list) are
// tested natively; the backend keeps it under its own name.

#include "system/icon_cache.hpp"

namespace quorvane::windows {

using IconCache = quorvane::IconCache;

}  // namespace quorvane::windows
