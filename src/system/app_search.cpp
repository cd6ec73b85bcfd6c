#include "system/app_search.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Calls body(goes_on) with goes_on(text): whether the bytes at `text` are those of `part`
// (one byte or more), one compare when it is one byte, as a user typing mostly adds.
template <class Body>
void with_bytes(std::string_view part, Body&& body) {
  if (part.size() == 1)
    body([c = part[0]](const char* text) { return *text == c; });
  else
    body([part](const char* text) { return same_bytes(text, part.data(), part.size()); });
}

// A query (two bytes or more) looked for in the catalog's names, with its first two bytes
// in every lane where the processor compares sixteen bytes at once.
struct Needle {
  explicit Needle(std::string_view text) : query(text) {
#if defined(__SSE2__)
    first = _mm_set1_epi8(text[0]);
    second = _mm_set1_epi8(text[1]);
    if (text.size() <= 16) {
      char bytes[16] = {};
      std::copy(text.begin(), text.end(), bytes);
      whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      whole_mask = text.size() == 16 ? 0xFFFFu : (1u << text.size()) - 1;
    }
#endif
  }
  std::string_view query;
#if defined(__SSE2__)
  __m128i first, second;
  __m128i whole = _mm_setzero_si128();  // the query when it has sixteen bytes or fewer
  unsigned whole_mask = 0;              // its bytes' lanes; 0: longer
#endif
};

// The catalog's lower-cased names, one after the other.
struct Names {
  explicit Names(const AppCatalog& catalog)
      : text(catalog.lower_text.data()), size(catalog.lower_text.size()), ends(catalog.lower_ends.data()) {}
  std::size_t begin(std::uint32_t entry) const { return entry ? ends[entry - 1] + 1 : 0; }

  // Whether `needle` starts at `at`, in the name that holds `at` (kNameEnd ends the compare).
  bool holds_at(std::size_t at, const Needle& needle) const {
#if defined(__SSE2__)
    // One compare of sixteen bytes where they end inside the text or on its terminator.
    if (needle.whole_mask && at + 16 <= size) {
      const auto same = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), needle.whole)));
      return (same & needle.whole_mask) == needle.whole_mask;
    }
#endif
    return same_bytes(text + at, needle.query.data(), needle.query.size());
  }

  // Where `needle` first starts between `from` and `end` (a name's end); npos when nowhere.
  // The names that get here hold every pair of bytes of the query, mostly where it is not:
  // the places whose first two bytes are right are found sixteen at a time, and only there
  // is the rest compared.
  std::size_t find(std::size_t from, std::size_t end, const Needle& needle) const {
    const std::string_view query = needle.query;
    if (end < from + query.size()) return std::string_view::npos;
    const std::size_t last = end - query.size();
    std::size_t at = from;
#if defined(__SSE2__)
    // Both loads end inside the text or on the terminator that follows it.
    for (; at <= last && at + 16 <= size; at += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
      auto places = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, needle.first), _mm_cmpeq_epi8(next, needle.second))));
      if (last - at < 15) places &= (2u << (last - at)) - 1;  // none past the last place
      for (; places; places &= places - 1) {
        const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(places));
        if (same_bytes(text + place + 2, query.data() + 2, query.size() - 2)) return place;
      }
    }
#endif
    for (; at <= last; ++at)
      if (text[at] == query[0] && text[at + 1] == query[1] &&
          same_bytes(text + at + 2, query.data() + 2, query.size() - 2))
        return at;
    return std::string_view::npos;
  }

  const char* text;
  std::size_t size;
  const std::uint32_t* ends;
};

