#include "base/free_memory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quorvane {
namespace {

#if defined(__GLIBC__)
// Resident anonymous memory of this process, in KiB.
long resident_anonymous_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}
#endif

TEST(FreeMemory, GivesBackWhatWasFreedBehindABlockStillInUse) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the C library's allocator keeps nothing to give back here";
#else
  // Small blocks come from the heap itself; one block allocated after them keeps the heap
  // from shrinking when they are freed, as the catalog's memory does after a merge.
  constexpr std::size_t kBlocks = 4096, kBlockBytes = 4096;
  std::vector<char*> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(kBlockBytes)));
    for (std::size_t b = 0; b < kBlockBytes; b += 512) blocks.back()[b] = 1;
  }
  void* pin = std::malloc(64);
  for (char* block : blocks) std::free(block);
  const long before = resident_anonymous_kib();
  release_free_memory();
  const long after = resident_anonymous_kib();
  std::free(pin);
  ASSERT_GT(before, 0);
  EXPECT_LT(after, before - 8 * 1024) << "16 MiB freed; resident before " << before << " KiB, after " << after;
#endif
}

}  // namespace
}  // namespace quorvane
