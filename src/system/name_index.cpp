#include "system/name_index.hpp"

#include <algorithm>
#include <limits>

namespace quorvane {
namespace {

// A gram is a byte (0-255) or a pair of bytes (256 + first * 256 + second).
constexpr std::size_t kByteGrams = 256;
constexpr std::size_t kGrams = kByteGrams + 256 * 256;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Calls visit(gram, name, offset) for every byte and every pair of bytes of each name (a
// pair never runs from one name into the next), names in order, each name from its start.
template <class Visit>
void for_each_gram(std::string_view text, const std::vector<std::uint32_t>& ends, Visit&& visit) {
  std::size_t start = 0;
  for (std::uint32_t name = 0; name < ends.size(); ++name) {
    const std::size_t end = ends[name];
    for (std::size_t k = start; k < end; ++k) {
      const auto first = static_cast<unsigned char>(text[k]);
      visit(first, name, k - start);
      if (k + 1 < end) visit(kByteGrams + first * 256u + static_cast<unsigned char>(text[k + 1]), name, k - start);
    }
    start = end;
  }
}

}  // namespace

bool NamePosting::holds(std::uint32_t name) const {
  if (bits) return (bits[name / 64] >> (name % 64)) & 1u;
  return std::binary_search(ids, ids + count, name);
}

NameIndex::NameIndex(std::string_view text, const std::vector<std::uint32_t>& ends) : names_(ends.size()) {
  if (text.empty()) return;  // no name holds anything (and the tables below are large)
  // How many names hold each gram, each name counted once: `last` is the last name that
  // counted it.
  std::vector<std::uint32_t> count(kGrams, 0);
  std::vector<std::uint32_t> last(kGrams, kNone);
  for_each_gram(text, ends, [&](std::size_t gram, std::uint32_t name, std::size_t) {
    if (last[gram] != name) {
      last[gram] = name;
      ++count[gram];
    }
  });

  // The grams some name holds, in gram order, each with its slot: a list costs four bytes
  // a name, a bitset one bit for every name of the catalog; a pair also keeps a byte a name
  // for where it first starts. `count` becomes each gram's place among them.
  std::vector<Slot> slots;
  std::size_t list_size = 0, bitset_count = 0, firsts_size = 0;
  for (std::size_t gram = 0; gram < kGrams; ++gram) {
    const std::uint32_t n = count[gram];
    if (!n) {
      count[gram] = kNone;
      continue;
    }
    Slot slot{n, 0, 0, static_cast<std::size_t>(n) * 32 >= names_};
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
  std::fill(last.begin(), last.end(), kNone);
  for_each_gram(text, ends, [&](std::size_t gram, std::uint32_t name, std::size_t offset) {
    if (last[gram] == name) return;
    last[gram] = name;
    const std::uint32_t k = place[gram];
    const Slot& slot = slots[k];
    if (slot.dense)
      words_[slot.at + name / 64] |= std::uint64_t{1} << (name % 64);
    else
      ids_[slot.at + given[k]] = name;
    if (gram >= kByteGrams)
      firsts_[slot.firsts + given[k]] = static_cast<std::uint8_t>(std::min<std::size_t>(offset, kFarFirst));
    ++given[k];
  });

  for (std::size_t gram = 0; gram < kGrams; ++gram) {
    if (place[gram] == kNone) continue;
    if (gram < kByteGrams) {
      bytes_[gram] = slots[place[gram]];
    } else {
      pair_keys_.push_back(static_cast<std::uint16_t>(gram - kByteGrams));
      pairs_.push_back(slots[place[gram]]);
    }
  }
  pair_keys_.shrink_to_fit();
  pairs_.shrink_to_fit();
}

NamePosting NameIndex::posting(const Slot& slot, bool pair) const {
  if (!slot.count) return {};
  NamePosting posting{slot.count, nullptr, nullptr, pair ? firsts_.data() + slot.firsts : nullptr};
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

}  // namespace quorvane
