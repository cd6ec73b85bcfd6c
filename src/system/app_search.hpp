#pragma once
// Searching a catalog's lower-cased names for a query, the way list_apps does it: the
// entries whose name holds the query, in catalog order. Each phone keeps its last search
// (AppSearch): paging through one query asks for the same matches again, and a user typing
// sends queries that each extend the one before, whose matches are then all the names that
// need a look. The index answers a query of one or two bytes, and one of three that many
// names hold, by itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/name_index.hpp"

namespace quorvane {

struct AppCatalog;  // system/app_catalog.hpp

// The positions of the entries that match one query, ascending: every entry, a posting of
// the catalog's index, or a list. A view: valid while the catalog and the search it came
// from stay as they are.
class AppMatches {
 public:
  static AppMatches all(std::size_t entries);
  static AppMatches of(const NamePosting& posting);
  static AppMatches of(const std::uint32_t* entries, std::size_t count);

  std::size_t size() const { return size_; }
  // Calls visit(position) for the matches from the first-th up to, not including, the stop-th.
  template <class Visit>
  void for_each(std::size_t first, std::size_t stop, Visit&& visit) const;

 private:
  std::size_t size_ = 0;
  const std::uint32_t* ids_ = nullptr;   // a list, or
  const std::uint64_t* bits_ = nullptr;  // a bitset; neither: every entry
};

// One phone's searches, one after the other (not thread-safe: its session asks, on its
// network thread or on a pool thread while it waits). Holds the last query's matches only
// when they are not the index's own, with where the query starts in each name.
class AppSearch {
 public:
  // The matches of `prepared` (trimmed and lower-cased already; not empty) in `catalog`.
  AppMatches find(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared);

  // How many names find would look at one by one: 0 for the last query again and for a
  // query the index answers.
  std::size_t names_to_read(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const;

 private:
  // A pair of bytes of a query, or a run of three the index keeps: the names that hold it,
  // and where it starts in the query.
  struct QueryGram {
    NamePosting posting;
    std::size_t offset = 0;
  };
  // Every pair of bytes of `prepared` (three bytes or more) and, when it is longer, every
  // run of three the index keeps, each once, those the fewest names hold first; none when
  // some pair is in no name at all. Kept for the query asked last: names_to_read's are
  // find's when the find follows for the same query.
  const std::vector<QueryGram>& grams_of(const std::shared_ptr<const AppCatalog>& catalog,
                                         std::string_view prepared) const;

  bool remembers(const std::shared_ptr<const AppCatalog>& catalog) const;
  bool extends_last(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const;
  // How many matches of the last query narrowing would read; the most there is when the
  // query does not extend it.
  std::size_t narrowing(const std::shared_ptr<const AppCatalog>& catalog, std::string_view prepared) const;
  // Room for `count` matches (none: the room is given back); no match kept.
  void make_room(std::size_t count);
  // The matches of a query that extends the last one, which the index answered (`last`,
  // its pair or run of three), from that answer.
  void narrow_posting(const AppCatalog& catalog, const NamePosting& last, std::string_view prepared);
  // The matches of a query that extends the last one (three bytes or more), from the last
  // one's matches.
  void narrow(const AppCatalog& catalog, std::string_view prepared);
  // The matches of a query of three bytes or more, from the index: its pairs and runs.
  void search_afresh(const AppCatalog& catalog, std::string_view prepared, const std::vector<QueryGram>& grams);

  std::weak_ptr<const AppCatalog> catalog_;
  std::string query_;
  // grams_of's last answer, for that query of that catalog (a cache: const callers fill it).
  mutable std::vector<QueryGram> grams_;
  mutable std::string grams_query_;
  mutable std::weak_ptr<const AppCatalog> grams_catalog_;
  // For a query the index does not answer: the `count_` matching entries and, beside each,
  // where the query first starts in its lower-cased name (a position in the catalog's
  // lower_text); room for `room_` of them.
  std::unique_ptr<std::uint32_t[]> entries_;
  std::unique_ptr<std::uint32_t[]> starts_;
  std::size_t count_ = 0;
  std::size_t room_ = 0;
};

template <class Visit>
void AppMatches::for_each(std::size_t first, std::size_t stop, Visit&& visit) const {
  if (first >= stop) return;
  if (ids_) {
    for (std::size_t k = first; k < stop; ++k) visit(static_cast<std::size_t>(ids_[k]));
    return;
  }
  if (!bits_) {
    for (std::size_t k = first; k < stop; ++k) visit(k);
    return;
  }
  // The first-th set bit: whole words skipped by their counts.
  std::size_t word = 0, seen = 0;
  for (;; ++word) {
    const auto n = static_cast<std::size_t>(__builtin_popcountll(bits_[word]));
    if (seen + n > first) break;
    seen += n;
  }
  std::uint64_t bits = bits_[word];
  for (; seen < first; ++seen) bits &= bits - 1;
  for (std::size_t k = first; k < stop; ++k) {
    while (!bits) bits = bits_[++word];
    visit(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
    bits &= bits - 1;
  }
}

}  // namespace quorvane
