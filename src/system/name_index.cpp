#include "system/name_index.hpp"

#include <algorithm>
#include <limits>

namespace quorvane {
namespace {

// A gram is a byte (0-255), a pair of bytes (256 + first * 256 + second), or three bytes
// whose two pairs are both common (kGrams + the first pair's number among the common ones
// * 256 + the third byte).
constexpr std::size_t kByteGrams = 256;
constexpr std::size_t kGrams = kByteGrams + 256 * 256;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A catalog whose names have more common pairs than this has names that hold over 128 of
// them on average (few names, of long texts): its runs of three are not counted, which
// would take a table of 256 counts for each such pair. Its searches read the pairs.
constexpr std::size_t kMostCommonPairs = 4096;

// Whether a posting of `count` names of `names` is kept as a bitset (not as a list): when
// a name in 32 or more holds it, the bitset is the smaller.
bool is_common(std::size_t count, std::size_t names) { return count * 32 >= names; }

// A common pair's number among the common pairs (kNotCommon: not one).
constexpr std::uint16_t kNotCommon = 0xFFFF;

// Calls visit(gram, name, offset) for every byte and every pair of bytes of each name (a
// pair never runs from one name into the next), names in order, each name from its start.
template <class Visit>
void for_each_byte_and_pair(std::string_view text, const std::vector<std::uint32_t>& ends, Visit&& visit) {
  std::size_t start = 0;
  for (std::uint32_t name = 0; name < ends.size(); ++name) {
    const std::size_t end = ends[name];
    for (std::size_t k = start; k < end; ++k) {
      const auto first = static_cast<unsigned char>(text[k]);
      visit(first, name, k - start);
      if (k + 1 < end) visit(kByteGrams + first * 256u + static_cast<unsigned char>(text[k + 1]), name, k - start);
    }
    start = end + 1;  // past the byte that ends the name
  }
}

// Calls visit(gram, name, offset) the same way for every three bytes whose two pairs are
// common (`common`: each pair's number among them).
template <class Visit>
void for_each_run(std::string_view text, const std::vector<std::uint32_t>& ends, const std::uint16_t* common,
                  Visit&& visit) {
  const auto byte = [text](std::size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  std::size_t start = 0;
  for (std::uint32_t name = 0; name < ends.size(); ++name) {
    const std::size_t end = ends[name];
    // The number of the pair at k, then of the one after it.
    unsigned here = end - start >= 3 ? common[byte(start) * 256u + byte(start + 1)] : kNotCommon;
    for (std::size_t k = start; k + 2 < end; ++k) {
      const unsigned third = byte(k + 2);
      const unsigned next = common[byte(k + 1) * 256u + third];
      if (here != kNotCommon && next != kNotCommon) visit(kGrams + here * 256u + third, name, k - start);
      here = next;
    }
    start = end + 1;
  }
}

// Counts, for grams from `from` up to `to` that `walk` visits (a for_each_…), how many
// names hold each, each name counted once (the gram's count at gram - from).
template <class Walk>
std::vector<std::uint32_t> count_names(std::size_t from, std::size_t to, Walk&& walk) {
  std::vector<std::uint32_t> count(to - from, 0);
  std::vector<std::uint32_t> last(to - from, kNone);  // the last name that counted it
  walk([&](std::size_t gram, std::uint32_t name, std::size_t) {
    gram -= from;
    if (last[gram] != name) {
      last[gram] = name;
      ++count[gram];
    }
  });
  return count;
}

}  // namespace

bool NamePosting::holds(std::uint32_t name) const {
  if (bits) return (bits[name / 64] >> (name % 64)) & 1u;
  return std::binary_search(ids, ids + count, name);
}

NameIndex::NameIndex(std::string_view text, const std::vector<std::uint32_t>& ends) : names_(ends.size()) {
  if (text.empty()) return;  // no name holds anything (and the tables below are large)
  std::vector<std::uint32_t> count =
      count_names(0, kGrams, [&](auto&& visit) { for_each_byte_and_pair(text, ends, visit); });

  // The common pairs, numbered: only three bytes whose two pairs both are can be held by a
  // name in 32. The runs of three are counted in a second pass, by those numbers.
  std::vector<std::uint16_t> common(256 * 256, kNotCommon);
  const auto is_common_pair = [&](std::size_t pair) {
    return count[kByteGrams + pair] && is_common(count[kByteGrams + pair], names_);
  };
  std::size_t commons = 0;
  for (std::size_t pair = 0; pair < common.size(); ++pair) commons += is_common_pair(pair);
  std::size_t grams = kGrams;
  if (commons <= kMostCommonPairs) {
    commons = 0;
    for (std::size_t pair = 0; pair < common.size(); ++pair)
      if (is_common_pair(pair)) common[pair] = static_cast<std::uint16_t>(commons++);
    grams += commons * 256;
    count.resize(grams);
    const std::vector<std::uint32_t> runs =
        count_names(kGrams, grams, [&](auto&& visit) { for_each_run(text, ends, common.data(), visit); });
    // Only the common ones are kept: the rest are left to their pairs.
    for (std::size_t run = 0; run < runs.size(); ++run)
      count[kGrams + run] = is_common(runs[run], names_) ? runs[run] : 0;
  }

  // The grams kept, in gram order, each with its slot: a list costs four bytes a name, a
  // bitset one bit for every name of the catalog; a pair or three bytes also keep a byte a
  // name for where they first start. `count` becomes each gram's place among them.
  std::vector<Slot> slots;
  std::size_t list_size = 0, bitset_count = 0, firsts_size = 0;
  for (std::size_t gram = 0; gram < grams; ++gram) {
    const std::uint32_t n = count[gram];
    if (!n) {
      count[gram] = kNone;
      continue;
    }
    Slot slot{n, 0, 0, is_common(n, names_)};
    if (slot.dense) {
      slot.at = static_cast<std::uint32_t>(bitset_count++ * bitset_words());
    } else {
      slot.at = static_cast<std::uint32_t>(list_size);
      list_size += n;
    }
    if (gram >= kByteGrams) {
      slot.firsts = static_cast<std::uint32_t>(firsts_size);
      firsts_size += n;
    }
    count[gram] = static_cast<std::uint32_t>(slots.size());
    slots.push_back(slot);
  }
  const std::vector<std::uint32_t>& place = count;
  ids_.resize(list_size);
  words_.assign(bitset_count * bitset_words(), 0);
  firsts_.resize(firsts_size);

  // How many names each gram has been given so far.
  std::vector<std::uint32_t> given(slots.size(), 0);
  std::vector<std::uint32_t> last(grams, kNone);
  const auto give = [&](std::size_t gram, std::uint32_t name, std::size_t offset) {
    if (place[gram] == kNone || last[gram] == name) return;
    last[gram] = name;
    const std::uint32_t k = place[gram];
    Slot& slot = slots[k];
    if (slot.dense)
      words_[slot.at + name / 64] |= std::uint64_t{1} << (name % 64);
    else
      ids_[slot.at + given[k]] = name;
    if (gram >= kByteGrams) {
      firsts_[slot.firsts + given[k]] = static_cast<std::uint8_t>(std::min<std::size_t>(offset, kFarFirst));
      if (offset >= kFarFirst) slot.far_firsts = true;
    }
    ++given[k];
  };
  for_each_byte_and_pair(text, ends, give);
  if (grams > kGrams) for_each_run(text, ends, common.data(), give);

  for (std::size_t gram = 0; gram < kGrams; ++gram) {
    if (place[gram] == kNone) continue;
    if (gram < kByteGrams) {
      bytes_[gram] = slots[place[gram]];
    } else {
      pair_keys_.push_back(static_cast<std::uint16_t>(gram - kByteGrams));
      pairs_.push_back(slots[place[gram]]);
    }
  }
  // The kept runs of three by their bytes: the numbers of the common pairs go up with the
  // pairs, so these keys come out ascending too.
  std::vector<std::uint32_t> pair_of(grams > kGrams ? commons : 0);
  for (std::size_t pair = 0; pair < common.size() && grams > kGrams; ++pair)
    if (common[pair] != kNotCommon) pair_of[common[pair]] = static_cast<std::uint32_t>(pair);
  for (std::size_t gram = kGrams; gram < grams; ++gram) {
    if (place[gram] == kNone) continue;
    triple_keys_.push_back(pair_of[(gram - kGrams) / 256] * 256u + static_cast<std::uint32_t>((gram - kGrams) % 256));
    triples_.push_back(slots[place[gram]]);
  }
  pair_keys_.shrink_to_fit();
  pairs_.shrink_to_fit();
  triple_keys_.shrink_to_fit();
  triples_.shrink_to_fit();
}

NamePosting NameIndex::posting(const Slot& slot, bool firsts) const {
  if (!slot.count) return {};
  NamePosting posting{slot.count, nullptr, nullptr, firsts ? firsts_.data() + slot.firsts : nullptr,
                      firsts && slot.far_firsts};
  if (slot.dense)
    posting.bits = words_.data() + slot.at;
  else
    posting.ids = ids_.data() + slot.at;
  return posting;
}

NamePosting NameIndex::byte(unsigned char b) const { return posting(bytes_[b], false); }

NamePosting NameIndex::pair(unsigned char first, unsigned char second) const {
  const auto key = static_cast<std::uint16_t>(first * 256u + second);
  const auto it = std::lower_bound(pair_keys_.begin(), pair_keys_.end(), key);
  if (it == pair_keys_.end() || *it != key) return {};
  return posting(pairs_[it - pair_keys_.begin()], true);
}

NamePosting NameIndex::triple(unsigned char first, unsigned char second, unsigned char third) const {
  const std::uint32_t key = (first * 256u + second) * 256u + third;
  const auto it = std::lower_bound(triple_keys_.begin(), triple_keys_.end(), key);
  if (it == triple_keys_.end() || *it != key) return {};
  return posting(triples_[it - triple_keys_.begin()], true);
}

}  // namespace quorvane
