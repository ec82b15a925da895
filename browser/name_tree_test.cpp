// The tree of names and its rows: folders split at either separator, sizes
// summed, rows numbered through any mix of open and closed folders (held to
// a plain walk of the tree), a record revealed in closed folders, a
// search's tree of picked records, and marks counted up the folders.
#include "name_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace morvale::browser {

namespace {

std::vector<Entry> Entries(const std::vector<std::pair<std::string, uint32_t>>& names) {
  std::vector<Entry> entries;
  for (const auto& [name, size] : names) {
    Entry entry;
    entry.ordinal = static_cast<uint32_t>(entries.size() + 1);
    entry.name = name;
    entry.raw_path = name;
    entry.size = size;
    entries.push_back(entry);
  }
  return entries;
}

// A row as text: "  a/" for a folder, "  name#ordinal" for a record, the
// indent two spaces a level.
std::string Describe(const NameTree& tree, const std::vector<Entry>& entries, const TreeRow& row) {
  std::string text(2 * row.depth, ' ');
  if (row.entry == kNoIndex) return text + tree.folder(row.folder).name + "/";
  return text + std::string(tree.LeafName(row.entry)) + "#" +
         std::to_string(entries[row.entry].ordinal);
}

std::vector<std::string> AllRows(const NameTree& tree, const std::vector<Entry>& entries) {
  std::vector<std::string> rows;
  for (const TreeRow& row : tree.Rows(0, 1000000)) rows.push_back(Describe(tree, entries, row));
  return rows;
}

// The rows as a walk of the tree gives them: a folder's folders, each
// followed by what it shows when open, then its records.
void Walk(const NameTree& tree, const std::vector<Entry>& entries, uint32_t folder,
          std::vector<std::string>* rows) {
  const TreeFolder& f = tree.folder(folder);
  for (const uint32_t child : f.folders) {
    rows->push_back(std::string(2 * (f.depth), ' ') + tree.folder(child).name + "/");
    if (tree.folder(child).open) Walk(tree, entries, child, rows);
  }
  for (const uint32_t entry : f.files) {
    rows->push_back(std::string(2 * f.depth, ' ') + std::string(tree.LeafName(entry)) + "#" +
                    std::to_string(entries[entry].ordinal));
  }
}

uint32_t FolderNamed(const NameTree& tree, const std::string& name) {
  for (uint32_t f = 0; f < tree.folder_count(); ++f) {
    if (tree.folder(f).name == name) return f;
  }
  return kNoIndex;
}

TEST(NameTree, FoldersAtEitherSeparatorWithTheirSums) {
  const std::vector<Entry> entries = Entries({{"b/x.txt", 3},
                                              {"a/z.dds", 5},
                                              {"a/y/w.png", 7},
                                              {"top.txt", 1},
                                              {"a\\q.txt", 2},
                                              {"a//r", 4},
                                              {"a/z.dds", 6},
                                              {"a/", 0}});
  NameTree tree = NameTree::Build(entries, nullptr);
  EXPECT_EQ(tree.record_count(), 8u);
  EXPECT_EQ(tree.folder(0).bytes, 28u);
  EXPECT_EQ(AllRows(tree, entries), (std::vector<std::string>{"a/", "b/", "top.txt#4"}));
  const uint32_t a = FolderNamed(tree, "a");
  EXPECT_EQ(tree.folder(a).records, 6u);
  EXPECT_EQ(tree.folder(a).bytes, 24u);
  ASSERT_TRUE(tree.SetOpen(a, true));
  // Folders first, then records by name; one name's records in record
  // order; "a/" is a record of no name in a.
  EXPECT_EQ(AllRows(tree, entries),
            (std::vector<std::string>{"a/", "  y/", "  #8", "  q.txt#5", "  r#6", "  z.dds#2",
                                      "  z.dds#7", "b/", "top.txt#4"}));
  EXPECT_EQ(tree.row_count(), 9u);
  EXPECT_FALSE(tree.SetOpen(0, false));  // the root stays open
  EXPECT_FALSE(tree.SetOpen(99, true));
}

TEST(NameTree, RowsMatchAWalkThroughAnyOpenFolders) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, uint32_t>> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const int depth = static_cast<int>(random() % 4);
    for (int d = 0; d < depth; ++d) name += "d" + std::to_string(random() % 5) + "/";
    names.push_back({name + "f" + std::to_string(random() % 50), static_cast<uint32_t>(i)});
  }
  const std::vector<Entry> entries = Entries(names);
  NameTree tree = NameTree::Build(entries, nullptr);
  for (int step = 0; step < 200; ++step) {
    const uint32_t folder = 1 + static_cast<uint32_t>(random() % (tree.folder_count() - 1));
    tree.SetOpen(folder, random() % 3 != 0);
    std::vector<std::string> walked;
    Walk(tree, entries, 0, &walked);
    ASSERT_EQ(tree.row_count(), walked.size());
    // A window anywhere, as the page asks for them.
    const uint64_t first = walked.empty() ? 0 : random() % walked.size();
    const std::vector<TreeRow> rows = tree.Rows(first, 37);
    ASSERT_EQ(rows.size(), std::min<size_t>(37, walked.size() - first));
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(Describe(tree, entries, rows[i]), walked[first + i]) << "step " << step;
    }
  }
}