// Calls visit(entry, begin, k) for the names of a posting, the k-th with k, each with where
// it begins in the catalog's text (`ends`: the names' ends), in catalog order. The first
// name of the catalog, the only one that begins after no name's end, is met before the
// loops, which then read a name's beginning with no test.
template <class Visit>
void for_each_name(const NamePosting& posting, const std::uint32_t* ends, Visit&& visit) {
  if (posting.ids) {
    std::size_t k = 0;
    if (posting.count && posting.ids[0] == 0) visit(std::uint32_t{0}, std::size_t{0}, k++);
    for (; k < posting.count; ++k) {
      const std::size_t entry = posting.ids[k];
      visit(static_cast<std::uint32_t>(entry), static_cast<std::size_t>(ends[entry - 1]) + 1, k);
    }
    return;
  }
  std::size_t k = 0;
  for (std::size_t w = 0; k < posting.count; ++w) {
    std::uint64_t word = posting.bits[w];
    if (w == 0 && (word & 1)) {
      visit(std::uint32_t{0}, std::size_t{0}, k++);
      word &= word - 1;
    }
    for (; word; word &= word - 1, ++k) {
      const std::size_t entry = w * 64 + static_cast<unsigned>(__builtin_ctzll(word));
      visit(static_cast<std::uint32_t>(entry), static_cast<std::size_t>(ends[entry - 1]) + 1, k);
    }
  }
}

// A mark on an entry of a first pass (catalog positions stay far below it: every page
// item takes more than two bytes of a text addressed with 32 bits).
constexpr std::uint32_t kLookFurther = 0x80000000u;

// The second pass over the `count` matches a first pass wrote: a marked one's place is
// looked for from where it says (that place too), and it is dropped when there is none.
// Returns how many are kept.
std::size_t look_further(const Names& names, const Needle& needle, std::uint32_t* entries, std::uint32_t* starts,
                         std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t entry = entries[k];
    std::size_t at = starts[k];
    if (entry & kLookFurther) {
      entry &= ~kLookFurther;
      at = names.find(at, names.ends[entry], needle);
      if (at == std::string_view::npos) continue;
    }
    entries[kept] = entry;
    starts[kept] = static_cast<std::uint32_t>(at);
    ++kept;
  }
  return kept;
}


// Whether the index answers `query` by itself: one byte, a pair, or a run of three it keeps.
// `answer`: its matches then.
bool index_answers(const NameIndex& index, std::string_view query, NamePosting& answer) {
  const auto first = static_cast<unsigned char>(query[0]);
  if (query.size() == 1) {
    answer = index.byte(first);
    return true;
  }
  const auto second = static_cast<unsigned char>(query[1]);
  if (query.size() == 2) {
    answer = index.pair(first, second);
    return true;
  }
  if (query.size() > 3) return false;
  answer = index.triple(first, second, static_cast<unsigned char>(query[2]));
  return answer.count != 0;
}

// Whether `watched` watches `catalog`: the same control block, which a catalog made later
// never gets while `watched` still watches one that is gone.
bool same_catalog(const std::weak_ptr<const AppCatalog>& watched, const std::shared_ptr<const AppCatalog>& catalog) {
  return !watched.owner_before(catalog) && !catalog.owner_before(watched);
}

}  // namespace

const std::vector<AppSearch::QueryGram>& AppSearch::grams_of(const std::shared_ptr<const AppCatalog>& catalog,
                                                             std::string_view prepared) const {
  if (prepared == grams_query_ && same_catalog(grams_catalog_, catalog)) return grams_;
  grams_.clear();
  grams_query_.assign(prepared);
  grams_catalog_ = catalog;
  const NameIndex& index = catalog->index;
  const auto add = [this](const NamePosting& p, std::size_t offset) {
    // One the query holds twice needs one look (at its first place in the query).
    if (std::none_of(grams_.begin(), grams_.end(), [&p](const QueryGram& q) { return q.posting.firsts == p.firsts; }))
      grams_.push_back({p, offset});
  };
  const auto byte = [prepared](std::size_t k) { return static_cast<unsigned char>(prepared[k]); };
  for (std::size_t k = 0; k + 1 < prepared.size(); ++k) {
    const NamePosting p = index.pair(byte(k), byte(k + 1));
    if (!p.count) {
      grams_.clear();
      return grams_;
    }
    add(p, k);
  }
  // A query of three bytes that has a kept run is the index's; a longer one is read from
  // its rarest pair or run.
  if (prepared.size() > 3)
    for (std::size_t k = 0; k + 2 < prepared.size(); ++k)
      if (const NamePosting p = index.triple(byte(k), byte(k + 1), byte(k + 2)); p.count) add(p, k);
  // A query has a few of them: sorted in place (a stable sort would take a buffer), equal
  // ones kept in query order.
  for (std::size_t k = 1; k < grams_.size(); ++k)
    for (std::size_t j = k; j > 0 && grams_[j].posting.count < grams_[j - 1].posting.count; --j)
      std::swap(grams_[j], grams_[j - 1]);
  return grams_;
}

