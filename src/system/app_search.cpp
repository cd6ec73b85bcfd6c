#include "system/app_search.hpp"

#include <algorithm>
#include <limits>

#include "system/app_catalog.hpp"

namespace quorvane {

AppMatches AppMatches::all(std::size_t entries) {
  AppMatches matches;
  matches.size_ = entries;
  return matches;
}

AppMatches AppMatches::of(const NamePosting& posting) {
  AppMatches matches;
  matches.size_ = posting.count;
  matches.ids_ = posting.ids;
  matches.bits_ = posting.bits;
  return matches;
}

AppMatches AppMatches::of(const std::uint32_t* entries, std::size_t count) {
  AppMatches matches;
  matches.size_ = count;
  matches.ids_ = entries;
  return matches;
}

namespace {

// Whether the `size` bytes at `text` are those at `part`. Names and queries are short: a
// loop costs less than a call to memcmp.
bool same_bytes(const char* text, const char* part, std::size_t size) {
  for (const char* const end = part + size; part != end; ++text, ++part)
    if (*text != *part) return false;
  return true;
}

// Where `query` (two bytes or more) first starts in the catalog's text between `from` and
// `end` (a name's end); npos when nowhere. The names are short and hold every pair of bytes
// of the query, so a plain walk over them, which compares the rest only where the first two
// bytes are right, costs less than a call to a general search.
std::size_t find_in(const char* text, std::size_t from, std::size_t end, std::string_view query) {
  if (end < from + query.size()) return std::string_view::npos;
  const char first = query[0], second = query[1];
  const std::size_t last = end - query.size();
  for (std::size_t at = from; at <= last; ++at)
    if (text[at] == first && text[at + 1] == second && same_bytes(text + at + 2, query.data() + 2, query.size() - 2))
      return at;
  return std::string_view::npos;
}

// The index's answer to a query of one or two bytes.
NamePosting posting_of(const NameIndex& index, std::string_view query) {
  const auto first = static_cast<unsigned char>(query[0]);
  return query.size() == 1 ? index.byte(first) : index.pair(first, static_cast<unsigned char>(query[1]));
}

}  // namespace

std::vector<AppSearch::QueryPair> AppSearch::query_pairs(const NameIndex& index, std::string_view query) {
  std::vector<QueryPair> pairs;
  for (std::size_t k = 0; k + 1 < query.size(); ++k) {
    const NamePosting p =
        index.pair(static_cast<unsigned char>(query[k]), static_cast<unsigned char>(query[k + 1]));
    if (!p.count) return {};
    // A pair the query holds twice needs one look (at its first place in the query).
    if (std::none_of(pairs.begin(), pairs.end(), [&p](const QueryPair& q) { return q.posting.firsts == p.firsts; }))
      pairs.push_back({p, k});
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const QueryPair& a, const QueryPair& b) { return a.posting.count < b.posting.count; });
  return pairs;
}

bool AppSearch::remembers(const std::shared_ptr<const AppCatalog>& catalog) const {
  // The same control block: a catalog made later never gets the one of a catalog that is
  // gone while this still watches it.
  return !catalog_.owner_before(catalog) && !catalog.owner_before(catalog_);
}

