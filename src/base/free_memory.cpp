#include "base/free_memory.hpp"

// Any C library header defines __GLIBC__; without one it is not defined yet below.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvane {

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace quorvane
