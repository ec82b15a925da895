// The line that sums up a run: its sentences, counts and sizes.
#include "morvale/cli/run_summary.h"

#include <gtest/gtest.h>

namespace morvale {

namespace {

using Action = ActionDone::Action;

TEST(CountOfTest, Table) {
  const struct {
    uint64_t count;
    const char* text;
  } cases[] = {
      {0, "0 files"},        {1, "1 file"},           {2, "2 files"},
      {999, "999 files"},    {1000, "1,000 files"},   {20000, "20,000 files"},
      {123456, "123,456 files"}, {1234567, "1,234,567 files"},
      {18446744073709551615u, "18,446,744,073,709,551,615 files"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, CountOf(c.count, "file", "files"));
  }
}

TEST(SizeOfTest, Table) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {10188, "9.9 KiB"},
      {10189, "10 KiB"},  // 9.95 KiB rounds to 10.0: whole units from 10 up
      {1048063, "1,023 KiB"},
      {1048064, "1.0 MiB"},  // 1023.5 KiB rounds up to the next unit
      {434110464, "414 MiB"},
      {4294967295u, "4.0 GiB"},
      {18446744073709551615u, "16 EiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, SizeOf(c.bytes)) << c.bytes;
  }
}

ActionDone Checked(uint64_t resources, bool data, uint64_t bytes, bool signatures) {
  ActionDone done;
  done.action = Action::kChecked;
  done.resources = resources;
  done.data_checked = data;
  done.data_bytes = bytes;
  done.signatures_checked = signatures;
  return done;
}

ActionDone Placed(Action action, uint64_t resources, const char* place,
                  const char* data_place = "") {
  ActionDone done;
  done.action = action;
  done.resources = resources;
  done.place = place;
  done.data_place = data_place;
  return done;
}

ActionDone Updated(uint64_t resources, uint64_t replaced, uint64_t added, uint64_t removed) {
  ActionDone done = Placed(Action::kUpdated, resources, "out/pack.toc", "out/pack.data");
  done.replaced = replaced;
  done.added = added;
  done.removed = removed;
  return done;
}

ActionDone Unchanged(uint64_t resources) {
  ActionDone done = Updated(resources, 0, 0, 0);
  done.unchanged = true;
  return done;
}

TEST(SummaryLineTest, Table) {
  const struct {
    const char* name;
    std::vector<ActionDone> done;
    const char* line;
  } cases[] = {
      {"nothing done", {}, ""},
      {"check", {Checked(20000, true, 434110464, true)},
       "Checked 20,000 resources in 414 MiB: no defect.\n"},
      {"check without signatures", {Checked(1, true, 16, false)},
       "Checked 1 resource in 16 bytes: no defect (signatures not checked).\n"},
      {"check of a TOC alone", {Checked(3, false, 0, true)},
       "Checked the TOC of 3 resources: no defect.\n"},
      {"extraction", {Placed(Action::kExtracted, 20000, "out/pack/")},
       "Extracted 20,000 resources into out/pack/.\n"},
      {"packaging", {Placed(Action::kPackaged, 20000, "out/pack.toc", "out/pack.data")},
       "Packaged 20,000 resources into out/pack.toc and out/pack.data.\n"},
      {"check, then extraction",
       {Checked(2, true, 2048, true), Placed(Action::kExtracted, 0, "out\\pack/")},
       "Checked 2 resources in 2.0 KiB: no defect. Extracted 0 resources into out\\pack/.\n"},
      {"check, then update", {Checked(20000, true, 434110464, false), Updated(20001, 1, 2, 1)},
       "Checked 20,000 resources in 414 MiB: no defect (signatures not checked). Updated "
       "out/pack.toc and out/pack.data (20,001 resources): 1 replaced, 2 added, 1 removed.\n"},
      {"an update that changes nothing", {Unchanged(4)},
       "Nothing to change in out/pack.toc and out/pack.data: the listing is empty.\n"},
      {"a listing", {Placed(Action::kListed, 5, "")}, ""},
      {"a listing, then extraction",
       {Placed(Action::kListed, 5, ""), Placed(Action::kExtracted, 5, "out/pack/")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, SummaryLine(c.done));
  }
}

}  // namespace

}  // namespace morvale
