#include "system/app_search.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "system/app_catalog.hpp"
#include "system/search_oracle.hpp"

namespace quorvane {
namespace {

using testing::positions;
using testing::plain_search;
using Positions = std::vector<std::size_t>;

std::shared_ptr<const AppCatalog> catalog_of(const std::vector<std::string>& names) {
  std::vector<AppEntry> apps;
  for (std::size_t i = 0; i < names.size(); ++i) apps.push_back({names[i], "id" + std::to_string(i)});
  return make_app_catalog(apps);
}

TEST(AppSearch, AnswersEachQueryAsThePlainSearch) {
  const auto catalog = catalog_of({"Code", "Visual Studio Code", "", "\u00c9diteur", "Zed", "ee", "eee code",
                                   "Codex", "x", "Studio"});
  // One phone's queries in a row: typed letter by letter, asked again, shortened, changed,
  // typed on from a query that had been shortened. A match never runs from one name into
  // the next ("dez" is "…éditeur" + "zed"), a name matches once however often it holds the
  // query, and a query that holds one pair of bytes twice ("eee") needs both.
  const std::pair<const char*, Positions> asks[] = {
      {"c", {0, 1, 6, 7}},
      {"co", {0, 1, 6, 7}},
      {"cod", {0, 1, 6, 7}},
      {"code", {0, 1, 6, 7}},
      {"codex", {7}},
      {"codex", {7}},
      {"code", {0, 1, 6, 7}},
      {"code ", {}},
      {"dio", {1, 9}},
      {"dio c", {1}},
      {"dio co", {1}},
      {"\u00e9d", {3}},
      {"\u00e9diteur", {3}},
      {"dez", {}},
      {"urzed", {}},
      {"ee", {5, 6}},
      {"eee", {6}},
      {"eee code", {6}},
      {"eee codes", {}},
      {"x", {7, 8}},
      {"visual studio code and more", {}},
      {"st", {1, 9}},
      {"stu", {1, 9}},
      {"studio", {1, 9}},
  };
  AppSearch search;
  for (const auto& [query, want] : asks) {
    SCOPED_TRACE(query);
    EXPECT_EQ(positions(search.find(catalog, query)), want);
    EXPECT_EQ(want, plain_search(*catalog, query));
  }
}

TEST(AppSearch, ANewCatalogIsSearchedAfresh) {
  const auto older = catalog_of({"Code", "Codex", "Notes"});
  const auto newer = catalog_of({"Notes", "Code", "Zip", "Codec"});
  AppSearch search;
  EXPECT_EQ(positions(search.find(older, "cod")), (Positions{0, 1}));
  // The same query again, and a query that extends it, on a catalog made since.
  EXPECT_EQ(positions(search.find(newer, "cod")), (Positions{1, 3}));
  EXPECT_EQ(positions(search.find(older, "code")), (Positions{0, 1}));
  EXPECT_EQ(positions(search.find(newer, "codec")), (Positions{3}));
  EXPECT_EQ(positions(search.find(newer, "co")), (Positions{1, 3}));
}

TEST(AppSearch, FindsQueriesFarIntoLongNames) {
  const std::string far(300, '-');
  const auto catalog = catalog_of({far + "studio", "st" + far + "studio", far + "st" + far + "stu", "studio"});
  AppSearch search;
  const std::pair<std::string, Positions> asks[] = {
      {"st", {0, 1, 2, 3}}, {"stu", {0, 1, 2, 3}}, {"studio", {0, 1, 3}}, {"-st", {0, 1, 2}}, {"-stu", {0, 1, 2}},
      {"o", {0, 1, 3}},  {"-studio", {0, 1}}};
  for (const auto& [query, want] : asks) {
    SCOPED_TRACE(query);
    EXPECT_EQ(positions(search.find(catalog, query)), want);
    EXPECT_EQ(want, plain_search(*catalog, query));
  }
}

TEST(AppSearch, NamesToReadCountsOnlyTheNamesASearchLooksAt) {
  std::vector<std::string> names(100, "ab bc cb");
  names[7] = "abcb";
  names[50] = "studio code";
  const auto catalog = catalog_of(names);
  AppSearch search;
  // The index answers one or two bytes, and three that many names hold; a longer query
  // reads the names that hold its rarest pair, or, when it extends the last query and that
  // one matched fewer names, those matches.
  EXPECT_EQ(search.names_to_read(catalog, "a"), 0u);
  EXPECT_EQ(search.names_to_read(catalog, "ab"), 0u);
  EXPECT_EQ(search.names_to_read(catalog, "ab "), 0u) << "three bytes that many names hold";
  EXPECT_EQ(search.names_to_read(catalog, "abc"), 99u);
  EXPECT_EQ(search.names_to_read(catalog, "studio"), 1u);
  EXPECT_EQ(search.names_to_read(catalog, "xyz"), 0u) << "no name holds a pair of it";
  EXPECT_EQ(search.find(catalog, "ab").size(), 99u);
  EXPECT_EQ(search.names_to_read(catalog, "abc"), 99u);
  EXPECT_EQ(positions(search.find(catalog, "abc")), (Positions{7}));
  EXPECT_EQ(search.names_to_read(catalog, "abc"), 0u) << "asked again";
  EXPECT_EQ(search.names_to_read(catalog, "abcb"), 1u);
  EXPECT_EQ(positions(search.find(catalog, "abcb")), (Positions{7}));
}

TEST(AppSearch, PostingsAreListsWhenFewNamesHoldAPairAndBitsetsWhenMany) {
  std::vector<std::string> names(200, "ab");
  names[3] = "abq";
  const auto catalog = catalog_of(names);
  const NamePosting rare = catalog->index.pair('b', 'q');
  const NamePosting common = catalog->index.pair('a', 'b');
  ASSERT_EQ(rare.count, 1u);
  EXPECT_NE(rare.ids, nullptr);
  EXPECT_TRUE(rare.holds(3));
  EXPECT_FALSE(rare.holds(4));
  ASSERT_EQ(common.count, 200u);
  EXPECT_NE(common.bits, nullptr);
  EXPECT_TRUE(common.holds(199));
  EXPECT_EQ(catalog->index.byte('z').count, 0u);
  EXPECT_EQ(catalog->index.pair('q', 'a').count, 0u) << "a pair never runs from one name into the next";
}

TEST(AppSearch, TheIndexKeepsThreeBytesOnlyWhenManyNamesHoldThem) {
  std::vector<std::string> names(200, "abc");
  names[3] = "abcq";
  const auto catalog = catalog_of(names);
  const NamePosting common = catalog->index.triple('a', 'b', 'c');
  ASSERT_EQ(common.count, 200u);
  EXPECT_NE(common.bits, nullptr);
  EXPECT_NE(common.firsts, nullptr);
  EXPECT_EQ(catalog->index.triple('b', 'c', 'q').count, 0u) << "one name in 200 holds it";
  EXPECT_EQ(catalog->index.triple('c', 'a', 'b').count, 0u) << "never from one name into the next";
  AppSearch search;
  EXPECT_EQ(positions(search.find(catalog, "bcq")), (Positions{3}));
  EXPECT_EQ(positions(search.find(catalog, "abcq")), (Positions{3}));
}

TEST(AppSearch, QueriesHoldingTheByteThatEndsANameMatchNothing) {
  // The catalog's text puts a byte that UTF-8 never has after each name; names that are not
  // UTF-8 are lower-cased to UTF-8 first. A query that holds the byte matches no name, and
  // never one name's end and the next one's start.
  const std::string end = "\xFF";
  const auto catalog = catalog_of({"ab", "b", "a", "x" + end + end + "y", "b" + end});
  const std::pair<std::string, Positions> asks[] = {
      {end, {}},          {"b" + end, {}},        {"b" + end + "a", {}}, {"b", {0, 1, 4}},
      {"b" + end, {}},    {"ab" + end + "b", {}}, {"x" + end, {}},       {"x" + end + end + "y", {}},
      {"x\uFFFD", {3}},   {"x\uFFFD\uFFFDy", {3}},
  };
  AppSearch search;
  for (const auto& [query, want] : asks) {
    SCOPED_TRACE(query);
    EXPECT_EQ(positions(search.find(catalog, query)), want);
    EXPECT_EQ(want, plain_search(*catalog, query));
  }
}

TEST(AppSearch, NamesOfThousandsOfCommonPairsAreSearchedFromThePairs) {
  // One long name holds over 4,096 pairs (no capitals: lower-casing keeps them), each
  // common: its runs of three are not kept.
  std::string seconds;
  for (int c = 1; c < 128; ++c)
    if (c < 'A' || c > 'Z') seconds += static_cast<char>(c);
  std::string name;
  for (char first = 1; first <= '@'; ++first)
    for (const char second : seconds) name += {first, second};
  const auto catalog = catalog_of({name, "abcd"});
  EXPECT_EQ(catalog->index.triple(1, 1, 1).count, 0u);
  AppSearch search;
  const std::vector<std::string> queries = {"\x01\x01\x01", "\x01\x01\x01\x02", "bcd", "abcd", "!a\x01", "abc"};
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(positions(search.find(catalog, query)), plain_search(*catalog, query));
  }
}

// Random catalogs, from a handful of names to a few thousand (so that pairs are held by a
// few names, as lists, and by many, as bitsets), searched by one phone as people do:
// typing, deleting, asking again, asking for something else; every answer and every page
// of it against the plain search.
TEST(AppSearch, RandomCatalogsAndQueriesAnswerAsThePlainSearch) {
  // Common letters, rare ones, a blank, two-byte letters (one with a capital form), and a
  // byte that is not UTF-8 (the one that ends each name in the catalog's text).
  const std::vector<std::string> alphabet = {"a", "a", "a", "e", "e", "o", "n", "s", "t", " ",
                                             "x", "q", "\u00e9", "\u00c9", "\u00df", "Z", "\xFF"};
  for (const std::size_t size : {1, 7, 40, 300, 3000}) {
    std::mt19937 rng(static_cast<unsigned>(size));
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<std::string> names(size);
    for (auto& name : names) {
      // Now and then a long name, whose pairs first start beyond where the index says.
      const std::size_t length = pick(20) == 0 ? 250 + pick(60) : pick(14);
      for (std::size_t k = length; k > 0; --k) name += alphabet[pick(alphabet.size())];
    }
    const auto catalog = catalog_of(names);
    AppSearch search;
    std::string query;
    for (int step = 0; step < 400; ++step) {
      const std::size_t action = pick(10);
      const std::string_view lower = catalog->lower_name(pick(size));
      if (action < 4 && !query.empty()) {
        // Typed on as some matching name goes on, or with any byte when none does.
        const Positions holding = plain_search(*catalog, query);
        const std::string_view name = holding.empty() ? "" : catalog->lower_name(holding[pick(holding.size())]);
        const std::size_t after = name.empty() ? 0 : name.find(query) + query.size();
        query += after < name.size() ? name[after] : alphabet[pick(alphabet.size())][0];
      } else if (action < 5 && query.size() > 1) {
        query.pop_back();
      } else if (action < 6 && !query.empty()) {
        // The same query again.
      } else if (action < 9 && !lower.empty()) {
        const std::size_t from = pick(lower.size());
        query = std::string(lower.substr(from, 1 + pick(lower.size() - from)));
      } else {
        query.clear();
        for (std::size_t k = 1 + pick(4); k > 0; --k) query += alphabet[pick(alphabet.size())];
      }
      if (query.empty()) query = "a";
      SCOPED_TRACE("catalog of " + std::to_string(size) + ", step " + std::to_string(step) + ": \"" + query + "\"");
      const Positions want = plain_search(*catalog, query);
      // As list_apps does, now and then: first how many names the search will read.
      if (pick(2) == 0) search.names_to_read(catalog, query);
      const AppMatches matches = search.find(catalog, query);
      ASSERT_EQ(positions(matches), want);
      const std::size_t first = pick(want.size() + 2);
      const std::size_t stop = first + pick(25);
      const Positions page(want.begin() + static_cast<std::ptrdiff_t>(std::min(first, want.size())),
                           want.begin() + static_cast<std::ptrdiff_t>(std::min(stop, want.size())));
      ASSERT_EQ(positions(matches, std::min(first, want.size()), std::min(stop, want.size())), page);
    }
  }
}

}  // namespace
}  // namespace quorvane
