// The view, the preview and the jobs over a real package that the library
// built: opening (with and without the DATA beside the TOC), the rows as
// JSON, a search by patterns, a selection's records, the facts and bytes of
// a resource, and a check and an extraction run to their end.
#include "package_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "access_guard.h"
#include "morvale/builder.h"
#include "package_edits.h"
#include "package_jobs.h"
#include "resource_preview.h"

namespace morvale::browser {

namespace {

namespace fs = std::filesystem;

class PackageViewTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("morvale-browser-test-" + RandomHex(8));
    fs::create_directories(directory_);
    PackageBuilder builder;
    ASSERT_TRUE(builder.Add("ui/menu.txt", {'m', 'e', 'n', 'u'}, 0xA2, 1).ok());
    ASSERT_TRUE(builder.Add("ui/icons/big.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}).ok());
    ASSERT_TRUE(builder.Add("sound/theme.ogg", {'O', 'g', 'g', 'S'}).ok());
    ASSERT_TRUE(builder.Add("readme.txt", {'h', 'i'}).ok());
    ASSERT_TRUE(builder.Write(toc(), directory_ / "pack.data").ok());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  fs::path toc() const { return directory_ / "pack.toc"; }

  fs::path directory_;
  PackageView view_;
};

// All of a reply's body, read from its stream when it is streamed.
std::string Streamed(const Reply& reply) {
  if (!reply.stream) return reply.body;
  std::string all, piece;
  for (uint64_t at = 0; at < reply.streamed_size; at += piece.size()) {
    if (!reply.stream(at, 3, &piece) || piece.empty()) return "(the stream failed)";
    all += piece;
  }
  return all;
}

TEST_F(PackageViewTest, OpensAndPagesTheTree) {
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  const std::string state = view_.State().body;
  EXPECT_NE(state.find("\"records\":4"), std::string::npos) << state;
  EXPECT_NE(state.find("\"has_data\":true"), std::string::npos) << state;
  EXPECT_NE(state.find("\"total\":3"), std::string::npos) << state;  // sound/, ui/, readme.txt
  const std::string rows = view_.Rows(0, 10).body;
  EXPECT_NE(rows.find("{\"depth\":0,\"folder\":3,\"name\":\"sound\",\"open\":false,\"records\":1,"
                      "\"bytes\":4,\"marked\":0}"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("{\"depth\":0,\"ordinal\":4,\"name\":\"readme.txt\",\"path\":\"readme.txt\","
                      "\"size\":2,\"offset\":"),
            std::string::npos)
      << rows;
  // ui/ opened: its folder, then its record.
  EXPECT_NE(view_.Toggle(1, true).body.find("\"total\":5"), std::string::npos);
  const std::string opened = view_.Rows(2, 2).body;
  EXPECT_NE(opened.find("\"name\":\"icons\""), std::string::npos) << opened;
  EXPECT_NE(opened.find("\"name\":\"menu.txt\""), std::string::npos) << opened;
  EXPECT_NE(opened.find("\"node\":\"0x00000000000000a2\",\"flag\":1"), std::string::npos) << opened;
  EXPECT_EQ(view_.Toggle(99, true).status, 400);
}

TEST_F(PackageViewTest, SearchesWithTheSelectionPatterns) {
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  std::string found = view_.Search({"**.png", "READ*"}).body;
  EXPECT_NE(found.find("\"matched\":2"), std::string::npos) << found;
  // ui/, ui/icons/, big.png, readme.txt: every folder open.
  EXPECT_NE(found.find("\"total\":4"), std::string::npos) << found;
  EXPECT_NE(view_.State().body.find("\"patterns\":[\"**.png\",\"READ*\"]"), std::string::npos);
  found = view_.Search({"nothing/**"}).body;
  EXPECT_NE(found.find("\"matched\":0}"), std::string::npos) << found;
  EXPECT_NE(found.find("\"total\":0"), std::string::npos) << found;
  // Revealing a record the search does not show shows the whole package.
  const std::string revealed = view_.Reveal(1).body;
  EXPECT_NE(revealed.find("\"search_cleared\":true"), std::string::npos) << revealed;
  EXPECT_NE(revealed.find("\"row\":3"), std::string::npos) << revealed;  // sound, ui, icons, menu.txt
  EXPECT_NE(view_.Search({}).body.find("\"matched\":4"), std::string::npos);
}

TEST_F(PackageViewTest, ASelectionOfFoldersAndRecords) {
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  const std::string state = view_.State().body;
  const uint64_t tree = std::stoull(state.substr(state.find("\"tree\":") + 7));
  // Folder 1 is ui/ (its two records), and record 3 the ogg.
  const std::optional<std::vector<bool>> picked = view_.Selection(tree, {1}, {3});
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, (std::vector<bool>{true, true, true, false}));
  EXPECT_FALSE(view_.Selection(tree + 1, {1}, {}));
}

TEST_F(PackageViewTest, WithoutTheDataBesideItTheTocOpensAlone) {
  fs::remove(directory_ / "pack.data");
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  EXPECT_NE(view_.data_note().find("pack.data"), std::string::npos) << view_.data_note();
  EXPECT_NE(view_.State().body.find("\"has_data\":false"), std::string::npos);
  ResourcePreview preview(&view_);
  const std::string facts = preview.Facts(1).body;
  EXPECT_NE(facts.find("\"kind\":\"none\""), std::string::npos) << facts;
  EXPECT_NE(facts.find("without a DATA file"), std::string::npos) << facts;
  // A DATA named that is not there is an error, as is a missing TOC.
  const Reply missing = view_.Open(toc().u8string(), (directory_ / "other.data").u8string());
  EXPECT_EQ(missing.status, 422);
  EXPECT_NE(missing.body.find("other.data"), std::string::npos) << missing.body;
  EXPECT_EQ(view_.Open((directory_ / "none.toc").u8string(), "").status, 422);
  EXPECT_NE(view_.open_error().find("none.toc"), std::string::npos);
}

TEST_F(PackageViewTest, PreviewsAResource) {
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  ResourcePreview preview(&view_);
  std::string facts = preview.Facts(2).body;
  EXPECT_NE(facts.find("\"name\":\"ui/icons/big.png\""), std::string::npos) << facts;
  EXPECT_NE(facts.find("\"kind\":\"image\""), std::string::npos) << facts;
  const Reply raw = preview.Raw(2);
  EXPECT_EQ(raw.type, "image/png");
  EXPECT_EQ(Streamed(raw), std::string("\x89PNG\r\n\x1A\n", 8));
  EXPECT_EQ(preview.Bytes(1, 1, 2).body, "en");
  EXPECT_EQ(preview.Bytes(1, 3, 100).body, "u");
  EXPECT_EQ(preview.Bytes(1, 100, 1).body, "");
  EXPECT_EQ(preview.Facts(99).status, 404);
  EXPECT_EQ(preview.Dds(1).status, 422);
  // The SHA-256 that sha256sum gives for the extracted file.
  EXPECT_EQ(preview.Digest(1).body,
            "{\"sha256\":\"398991009da1d251792eb353a0b7b185bc83e71e12e489e73228b554fc6cebc5\"}");
  EXPECT_EQ(preview.Digest(99).status, 404);
}

TEST_F(PackageViewTest, PreviewsReadOnlyWhatTheyShow) {
  // A resource of 300,000 bytes whose end the DATA no longer holds: its
  // kind, its first bytes and any range before the cut can still be shown,
  // while whatever needs all of it (its digest, its whole bytes) fails with
  // the library's message.
  std::vector<uint8_t> text(300000, 'x');
  const std::string start = "A long log\n";
  std::copy(start.begin(), start.end(), text.begin());
  PackageBuilder builder;
  ASSERT_TRUE(builder.Add("logs/long.txt", text).ok());
  const fs::path toc = directory_ / "long.toc", data = directory_ / "long.data";
  ASSERT_TRUE(builder.Write(toc, data).ok());
  ASSERT_EQ(view_.Open(toc.u8string(), "").status, 200);
  fs::resize_file(data, 200000);
  ResourcePreview preview(&view_);
  const std::string facts = preview.Facts(1).body;
  EXPECT_NE(facts.find("\"kind\":\"text\",\"error\":\"\""), std::string::npos) << facts;
  EXPECT_EQ(preview.Bytes(1, 0, start.size()).body, start);
  EXPECT_EQ(preview.Bytes(1, 199990, 10).body, std::string(10, 'x'));
  const Reply cut = preview.Bytes(1, 199990, 20);
  EXPECT_EQ(cut.status, 422);
  EXPECT_NE(cut.body.find("long.data"), std::string::npos) << cut.body;
  const Reply digest = preview.Digest(1);
  EXPECT_EQ(digest.status, 422);
  EXPECT_NE(digest.body.find("long.data"), std::string::npos) << digest.body;
  // The whole resource is streamed a piece at a time, the piece past the
  // cut failing.
  const Reply raw = preview.Raw(1);
  ASSERT_TRUE(raw.stream);
  EXPECT_EQ(raw.streamed_size, 300000u);
  std::string piece;
  EXPECT_TRUE(raw.stream(0, 1000, &piece));
  EXPECT_EQ(piece.substr(0, start.size()), start);
  EXPECT_FALSE(raw.stream(199000, 2000, &piece));
  // Ranges are capped, so that a request cannot ask for a huge resource whole.
  EXPECT_EQ(kRangeLimit, uint64_t{16} << 20);
}

// Waits for the job under way to end; its status then.
std::string Finished(PackageJobs* jobs) {
  for (int i = 0; i < 1000 && jobs->running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return jobs->Status().body;
}

TEST_F(PackageViewTest, ChecksAndExtracts) {
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  CancelToken quit;
  PackageJobs jobs(&view_, &quit);
  ASSERT_EQ(jobs.StartCheck(false, "").status, 200);
  std::string status = Finished(&jobs);
  EXPECT_NE(status.find("\"outcome\":\"valid\""), std::string::npos) << status;
  // With the signatures, the unsigned package's fill bytes are defects.
  ASSERT_EQ(jobs.StartCheck(true, "").status, 200);
  status = Finished(&jobs);
  EXPECT_NE(status.find("\"check\":\"signature1\""), std::string::npos) << status;
  EXPECT_EQ(jobs.StartCheck(true, (directory_ / "no-keys.txt").u8string()).status, 422);

  const std::optional<std::vector<bool>> picked =
      view_.Selection(std::stoull(view_.State().body.substr(view_.State().body.find("\"tree\":") + 7)),
                      {}, {1, 4});
  ASSERT_TRUE(picked);
  const fs::path out = directory_ / "out";
  ASSERT_EQ(jobs.StartExtract(out.u8string(), picked).status, 200);
  status = Finished(&jobs);
  EXPECT_NE(status.find("\"ok\":true"), std::string::npos) << status;
  EXPECT_NE(status.find("\"files_written\":2"), std::string::npos) << status;
  EXPECT_TRUE(fs::is_regular_file(out / "pack" / "ui" / "menu.txt"));
  EXPECT_TRUE(fs::is_regular_file(out / "pack" / "readme.txt"));
  EXPECT_FALSE(fs::exists(out / "pack" / "sound"));
  EXPECT_FALSE(fs::exists(out / "pack.toc.data.csv"));

  ASSERT_EQ(jobs.StartExtract((directory_ / "all").u8string(), std::nullopt).status, 200);
  status = Finished(&jobs);
  EXPECT_NE(status.find("\"files_written\":4"), std::string::npos) << status;
  EXPECT_TRUE(fs::is_regular_file(directory_ / "all" / "pack.toc.data.csv"));
}

TEST_F(PackageViewTest, SavesTheChangesIntoThePackage) {
  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  CancelToken quit;
  PackageJobs jobs(&view_, &quit);
  PackageEdits edits(&view_);
  EXPECT_EQ(jobs.StartSave(&edits, false, "", "").status, 409);  // nothing to save
  const auto body = [](std::string bytes) {
    return [bytes](const std::function<bool(const char*, size_t)>& sink) {
      return sink(bytes.data(), bytes.size());
    };
  };
  DropTarget menu;
  menu.ordinal = 1;
  ASSERT_EQ(edits.Receive(menu, 5, body("MENU!")).status, 200);
  DropTarget added;
  const std::string state = view_.State().body;
  added.tree = std::stoull(state.substr(state.find("\"tree\":") + 7));
  added.folder = 0;
  added.relative = "notes/new.txt";
  ASSERT_EQ(edits.Receive(added, 3, body("new")).status, 200);
  ASSERT_EQ(edits.RemoveMatching({"sound/**"}).status, 200);
  const fs::path drops = edits.Snapshot().added[0].file.parent_path();

  // The package is unsigned: checked with its signatures it is refused,
  // and nothing changes.
  ASSERT_EQ(jobs.StartSave(&edits, true, "", "").status, 200);
  std::string status = Finished(&jobs);
  EXPECT_NE(status.find("\"ok\":false,\"error\":\"The package was not changed: its check found defects"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("signature"), std::string::npos) << status;
  EXPECT_TRUE(edits.pending());
  EXPECT_EQ(jobs.StartSave(&edits, false, "", (directory_ / "no-key.pem").u8string()).status, 422);

  ASSERT_EQ(jobs.StartSave(&edits, false, "", "").status, 200);
  status = Finished(&jobs);
  EXPECT_NE(status.find("\"ok\":true,\"error\":\"\",\"written\":4,\"replaced\":1,\"added\":1,\"removed\":1"),
            std::string::npos)
      << status;
  // The tree shows the package as it now is; the changes and their files
  // are gone.
  EXPECT_FALSE(edits.pending());
  EXPECT_FALSE(fs::exists(drops));
  const std::optional<Package> saved = view_.package();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->entries().size(), 4u);
  EXPECT_EQ(saved->entries()[0].name, "ui/menu.txt");
  EXPECT_EQ(saved->entries()[0].class_object_type_node, 0xA2u);
  EXPECT_EQ(saved->entries()[0].flag, 1);
  EXPECT_EQ(saved->Read(saved->entries()[0]), (std::vector<uint8_t>{'M', 'E', 'N', 'U', '!'}));
  EXPECT_EQ(saved->entries()[3].name, "notes/new.txt");
  EXPECT_EQ(saved->Find("sound/theme.ogg"), nullptr);
  EXPECT_NE(view_.State().body.find("\"overlay\":{\"kind\":\"\""), std::string::npos);
  EXPECT_EQ(Package::Open(toc(), directory_ / "pack.data")->entries().size(), 4u);
}

TEST_F(PackageViewTest, ComparesWithAnotherPackage) {
  // The other package: menu.txt's bytes changed, big.png's flag, the sound
  // gone, readme.txt the same, and a record of its own.
  PackageBuilder other;
  ASSERT_TRUE(other.Add("ui/menu.txt", {'M', 'E', 'N', 'U'}, 0xA2, 1).ok());
  ASSERT_TRUE(other.Add("ui/icons/big.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 0, 7).ok());
  ASSERT_TRUE(other.Add("readme.txt", {'h', 'i'}).ok());
  ASSERT_TRUE(other.Add("new/added.txt", {'n', 'e', 'w'}).ok());
  const fs::path other_toc = directory_ / "other.toc";
  ASSERT_TRUE(other.Write(other_toc, directory_ / "other.data").ok());

  ASSERT_EQ(view_.Open(toc().u8string(), "").status, 200);
  CancelToken quit;
  PackageJobs jobs(&view_, &quit);
  EXPECT_EQ(jobs.StartCompare((directory_ / "none.toc").u8string(), "").status, 422);
  ASSERT_EQ(jobs.StartCompare(other_toc.u8string(), "").status, 200);
  const std::string status = Finished(&jobs);
  EXPECT_NE(status.find("\"count\":4,\"changes\":["
                        "{\"kind\":\"changed\",\"name\":\"ui/menu.txt\",\"ordinal\":1,\"extra\":null},"
                        "{\"kind\":\"attributes\",\"name\":\"ui/icons/big.png\",\"ordinal\":2,\"extra\":null},"
                        "{\"kind\":\"removed\",\"name\":\"sound/theme.ogg\",\"ordinal\":3,\"extra\":null},"
                        "{\"kind\":\"added\",\"name\":\"new/added.txt\",\"ordinal\":null,\"extra\":0}]"),
            std::string::npos)
      << status;
  // The tree: new/ (the other's record beside the package's), sound/, ui/,
  // readme.txt; each record marked by what became of it.
  const std::string state = view_.State().body;
  EXPECT_NE(state.find("\"overlay\":{\"kind\":\"compare\",\"note\":\""), std::string::npos) << state;
  EXPECT_NE(state.find("other.toc\",\"extras\":1}"), std::string::npos) << state;
  EXPECT_NE(state.find("\"total\":4"), std::string::npos) << state;
  const std::string revealed = view_.Reveal(0, 0).body;
  EXPECT_NE(revealed.find("\"row\":1"), std::string::npos) << revealed;
  std::string rows = view_.Rows(0, 10).body;
  EXPECT_NE(rows.find("\"name\":\"new\",\"open\":true,\"records\":1,\"bytes\":3,\"marked\":1"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("{\"depth\":1,\"extra\":0,\"name\":\"added.txt\",\"path\":\"new/added.txt\""),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("\"mark\":5}"), std::string::npos) << rows;
  ASSERT_EQ(view_.Reveal(1).status, 200);
  ASSERT_EQ(view_.Reveal(2).status, 200);
  ASSERT_EQ(view_.Reveal(3).status, 200);
  rows = view_.Rows(0, 20).body;
  const std::pair<const char*, const char*> marked[] = {
      {"\"path\":\"ui/menu.txt\"", "\"mark\":2}"},
      {"\"path\":\"ui/icons/big.png\"", "\"mark\":3}"},
      {"\"path\":\"sound/theme.ogg\"", "\"mark\":4}"}};
  for (const auto& [path, mark] : marked) {
    const size_t at = rows.find(path);
    ASSERT_NE(at, std::string::npos) << rows;
    EXPECT_EQ(rows.substr(rows.find("\"mark\":", at), 9), mark) << path;
  }
  // A search finds the other package's record too; the extras are never
  // extracted.
  EXPECT_NE(view_.Search({"**.txt"}).body.find("\"matched\":3"), std::string::npos);
  const std::string searched = view_.State().body;
  const uint64_t tree = std::stoull(searched.substr(searched.find("\"tree\":") + 7));
  EXPECT_EQ(*view_.Selection(tree, {0}, {}), (std::vector<bool>{true, false, false, true}));
  // Cleared, the package alone again.
  EXPECT_NE(view_.ClearOverlay("compare").body.find("\"total\":3"), std::string::npos);
  EXPECT_EQ(view_.Reveal(0, 0).status, 400);
}

}  // namespace

}  // namespace morvale::browser
