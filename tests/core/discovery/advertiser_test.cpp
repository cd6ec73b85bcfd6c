// advertise() itself binds UDP 5353 and multicasts, so it is exercised end to end in a
// private network namespace (tests/tools/mdns-e2e.sh); here: the names it derives.
#include "core/discovery/advertiser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(Advertiser, SanitizesOneCharacterPerCodePoint) {
  const std::pair<std::string, std::string> cases[] = {
      {"DESKTOP-AB12", "desktop-ab12"},
      {"Jörg's PC", "j-rg-s-pc"},
      {"a__b", "a--b"},
      {"--Lab--", "--lab--"},
      {"a.b c", "a-b-c"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", "--"},      // two 3-byte characters
      {"\xF0\x9F\x98\x80x", "-x"},            // one 4-byte character
      {"\xFF\xFE", "--"},                     // bytes that start nothing: one each
      {"\xC3", "-"},                          // a sequence cut short
      {"\xC3(", "-("},                        // a lead byte without its continuation
      {"\xE0\x80\x80", "---"},                // an overlong form is three bad bytes
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string expected = out;
    for (char& c : expected) {
      if (c == '(') c = '-';
    }
    EXPECT_EQ(sanitize_host_label(in), expected) << in;
  }
  EXPECT_EQ(sanitize_host_label(std::string(100, 'X')), std::string(100, 'x'));  // no length limit
}

TEST(Advertiser, HostLabelTrimsDashesAndFallsBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"DESKTOP-AB12", "desktop-ab12"}, {"Jörg's PC", "j-rg-s-pc"}, {"--Lab--", "lab"},
      {"a__b", "a--b"},                 {"PC", "pc"},               {"'.. --", "quorvane-agent"},
      {"ÄÖÜ", "quorvane-agent"},        {"-x-", "x"},               {"", "quorvane-agent"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(host_label_for(in), out) << in;
}

TEST(Advertiser, EmptyAdvertiserHasNothingToWithdraw) {
  Advertiser advert("PC._quorvane._tcp.local.", mdns::Responder());
  EXPECT_EQ(advert.fullname(), "PC._quorvane._tcp.local.");
  EXPECT_FALSE(advert.daemon());
  withdraw_advert(std::move(advert));  // must neither crash nor block
}

}  // namespace
}  // namespace quorvane
