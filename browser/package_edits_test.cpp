// The changes the page makes before it saves them, over a real package: a
// dropped file's bytes written to a temporary file as they come, the names
// they replace or add, removals by selection and by pattern, their marks
// and records to be added in the tree, and the files gone once discarded.
#include "package_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "access_guard.h"
#include "morvale/builder.h"

namespace morvale::browser {

namespace {

namespace fs = std::filesystem;

// A request's body of `bytes`, read in pieces of 3 bytes.
BodyReader Body(const std::string& bytes) {
  return [bytes](const std::function<bool(const char*, size_t)>& sink) {
    for (size_t at = 0; at < bytes.size(); at += 3) {
      if (!sink(bytes.data() + at, std::min<size_t>(3, bytes.size() - at))) return false;
    }
    return true;
  };
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t TreeOf(PackageView* view) {
  const std::string state = view->State().body;
  return std::stoull(state.substr(state.find("\"tree\":") + 7));
}

class PackageEditsTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("morvale-edits-test-" + RandomHex(8));
    fs::create_directories(directory_);
    PackageBuilder builder;
    ASSERT_TRUE(builder.Add("ui/menu.txt", {'m', 'e', 'n', 'u'}, 0xA2, 1).ok());
    ASSERT_TRUE(builder.Add("ui/icons/big.png", {0x89, 'P', 'N', 'G'}).ok());
    ASSERT_TRUE(builder.Add("readme.txt", {'h', 'i'}, 0xA3, 2).ok());
    ASSERT_TRUE(builder.Write(directory_ / "pack.toc", directory_ / "pack.data").ok());
    ASSERT_EQ(view_.Open((directory_ / "pack.toc").u8string(), "").status, 200);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  fs::path directory_;
  PackageView view_;
  PackageEdits edits_{&view_};
};

TEST_F(PackageEditsTest, DroppedFilesReplaceAndAdd) {
  // Onto a record: its new bytes, keeping its node and flag.
  DropTarget onto;
  onto.ordinal = 3;
  Reply reply = edits_.Receive(onto, 5, Body("hello"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "{\"name\":\"readme.txt\",\"replaces\":true,\"extra\":null}");
  // Into ui/ (folder 1 of the tree shown), a dropped directory's file.
  DropTarget into;
  into.tree = TreeOf(&view_);
  into.folder = 1;
  into.relative = "sounds/click.wav";
  reply = edits_.Receive(into, 7, Body("RIFF..."));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "{\"name\":\"ui/sounds/click.wav\",\"replaces\":false,\"extra\":0}");
  // A file dropped again onto the record to be added takes its place.
  DropTarget again;
  again.extra = 0;
  ASSERT_EQ(edits_.Receive(again, 4, Body("RIFF")).status, 200);

  const EditList list = edits_.Snapshot();
  ASSERT_EQ(list.replaced.size(), 1u);
  EXPECT_EQ(list.replaced[0].name, "readme.txt");
  EXPECT_EQ(list.replaced[0].class_object_type_node, 0xA3u);
  EXPECT_EQ(list.replaced[0].flag, 2);
  EXPECT_EQ(Contents(list.replaced[0].file), "hello");
  ASSERT_EQ(list.added.size(), 1u);
  EXPECT_EQ(list.added[0].name, "ui/sounds/click.wav");
  EXPECT_EQ(Contents(list.added[0].file), "RIFF");
  EXPECT_TRUE(list.removed.empty());

  // The tree: the record to be added in its folder, both marked.
  const std::string state = view_.State().body;
  EXPECT_NE(state.find("\"overlay\":{\"kind\":\"edits\",\"note\":\"2 changes\",\"extras\":1}"),
            std::string::npos)
      << state;
  ASSERT_EQ(view_.Reveal(0, 0).status, 200);
  ASSERT_EQ(view_.Reveal(3).status, 200);
  const std::string rows = view_.Rows(0, 20).body;
  EXPECT_NE(rows.find("\"extra\":0,\"name\":\"click.wav\",\"path\":\"ui/sounds/click.wav\",\"size\":4"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("\"path\":\"readme.txt\",\"size\":2,\"offset\":"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"mark\":6}"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"mark\":8}"), std::string::npos) << rows;

  // Discarded: the overlay and every file go.
  const fs::path kept = list.added[0].file.parent_path();
  EXPECT_TRUE(fs::is_directory(kept));
  edits_.Discard();
  EXPECT_FALSE(edits_.pending());
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_NE(view_.State().body.find("\"overlay\":{\"kind\":\"\""), std::string::npos);
}

TEST_F(PackageEditsTest, DropsThatAreRefused) {
  struct Case {
    const char* what;
    uint32_t ordinal;
    std::optional<uint32_t> folder;
    std::string relative;
    uint64_t size;
    std::string body;
    int status;
  };
  const uint64_t tree = TreeOf(&view_);
  const Case cases[] = {
      {"a name with a .. in it", 0, 0, "../up.txt", 2, "up", 400},
      {"an empty name", 0, 0, "", 2, "up", 400},
      {"no such record", 9, std::nullopt, "", 2, "up", 400},
      {"no such folder", 0, 99, "a.txt", 2, "up", 409},
      {"larger than a record can be", 0, 0, "big.bin", uint64_t{1} << 32, "", 413},
      {"a body shorter than its length", 0, 0, "short.txt", 10, "short", 500},
  };
  for (const Case& c : cases) {
    DropTarget target;
    target.tree = tree;
    target.ordinal = c.ordinal;
    target.folder = c.folder;
    target.relative = c.relative;
    const Reply reply = edits_.Receive(target, c.size, Body(c.body));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
  }
  EXPECT_FALSE(edits_.pending());
  // A tree the page no longer shows.
  DropTarget stale;
  stale.tree = tree + 1;
  stale.folder = 0;
  stale.relative = "a.txt";
  EXPECT_EQ(edits_.Receive(stale, 1, Body("a")).status, 409);
}

TEST_F(PackageEditsTest, RemovesBySelectionAndByPattern) {
  DropTarget onto;
  onto.ordinal = 1;
  ASSERT_EQ(edits_.Receive(onto, 4, Body("MENU")).status, 200);
  DropTarget into;
  into.tree = TreeOf(&view_);
  into.folder = 0;
  into.relative = "kept.txt";
  ASSERT_EQ(edits_.Receive(into, 4, Body("kept")).status, 200);
  into.tree = TreeOf(&view_);
  into.relative = "new.txt";
  ASSERT_EQ(edits_.Receive(into, 3, Body("new")).status, 200);
  // ui/ removed with the second record to be added: menu.txt's new bytes
  // go with it, and the first record to be added stays as it was.
  const uint64_t tree = TreeOf(&view_);
  ASSERT_EQ(edits_.RemoveSelected(tree, {1}, {}, {1}).status, 200);
  EditList list = edits_.Snapshot();
  EXPECT_EQ(list.removed, (std::vector<std::string>{"ui/menu.txt", "ui/icons/big.png"}));
  EXPECT_TRUE(list.replaced.empty());
  ASSERT_EQ(list.added.size(), 1u);
  EXPECT_EQ(list.added[0].name, "kept.txt");
  EXPECT_EQ(Contents(list.added[0].file), "kept");
  ASSERT_EQ(edits_.RemoveSelected(TreeOf(&view_), {}, {}, {0}).status, 200);
  EXPECT_TRUE(edits_.Snapshot().added.empty());
  EXPECT_EQ(edits_.RemoveMatching({"nothing/**"}).status, 422);
  ASSERT_EQ(edits_.RemoveMatching({"READ*"}).status, 200);
  list = edits_.Snapshot();
  EXPECT_EQ(list.removed_patterns, (std::vector<std::string>{"READ*"}));
  // A record the patterns remove takes no new bytes.
  DropTarget readme;
  readme.ordinal = 3;
  EXPECT_EQ(edits_.Receive(readme, 1, Body("x")).status, 409);
  EXPECT_NE(view_.State().body.find("\"note\":\"3 changes\""), std::string::npos);
  ASSERT_EQ(view_.Reveal(2).status, 200);
  const std::string shown = view_.Rows(0, 10).body;
  EXPECT_EQ(shown.find("\"mark\":6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"name\":\"ui\",\"open\":true,\"records\":2,\"bytes\":8,\"marked\":2"),
            std::string::npos)
      << shown;
  size_t removing = 0;
  for (size_t at = shown.find("\"mark\":7}"); at != std::string::npos; at = shown.find("\"mark\":7}", at + 1)) {
    ++removing;
  }
  EXPECT_EQ(removing, 3u) << shown;
}

}  // namespace

}  // namespace morvale::browser