bool AppSearch::extends_last(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const {
  // A last query of two bytes left its matches, and where each starts, to the index.
  return query_.size() >= 2 && prepared.size() > query_.size() && prepared.starts_with(query_) && remembers(catalog);
}

std::size_t AppSearch::narrowing(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const {
  if (!extends_last(catalog, prepared)) return std::numeric_limits<std::size_t>::max();
  return query_.size() == 2 ? posting_of(catalog->index, query_).count : count_;
}

std::size_t AppSearch::names_to_read(const std::shared_ptr<const AppCatalog>& catalog,
                                     std::string_view prepared) const {
  if (prepared.size() <= 2 || (prepared == query_ && remembers(catalog))) return 0;
  const std::vector<QueryPair> pairs = query_pairs(catalog->index, prepared);
  return pairs.empty() ? 0 : std::min(narrowing(catalog, prepared), pairs.front().posting.count);
}

AppMatches AppSearch::find(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) {
  if (prepared.size() <= 2) {
    // The index holds these matches, and where each starts: nothing to keep.
    make_room(0);
  } else if (prepared != query_ || !remembers(catalog)) {
    // From the last query's matches when the query extends it, unless fewer names hold
    // one of its pairs.
    const std::vector<QueryPair> pairs = query_pairs(catalog->index, prepared);
    if (pairs.empty()) {
      make_room(0);  // some pair is in no name
    } else if (narrowing(catalog, prepared) <= pairs.front().posting.count) {
      if (query_.size() == 2) take_pair(*catalog);
      narrow(*catalog, prepared);
    } else {
      search_afresh(*catalog, prepared, pairs);
    }
  }
  catalog_ = catalog;
  query_.assign(prepared);
  return prepared.size() <= 2 ? AppMatches::of(posting_of(catalog->index, prepared))
                              : AppMatches::of(entries_.get(), count_);
}

void AppSearch::make_room(std::size_t count) {
  count_ = 0;
  if (count == 0) {
    entries_.reset();
    starts_.reset();
    room_ = 0;
  } else if (room_ < count) {
    // Every slot is written before it is read: none is cleared first.
    entries_ = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    starts_ = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    room_ = count;
  }
}

void AppSearch::take_pair(const AppCatalog& catalog) {
  const NamePosting pair = posting_of(catalog.index, query_);
  make_room(pair.count);
  const char* const text = catalog.lower_text.data();
  const std::uint32_t* const ends = catalog.lower_ends.data();
  pair.for_each([&](std::uint32_t entry, std::size_t k) {
    const std::size_t begin = entry ? ends[entry - 1] : 0;
    const std::uint8_t first = pair.firsts[k];
    entries_[k] = entry;
    // A pair far into a long name: its place is looked for.
    starts_[k] = static_cast<std::uint32_t>(first < kFarFirst ? begin + first
                                                               : find_in(text, begin + kFarFirst, ends[entry], query_));
  });
  count_ = pair.count;
}

void AppSearch::narrow(const AppCatalog& catalog, std::string_view prepared) {
  // Each match of the longer query is a match of the shorter one, and starts where an
  // occurrence of the shorter one does: at its first, where only the added bytes need a
  // look, or further on in the name.
  const char* const text = catalog.lower_text.data();
  const std::uint32_t* const ends = catalog.lower_ends.data();
  const std::size_t matched = query_.size();
  const std::string_view added = prepared.substr(matched);
  const auto keep_where = [&](auto&& goes_on) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count_; ++k) {
      const std::uint32_t entry = entries_[k];
      const std::size_t end = ends[entry];
      std::size_t at = starts_[k];
      if (end - at < prepared.size() || !goes_on(text + at + matched)) at = find_in(text, at + 1, end, prepared);
      if (at == std::string_view::npos) continue;
      entries_[kept] = entry;
      starts_[kept] = static_cast<std::uint32_t>(at);
      ++kept;
    }
    count_ = kept;
  };
  // A user typing adds one byte at a time, mostly.
  if (added.size() == 1)
    keep_where([c = added[0]](const char* next) { return *next == c; });
  else
    keep_where([&added](const char* next) { return same_bytes(next, added.data(), added.size()); });
}

void AppSearch::search_afresh(const AppCatalog& catalog, std::string_view prepared,
                              const std::vector<QueryPair>& pairs) {
  // Only the names that hold every pair of bytes of the query can hold the query, and in
  // those it starts where its rarest pair first does (that far before it), or further on.
  const NamePosting& rarest = pairs.front().posting;
  const std::size_t offset = pairs.front().offset;
  make_room(rarest.count);
  const char* const text = catalog.lower_text.data();
  const std::uint32_t* const ends = catalog.lower_ends.data();
  const auto look = [&](std::uint32_t entry, std::size_t k) {
    const std::size_t begin = entry ? ends[entry - 1] : 0;
    const std::size_t end = ends[entry];
    const std::size_t first = pairs.front().posting.firsts[k];
    const std::size_t from = begin + (first > offset ? first - offset : 0);
    const std::size_t at =
        first < kFarFirst && first >= offset && end - from >= prepared.size() &&
                same_bytes(text + from, prepared.data(), prepared.size())
            ? from
            : find_in(text, from, end, prepared);
    if (at == std::string_view::npos) return;
    entries_[count_] = entry;
    starts_[count_] = static_cast<std::uint32_t>(at);
    ++count_;
  };
  if (rarest.ids || pairs.size() == 1) {
    rarest.for_each([&](std::uint32_t entry, std::size_t k) {
      if (std::all_of(pairs.begin() + 1, pairs.end(), [entry](const QueryPair& p) { return p.posting.holds(entry); }))
        look(entry, k);
    });
    return;
  }
  // Every posting a bitset: their intersection a word at a time. A name's place among the
  // rarest pair's names is counted along (a count of bits is a call where the processor
  // has no instruction for it: once a word that holds no match).
  const std::size_t words = catalog.index.bitset_words();
  std::size_t k = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t names = rarest.bits[w];
    std::uint64_t all = names;
    for (std::size_t p = 1; p < pairs.size() && all; ++p) all &= pairs[p].posting.bits[w];
    if (!all) {
      k += static_cast<std::size_t>(__builtin_popcountll(names));
      continue;
    }
    for (std::uint64_t left = names; left; left &= left - 1, ++k) {
      const std::uint64_t name = left & (~left + 1);
      if (all & name) look(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(name))), k);
    }
  }
}

}  // namespace quorvane