TEST(NameTree, RevealOpensTheFoldersAboveARecord) {
  const std::vector<Entry> entries =
      Entries({{"a/b/c/deep.txt", 1}, {"a/b/other.txt", 1}, {"z.txt", 1}});
  NameTree tree = NameTree::Build(entries, nullptr);
  const std::optional<uint64_t> row = tree.Reveal(0);
  ASSERT_TRUE(row);
  const std::vector<TreeRow> rows = tree.Rows(*row, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entry, 0u);
  EXPECT_EQ(AllRows(tree, entries),
            (std::vector<std::string>{"a/", "  b/", "    c/", "      deep.txt#1", "    other.txt#2",
                                      "z.txt#3"}));
  EXPECT_EQ(tree.Reveal(2), 5u);
}

TEST(NameTree, APickedTreeHoldsThePickedRecordsAlone) {
  const std::vector<Entry> entries =
      Entries({{"ui/a.png", 10}, {"ui/b.txt", 20}, {"snd/c.ogg", 30}, {"ui/d/e.png", 40}});
  const std::vector<uint32_t> picked = {3, 0, 0};
  NameTree tree = NameTree::Build(entries, &picked, true);
  EXPECT_EQ(tree.record_count(), 2u);
  EXPECT_EQ(tree.folder(0).bytes, 50u);
  EXPECT_EQ(AllRows(tree, entries),
            (std::vector<std::string>{"ui/", "  d/", "    e.png#4", "  a.png#1"}));
  EXPECT_TRUE(tree.Holds(0));
  EXPECT_FALSE(tree.Holds(1));
  EXPECT_FALSE(tree.Reveal(2));
  std::vector<uint32_t> below;
  tree.CollectEntries(FolderNamed(tree, "ui"), &below);
  std::sort(below.begin(), below.end());
  EXPECT_EQ(below, (std::vector<uint32_t>{0, 3}));
}

TEST(NameTree, MarksAreCountedUpTheFolders) {
  const std::vector<Entry> entries = Entries({{"a/b/x", 1}, {"a/y", 1}, {"c/z", 1}});
  NameTree tree = NameTree::Build(entries, nullptr);
  tree.SetMarks({1, 0, 1});
  EXPECT_EQ(tree.folder(0).marked, 2u);
  EXPECT_EQ(tree.folder(FolderNamed(tree, "a")).marked, 1u);
  EXPECT_EQ(tree.folder(FolderNamed(tree, "b")).marked, 1u);
  EXPECT_EQ(tree.folder(FolderNamed(tree, "c")).marked, 1u);
  EXPECT_EQ(tree.mark(0), 1);
  EXPECT_EQ(tree.mark(1), 0);
  tree.SetMarks({});
  EXPECT_EQ(tree.folder(0).marked, 0u);
}

}  // namespace

}  // namespace morvale::browser
