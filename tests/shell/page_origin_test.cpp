/*
 * Checks which URIs belong to the page's own origin: https with exactly the page host and a path.
 * A changed port, userinfo, longer host, other scheme or letter case does not count.
 * page_request_path gives only the path for a page URI and nullopt for any other.
 */
#include "shell/page_origin.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(PageOrigin, OnlyThePagesOwnOriginCounts) {
  const struct {
    std::string_view uri;
    bool page;
  } cases[] = {
      {"https://agent.quorvane.invalid/", true},
      {"https://agent.quorvane.invalid/index.html", true},
      {"https://agent.quorvane.invalid", false},
      {"https://agent.quorvane.invalid.example.com/", false},
      {"https://agent.quorvane.invalid@example.com/", false},
      {"https://agent.quorvane.invalid:8443/", false},
      {"http://agent.quorvane.invalid/", false},
      {"HTTPS://AGENT.QUORVANE.INVALID/", false},
      {"file:///C:/Users/x/app.exe", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_uri(c.uri), c.page) << c.uri;
}

TEST(PageOrigin, RequestPathDropsQueryAndFragment) {
  // The query and the fragment are cut off, leaving at least the root slash.
  EXPECT_EQ(page_request_path("https://agent.quorvane.invalid/styles/app.css?v=2#top"), "/styles/app.css");
  EXPECT_EQ(page_request_path("https://agent.quorvane.invalid/"), "/");
  EXPECT_EQ(page_request_path("https://agent.quorvane.invalid/#x"), "/");
  EXPECT_EQ(page_request_path("https://example.com/index.html"), std::nullopt);
}

}  // namespace
}  // namespace quorvane
