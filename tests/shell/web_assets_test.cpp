// The embedded front end: every file under src/web/ is there, byte for byte, with its type.

#include "shell/web_assets.hpp"

#include "core/test_folder.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The source tree's web folder, found through the QUORVANE_SOURCE_DIR macro, is the reference the
// embedded copies are compared with.
const std::filesystem::path kWebDir = std::filesystem::path(QUORVANE_SOURCE_DIR) / "src" / "web";

TEST(WebAssets, EveryFileUnderTheWebFolderIsEmbeddedAsItIs) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kWebDir)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    // Lookups take the path relative to the web folder with forward slashes, as generic_u8string
    // gives, copied byte for byte from char8_t into a std::string.
    const std::u8string rel = std::filesystem::relative(entry.path(), kWebDir).generic_u8string();
    const std::string path(rel.begin(), rel.end());
    auto asset = find_web_asset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->text(), read_bytes(entry.path())) << path;
  }
  // Comparing counts catches embedded files that no longer exist on disk, which the loop alone
  // would miss.
  EXPECT_EQ(embedded_web_files().size(), count);
}

TEST(WebAssets, RequestPathsMapToFilesOnly) {
  ASSERT_TRUE(find_web_asset("/"));
  EXPECT_EQ(find_web_asset("/")->path, "index.html");
  EXPECT_EQ(find_web_asset("")->path, "index.html");
  EXPECT_EQ(find_web_asset("/bridge.js")->path, "bridge.js");
  // Matching is exact, with no dot or parent segments, no case folding and no trailing slash; only
  // a leading slash is allowed, and the empty path or "/" means index.html.
  for (const char* missing : {"../CMakeLists.txt", "/./index.html", "INDEX.HTML", "index.html/", "nothing.js"})
    EXPECT_FALSE(find_web_asset(missing)) << missing;
}

TEST(WebAssets, MimeTypesFollowTheExtension) {
  const std::vector<std::pair<const char*, const char*>> rows{
      {"index.html", "text/html"},   {"main.js", "text/javascript"}, {"styles/app.CSS", "text/css"},
      {"assets/w.svg", "image/svg+xml"}, {"a/b.png", "image/png"},   {"f.woff2", "font/woff2"},
      {"README", "application/octet-stream"}, {"dir.v2/file", "application/octet-stream"},
  };
  // The rows show the extension matched case-insensitively (app.CSS) and only after the last slash
  // (dir.v2/file has none), with unknown or missing ones falling back to octet-stream.
  for (const auto& [path, type] : rows) EXPECT_EQ(mime_type_for(path), type) << path;
  EXPECT_TRUE(find_web_asset("index.html")->is_text);
}

}  // namespace
}  // namespace quorvane