bool AppSearch::remembers(const std::shared_ptr<const AppCatalog>& catalog) const {
  return same_catalog(catalog_, catalog);
}

bool AppSearch::extends_last(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const {
  // A last query of one byte left no place in each name to narrow from.
  return query_.size() >= 2 && prepared.size() > query_.size() && prepared.starts_with(query_) && remembers(catalog);
}

std::size_t AppSearch::narrowing(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const {
  if (!extends_last(catalog, prepared)) return std::numeric_limits<std::size_t>::max();
  NamePosting last;
  return index_answers(catalog->index, query_, last) ? last.count : count_;
}

std::size_t AppSearch::names_to_read(const std::shared_ptr<const AppCatalog>& catalog,
                                     std::string_view prepared) const {
  NamePosting answer;
  if (index_answers(catalog->index, prepared, answer) || (prepared == query_ && remembers(catalog))) return 0;
  const std::vector<QueryGram>& grams = grams_of(catalog, prepared);
  return grams.empty() ? 0 : std::min(narrowing(catalog, prepared), grams.front().posting.count);
}

AppMatches AppSearch::find(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) {
  NamePosting answer;
  const bool indexed = index_answers(catalog->index, prepared, answer);
  if (indexed) {
    // The index holds these matches, and where each starts: nothing to keep.
    make_room(0);
  } else if (prepared != query_ || !remembers(catalog)) {
    if (const std::vector<QueryGram>& grams = grams_of(catalog, prepared); grams.empty()) {
      make_room(0);  // some pair is in no name
    } else if (narrowing(catalog, prepared) <= grams.front().posting.count) {
      // From the last query's matches, as it extends it, unless fewer names hold one of
      // its pairs or runs.
      NamePosting last;
      if (index_answers(catalog->index, query_, last))
        narrow_posting(*catalog, last, prepared);
      else
        narrow(*catalog, prepared);
    } else {
      search_afresh(*catalog, prepared, grams);
    }
  }
  catalog_ = catalog;
  query_.assign(prepared);
  return indexed ? AppMatches::of(answer) : AppMatches::of(entries_.get(), count_);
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

void AppSearch::narrow_posting(const AppCatalog& catalog, const NamePosting& last, std::string_view prepared) {
  // The last query's matches are the index's own, each with where the last query first
  // starts: they are read from there as they are narrowed, not copied out first.
  make_room(last.count);
  const Names names(catalog);
  const std::size_t matched = query_.size();
  std::uint32_t* const entries = entries_.get();
  std::uint32_t* const starts = starts_.get();
  std::size_t marked = 0;
  // Only long names have a first of kFarFirst: most postings have none, and no test for it.
  const auto narrow_all = [&](auto test_far) {
    with_bytes(prepared.substr(matched), [&](auto&& goes_on) {
      for_each_name(last, names.ends, [&](std::uint32_t entry, std::size_t begin, std::size_t k) {
        const std::uint8_t first = last.firsts[k];
        const std::size_t at = begin + first;
        entries[k] = entry;
        starts[k] = static_cast<std::uint32_t>(at);
        // Mostly so as a user types a name (and then the loop is kept straight). A name too
        // short for the query fails the compare at its kNameEnd.
        if (__builtin_expect((test_far && first == kFarFirst) || !goes_on(names.text + at + matched), 0)) {
          // Further on in the name, or nowhere: left to a second pass, which calls out (and
          // looks from here: a query far into a long name is where the index stopped
          // counting, or further on).
          entries[k] = entry | kLookFurther;
          ++marked;
        }
      });
    });
  };
  if (last.far_firsts)
    narrow_all(std::true_type{});
  else
    narrow_all(std::false_type{});
  count_ = marked ? look_further(names, Needle(prepared), entries, starts, last.count) : last.count;
}

void AppSearch::narrow(const AppCatalog& catalog, std::string_view prepared) {
  // Each match of the longer query is a match of the shorter one, and starts where an
  // occurrence of the shorter one does: at its first, where only the added bytes need a
  // look, or further on in the name.
  const Names names(catalog);
  const std::size_t matched = query_.size();
  std::uint32_t* const entries = entries_.get();
  std::uint32_t* const starts = starts_.get();
  const std::size_t count = count_;
  std::size_t marked = 0;
  with_bytes(prepared.substr(matched), [&](auto&& goes_on) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = starts[k];
      // A name too short for the query fails the compare at its kNameEnd.
      if (!goes_on(names.text + at + matched)) {
        // Further on in the name, or nowhere: left to a second pass, which calls out.
        entries[k] |= kLookFurther;
        starts[k] = static_cast<std::uint32_t>(at + 1);
        ++marked;
      }
    }
  });
  if (marked) count_ = look_further(names, Needle(prepared), entries, starts, count);
}

void AppSearch::search_afresh(const AppCatalog& catalog, std::string_view prepared,
                              const std::vector<QueryGram>& grams) {
  // Only the names that hold every pair of bytes of the query can hold the query, and in
  // those it starts where its rarest pair or run first does (that far before it), or
  // further on.
  const NamePosting& rarest = grams.front().posting;
  const std::size_t offset = grams.front().offset;
  make_room(rarest.count);
  const Names names(catalog);
  const Needle needle(prepared);
  std::uint32_t* const entries = entries_.get();
  std::uint32_t* const starts = starts_.get();
  std::size_t kept = 0;
  const auto search = [&](auto&& rest_at) {
    const auto look = [&](std::uint32_t entry, std::size_t begin, std::size_t k) __attribute__((always_inline)) {
      const std::size_t first = rarest.firsts[k];
      std::size_t at = begin;
      if (first >= offset) {
        at += first - offset;
        // A name too short for the query fails the compare at its kNameEnd.
        if (__builtin_expect(first < kFarFirst && rest_at(at), 1)) {
          entries[kept] = entry;
          starts[kept] = static_cast<std::uint32_t>(at);
          ++kept;
          return;
        }
        if (first < kFarFirst) ++at;
      }
      at = names.find(at, names.ends[entry], needle);
      if (at == std::string_view::npos) return;
      entries[kept] = entry;
      starts[kept] = static_cast<std::uint32_t>(at);
      ++kept;
    };
    if (rarest.ids || grams.size() == 1) {
      for_each_name(rarest, names.ends, [&](std::uint32_t entry, std::size_t begin, std::size_t k) {
        if (std::all_of(grams.begin() + 1, grams.end(), [entry](const QueryGram& g) { return g.posting.holds(entry); }))
          look(entry, begin, k);
      });
      return;
    }
    // Every posting a bitset: their intersection a word at a time. A name's place among the
    // rarest one's names is counted along (a count of bits is a call where the processor
    // has no instruction for it: once a word that holds no match).
    const std::size_t words = catalog.index.bitset_words();
    std::size_t k = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t held = rarest.bits[w];
      std::uint64_t all = held;
      for (std::size_t g = 1; g < grams.size() && all; ++g) all &= grams[g].posting.bits[w];
      if (!all) {
        k += static_cast<std::size_t>(__builtin_popcountll(held));
        continue;
      }
      for (std::uint64_t left = held; left; left &= left - 1, ++k) {
        const std::uint64_t name = left & (~left + 1);
        if (!(all & name)) continue;
        const auto entry = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(name)));
        look(entry, names.begin(entry), k);
      }
    }
  };
  if (prepared.size() == 3) {
    // The one byte of the query outside its rarest pair (a query of three bytes has no run
    // of three here: the index answers those it keeps): one compare.
    const std::size_t other = offset == 0 ? 2 : 0;
    search([text = names.text, other, c = prepared[other]](std::size_t at) { return text[at + other] == c; });
  } else {
    search([&](std::size_t at) { return names.holds_at(at, needle); });
  }
  count_ = kept;
}

}  // namespace quorvane
