/*
 * Tests collect_lnk_files, which walks a folder tree through a FolderSource of two callbacks: one
 * gives a folder's identity, the other lists it. Files whose extension is "lnk" in any case are
 * gathered depth first, in listing order. A folder whose identity was already walked is not listed
 * again, so links to folders cannot loop. Folders without an identity or a listing are skipped
 * without error.
 */
#include "system/lnk_walk.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "system/file_name.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A fake file system: folder path → entries in listing order; link folders share the
// identity of their target.
struct FakeTree {
  std::map<std::string, std::vector<std::pair<std::string, bool>>> folders;  // name, is_folder
  // Folder text to the second half of its identity; several paths sharing one number play links to
  // one folder.
  std::map<std::string, std::uint64_t> identities;
  // Every folder the walk asked to list, in order, used to prove that a repeated identity is never
  // listed.
  std::vector<std::string> listed;

  FolderSource source() {
    return FolderSource{
        .identity = [this](const fs::path& p) -> std::optional<FolderIdentity> {
          // The fake holds only UTF-8 paths, so path_text always has a value here.
          const auto it = identities.find(*path_text(p));
          if (it == identities.end()) return std::nullopt;
          // All identities share the first field, so only the second tells folders apart.
          return FolderIdentity{7, it->second};
        },
        .list = [this](const fs::path& p) -> std::optional<std::vector<FolderEntry>> {
          const std::string text = *path_text(p);
          listed.push_back(text);
          const auto it = folders.find(text);
          if (it == folders.end()) return std::nullopt;
          std::vector<FolderEntry> entries;
          // Children are joined with a backslash, matching the keys of folders.
          for (const auto& [name, is_folder] : it->second) entries.push_back({path_from_utf8(text + "\\" + name), is_folder});
          return entries;
        },
    };
  }
};

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(*path_text(p));
  return out;
}

// Sub's subtree comes in its listing place, between b.lnk and a.LNK, with Deeper before c.lnk.
// ".lnk" is dropped because a leading-dot name has no extension; "..lnk" is kept.
TEST(LnkWalk, DepthFirstInListingOrderWithLnkInAnyCase) {
  FakeTree tree;
  tree.folders = {
      {"R", {{"b.lnk", false}, {"Sub", true}, {"a.LNK", false}, {".lnk", false}, {"..lnk", false}, {"a.", false},
             {"x.lnk.txt", false}, {"Tool.Lnk", false}, {"noext", false}}},
      {"R\\Sub", {{"Deeper", true}, {"c.lnk", false}}},
      {"R\\Sub\\Deeper", {{"d.lnk", false}}},
  };
  tree.identities = {{"R", 1}, {"R\\Sub", 2}, {"R\\Sub\\Deeper", 3}};
  std::vector<fs::path> out;
  collect_lnk_files(path_from_utf8("R"), out, tree.source());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"R\\b.lnk", "R\\Sub\\Deeper\\d.lnk", "R\\Sub\\c.lnk", "R\\a.LNK",
                                                  "R\\..lnk", "R\\Tool.Lnk"}));
}

TEST(LnkWalk, ALinkCycleIsWalkedOnce) {
  FakeTree tree;
  // R\Loop is a link back to R; R\Sub\Up a link to R\Sub; R\Alias another path to R\Sub.
  tree.folders = {
      {"R", {{"a.lnk", false}, {"Loop", true}, {"Sub", true}, {"Alias", true}, {"z.lnk", false}}},
      {"R\\Loop", {{"a.lnk", false}, {"Loop", true}, {"Sub", true}}},
      {"R\\Sub", {{"Up", true}, {"s.lnk", false}}},
      {"R\\Sub\\Up", {{"Up", true}, {"s.lnk", false}}},
      {"R\\Alias", {{"Up", true}, {"s.lnk", false}}},
  };
  // R\Loop shares R's identity and R\Alias shares Sub's, so each is skipped; Sub is listed first,
  // making its path the one reported.
  tree.identities = {{"R", 1}, {"R\\Loop", 1}, {"R\\Sub", 2}, {"R\\Sub\\Up", 2}, {"R\\Alias", 2}};
  std::vector<fs::path> out;
  collect_lnk_files(path_from_utf8("R"), out, tree.source());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"R\\a.lnk", "R\\Sub\\s.lnk", "R\\z.lnk"}));
  EXPECT_EQ(tree.listed, (std::vector<std::string>{"R", "R\\Sub"}));
}

TEST(LnkWalk, UnreadableFoldersAreSkippedSilently) {
  FakeTree tree;
  tree.folders = {{"R", {{"Gone", true}, {"Locked", true}, {"k.lnk", false}}}};
  // "Gone" fails at identity and "Locked" at listing; neither stops the walk of R.
  tree.identities = {{"R", 1}, {"R\\Locked", 2}};  // "Gone" has no identity, "Locked" no listing
  std::vector<fs::path> out;
  collect_lnk_files(path_from_utf8("R"), out, tree.source());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"R\\k.lnk"}));

  std::vector<fs::path> none;
  // A root with no identity yields nothing and leaves out empty.
  collect_lnk_files(path_from_utf8("Missing"), none, tree.source());
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorvane
