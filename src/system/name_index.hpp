#pragma once
// Which names of a catalog hold each byte, each pair of bytes and each run of three bytes
// that many names hold, and where in each name a pair or a run first starts: the index a
// search starts from instead of reading every name. A query of one or two bytes is answered
// by the index alone, and one of three when a name in 32 or more holds it; a longer one only
// looks at the names that hold every pair and every kept run of three it has, first where
// the rarest of them puts it. Immutable once built; shared read-only by every reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvane {

// Where a pair or a run of three first starts in a name, counted from the name's start, up to this: a name
// with the value holds the pair there or further on.
inline constexpr std::uint8_t kFarFirst = 255;

// The names that hold one byte or pair (a posting), in catalog order: as a list of their
// positions when few do, as a bitset over all the names when many do (whichever is smaller).
struct NamePosting {
  std::size_t count = 0;                // how many names hold it; 0: none does
  const std::uint32_t* ids = nullptr;   // a list: `count` positions, ascending
  const std::uint64_t* bits = nullptr;  // a bitset: bit i of word i / 64 for name i
  // A pair's or a run's: for the k-th name that holds it, where it first starts (at most
  // kFarFirst).
  const std::uint8_t* firsts = nullptr;
  // Whether some name's first is kFarFirst: a loop over the others needs no test for it.
  bool far_firsts = false;
  bool holds(std::uint32_t name) const;

  // Calls visit(name, k) for the names that hold it, the k-th with k.
  template <class Visit>
  void for_each(Visit&& visit) const;
};

class NameIndex {
 public:
  NameIndex() = default;
  // Name i is `text` from one byte past ends[i - 1] (0 for the first) to ends[i]: one byte
  // that is no name's comes between two names.
  NameIndex(std::string_view text, const std::vector<std::uint32_t>& ends);

  std::size_t bitset_words() const { return (names_ + 63) / 64; }
  NamePosting byte(unsigned char b) const;
  NamePosting pair(unsigned char first, unsigned char second) const;
  // Three bytes in a row, kept only when a name in 32 or more holds them (as a bitset):
  // none when fewer do, whether or not some name holds them.
  NamePosting triple(unsigned char first, unsigned char second, unsigned char third) const;

 private:
  struct Slot {
    std::uint32_t count = 0;
    std::uint32_t at = 0;      // into ids_, or into words_ (a bitset's first word)
    std::uint32_t firsts = 0;  // a pair's or a run's, into firsts_
    bool dense = false;
    bool far_firsts = false;  // a pair's or a run's: some name's first is kFarFirst
  };
  NamePosting posting(const Slot& slot, bool firsts) const;

  std::size_t names_ = 0;
  std::array<Slot, 256> bytes_{};
  std::vector<std::uint16_t> pair_keys_;  // the pairs some name holds, ascending (first * 256 + second)
  std::vector<Slot> pairs_;               // beside pair_keys_
  std::vector<std::uint32_t> triple_keys_;  // the kept runs of three, ascending ((first * 256 + second) * 256 + third)
  std::vector<Slot> triples_;               // beside triple_keys_
  std::vector<std::uint32_t> ids_;        // the lists, one after the other
  std::vector<std::uint64_t> words_;      // the bitsets, one after the other
  std::vector<std::uint8_t> firsts_;      // the pairs' and runs' firsts, one after the other
};

template <class Visit>
void NamePosting::for_each(Visit&& visit) const {
  if (ids) {
    for (std::size_t k = 0; k < count; ++k) visit(ids[k], k);
    return;
  }
  std::size_t k = 0;
  for (std::size_t w = 0; k < count; ++w)
    for (std::uint64_t word = bits[w]; word; word &= word - 1)
      visit(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))), k++);
}

}  // namespace quorvane
