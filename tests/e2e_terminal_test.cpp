// The program on a terminal: progress lines during long operations that are
// gone again before every message and at the end, control characters from
// names shown as escapes, and on Windows the pause of a console of the
// program's own. Each case runs the same command on a pseudo-terminal and
// through a pipe, and the screen must hold what the pipe received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "morvale/support/utf8.h"
#include "tests/json_lines_check.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/terminal_screen.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a terminal shows of `piped`, escaped as the program escapes for a
// terminal: control characters other than line feeds, and bytes that no
// UTF-8 sequence holds, as '\x' and two hex digits; the characters of
// HiddenOnTerminal as '\u' and four, or beyond U+FFFF '\U' and eight.
std::string ShownOnTerminal(const std::string& piped) {
  std::string shown;
  size_t i = 0;
  while (i < piped.size()) {
    const unsigned char byte = static_cast<unsigned char>(piped[i]);
    size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(piped, i);
    char escape[16] = "";
    if (length == 0) {
      length = 1;
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    } else if (length == 1) {
      if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      }
    } else {
      const uint32_t code = Utf8CodePoint(piped, i, length);
      if (HiddenOnTerminal(code)) {
        std::snprintf(escape, sizeof escape, code <= 0xFFFF ? "\\u%04x" : "\\U%08x",
                      static_cast<unsigned>(code));
      }
    }
    shown += escape[0] != '\0' ? std::string(escape) : piped.substr(i, length);
    i += length;
  }
  return shown;
}

// The screen after `terminal` equals what a pipe got in `piped`, with the
// same exit code, and then the line `summary` that a terminal alone gets
// after a run that succeeded; on Windows the pause prompt follows on a line
// of its own, the program waits there, and Enter ends its line.
void ExpectScreenShowsPipedOutput(const TerminalResult& terminal, const ProgramResult& piped,
                                  const std::string& summary = "") {
  std::string error;
  const std::string screen = ScreenText(terminal.transcript, &error);
  EXPECT_EQ("", error) << terminal.transcript;
  std::string expected = ShownOnTerminal(piped.out) + summary;
  if (TestingWindows()) {
    if (!expected.empty() && expected.back() != '\n') expected += '\n';
    expected += std::string(kPausePrompt) + "\n";
    EXPECT_TRUE(terminal.prompted);
    EXPECT_TRUE(terminal.waited) << "the program did not wait for Enter";
  } else {
    EXPECT_FALSE(terminal.prompted);
  }
  EXPECT_EQ(expected, screen);
  EXPECT_EQ(piped.exit_code, terminal.exit_code);
}

// `text` with each line feed as CR LF, as a terminal receives it.
std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string Bytes(size_t size, size_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + seed);
  return bytes;
}

class TerminalEndToEnd : public testing::Test {
 protected:
  // Runs `args` on a terminal, then `prepare` again, then through a pipe.
  void RunBoth(const std::vector<std::string>& args, const std::function<void()>& prepare,
               int stall_ms = 0) {
    prepare();
    terminal_ = RunProgramOnTerminal(args, dir_.path(), stall_ms);
    prepare();
    piped_ = RunProgram(args, dir_.path());
  }
  void MakeDirs(const std::string& relative) {
    ASSERT_EQ(0, system(("mkdir -p '" + dir_.Join(relative) + "'").c_str()));
  }
  void Remove(const std::string& relative) {
    ASSERT_EQ(0, system(("rm -rf '" + dir_.Join(relative) + "'").c_str()));
  }
  void WritePackage(const TestPackage& package) {
    ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc"), package.toc));
    ASSERT_TRUE(WriteBytes(dir_.Join("pack.data"), package.data));
  }

  ScopedTempDir dir_;
  TerminalResult terminal_;
  ProgramResult piped_;
};

// How long the terminal of the progress tests reads nothing once the first
// message has arrived (see RunProgramOnTerminal): longer than the half second
// before a progress line is drawn. Their runs write more messages than a
// terminal holds, so they wait in the middle of an operation, as on a slow
// link, and draw their progress line for real once they go on.
constexpr int kSlowTerminalMs = 700;

// Names that end in '/' name directories: each gives a message and no file.
TEST_F(TerminalEndToEnd, ExtractionShowsProgressAndClearsItForEveryMessage) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "dir" + std::to_string(i) + (i % 4 == 3 ? "/file" : "/");
    resources.push_back({name, Bytes(100 + i, i), 1, 0});
  }
  WritePackage(BuildTestPackage(resources));
  RunBoth({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"}, [this] { Remove("out"); },
          kSlowTerminalMs);

  EXPECT_TRUE(Contains(terminal_.transcript, "Extracting resources "))
      << terminal_.transcript.substr(0, 2000);
  EXPECT_EQ(1500, std::count(piped_.out.begin(), piped_.out.end(), '\n'));
  EXPECT_EQ(resources[3].bytes, ReadBytes(dir_.Join("out/pack/dir3/file")));
  ExpectScreenShowsPipedOutput(terminal_, piped_,
                               "Checked 2,000 resources in 2.1 MiB: no defect. "
                               "Extracted 500 resources into out/pack/.\n");
}

// JSON Lines as a terminal must show them: the piped lines with DEL and the
// characters of HiddenOnTerminal written as JSON escapes (\uXXXX, a pair of
// them beyond U+FFFF), which mean the same.
std::string JsonShownOnTerminal(const std::string& piped) {
  std::string shown;
  size_t i = 0;
  while (i < piped.size()) {
    const unsigned char byte = static_cast<unsigned char>(piped[i]);
    const size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(piped, i);
    const uint32_t code = length > 1 ? Utf8CodePoint(piped, i, length) : byte;
    char escape[16] = "";
    if (byte == 0x7F || (length > 1 && HiddenOnTerminal(code))) {
      if (code > 0xFFFF) {
        std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x",
                      static_cast<unsigned>(0xD800 + ((code - 0x10000) >> 10)),
                      static_cast<unsigned>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
      }
    }
    shown += escape[0] != '\0' ? std::string(escape) : piped.substr(i, length);
    i += length;
  }
  return shown;
}

// With --json a terminal gets JSON Lines alone, as a pipe does but for the
// escapes: no progress line however long the run, no line that sums it up,
// and no pause in a console of the program's own.
TEST_F(TerminalEndToEnd, JsonShowsNoProgressNoSummaryAndNoPause) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "dir" + std::to_string(i) + (i % 4 == 3 ? "/file" : "/");
    resources.push_back({name, Bytes(100 + i, i), 1, 0});
  }
  resources.push_back({"bidi\xe2\x80\xae" "txt.exe\x7f", "override", 0, 0});
  resources.push_back({"tag\xf3\xa0\x80\x81" "zw\xe2\x80\x8b", "hidden", 0, 0});
  WritePackage(BuildTestPackage(resources));
  const std::vector<std::vector<std::string>> cases = {
      {"-I", "-E=out/", "-T=pack.toc", "-D=pack.data", "--json"},
      {"-L", "-T=pack.toc", "--json"},
      {"--json", "-X"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunBoth(args, [this] { Remove("out"); }, kSlowTerminalMs);
    std::string error;
    const std::string screen = ScreenText(terminal_.transcript, &error);
    EXPECT_EQ("", error);
    EXPECT_FALSE(Contains(terminal_.transcript, "Extracting")) << terminal_.transcript.substr(0, 500);
    EXPECT_FALSE(terminal_.prompted);
    EXPECT_EQ(JsonShownOnTerminal(piped_.out), screen);
    EXPECT_EQ(piped_.exit_code, terminal_.exit_code);
    ProgramResult shown;
    shown.raw_out = screen;
    EXPECT_TRUE(IsJsonLinesRun(shown));
    if (args[0] == "-L") {
      EXPECT_TRUE(Contains(piped_.out, "bidi\xe2\x80\xae")) << "a pipe gets the name as it is";
      EXPECT_TRUE(Contains(screen, "\"bidi\\u202etxt.exe\\u007f\"")) << screen;
    }
  }
}

// Missing resource files are reported while the resources are measured.
TEST_F(TerminalEndToEnd, PackagingShowsProgressAndClearsItForEveryMessage) {
  std::string listing;
  MakeDirs("pack/res");
  for (int i = 0; i < 2000; ++i) {
    const std::string path = "res/" + std::to_string(i) + ".bin";
    listing += FormatListingLine(0x20, 1, path.c_str());
    if (i % 4 != 3) continue;  // missing
    ASSERT_TRUE(WriteBytes(dir_.Join("pack/" + path), Bytes(600, i)));
  }
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc.data.csv"), listing));
  RunBoth({"-P=pack.toc.data.csv"}, [] {}, kSlowTerminalMs);

  EXPECT_TRUE(Contains(terminal_.transcript, "Measuring resources "))
      << terminal_.transcript.substr(0, 2000);
  EXPECT_EQ(1500, std::count(piped_.out.begin(), piped_.out.end(), '\n'));
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

// With the real timing a run that ends within half a second draws nothing:
// the terminal gets the very bytes a pipe gets.
TEST_F(TerminalEndToEnd, ShortRunShowsNoProgress) {
  WritePackage(BuildTestPackage({{"a/one", "1", 0, 0}, {"a/two", "22", 0, 0}, {"b", "333", 0, 0}}));
  RunBoth({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"}, [this] { Remove("out"); });

  EXPECT_EQ(0, piped_.exit_code);
  EXPECT_FALSE(Contains(terminal_.transcript, "Extracting")) << terminal_.transcript;
  const std::string summary = "Checked 3 resources in " +
                              std::to_string(ReadBytes(dir_.Join("pack.data")).size()) +
                              " bytes: no defect. Extracted 3 resources into out/pack/.\n";
  if (!TestingWindows()) {
    EXPECT_EQ(WithCrLf(piped_.out + summary), terminal_.transcript);
  }
  ExpectScreenShowsPipedOutput(terminal_, piped_, summary);
}

// Every action shows on a terminal what it shows in a pipe, escapes aside,
// its failures too; a run that succeeded ends with one line more that sums
// it up, unless it listed the package, whose lines say what it did. Names
// hold what a terminal must not get raw, in listed lines as in messages.
TEST_F(TerminalEndToEnd, EveryActionShowsAsPiped) {
  const std::vector<TestResource> resources = {
      {"ui/plain.txt", "plain", 0xa2, 1},
      {"ui/esc\x1b[2Jname.txt", "escape", 0, 0},
      {"ui/zw\xe2\x80\x8bname.txt", "zero width", 0, 0},
      {"lone\xc0.txt", "lone byte", 0, 0},
      {"bidi\xe2\x80\xae" "txt.exe", "override", 0, 0},
  };
  const TestPackage package = BuildTestPackage(resources);
  WritePackage(package);
  std::string damaged = AsString(package.data);
  damaged[1] ^= 1;
  ASSERT_TRUE(WriteBytes(dir_.Join("damaged.data"), damaged));
  ASSERT_TRUE(WriteBytes(dir_.Join("short.data"), damaged.substr(0, 8)));
  ASSERT_TRUE(WriteTree(dir_.path(), "made", {{"a.txt", "aaa", 1, 0}, {"b/c.bin", "cc", 2, 1}}));
  ASSERT_TRUE(WriteTree(dir_.path(), "broken", {{"a.txt", "aaa", 1, 0}}, {},
                        FormatListingLine(0, 0, "gone.bin")));
  const std::string checked =
      "Checked 5 resources in " + std::to_string(package.data.size()) + " bytes: no defect.\n";

  const struct {
    std::vector<std::string> args;
    const char* summary;  // the summary line; nullptr: "checked" above
    int exit_code;
  } cases[] = {
      {{"-L", "-T=pack.toc"}, "", 0},
      {{"-L", "-T=pack.toc", "-D=pack.data", "-O=ui/**"}, "", 0},
      {{"-L", "-T=pack.toc", "-D=short.data"}, "", 1},
      {{"-L", "-T=pack.toc", "-O=none"}, "", 1},
      {{"-I", "-T=pack.toc", "-D=pack.data"}, nullptr, 0},
      {{"-I", "-T=pack.toc", "-D=damaged.data"}, "", 1},
      {{"-I", "-IES", "-T=pack.toc"}, "Checked the TOC of 5 resources: no defect (signatures not "
                                      "checked).\n", 0},
      {{"-I", "-T=missing.toc"}, "", 1},
      {{"-E=out/", "-T=pack.toc", "-D=pack.data"}, "Extracted 5 resources into out/pack/.\n", 0},
      {{"-E=out/", "-T=pack.toc", "-D=pack.data", "-O=ui/**"},
       "Extracted 3 resources into out/pack/.\n", 0},
      {{"-E=out/", "-T=pack.toc", "-D=pack.data", "-O=none"}, "", 1},
      {{"-E=out/", "-T=pack.toc", "-D=short.data"}, "", 1},
      {{"-L", "-E=out/", "-T=pack.toc", "-D=pack.data"}, "", 0},
      {{"-P=made.toc.data.csv"}, "Packaged 2 resources into made.toc and made.data.\n", 0},
      {{"-P=broken.toc.data.csv"}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunBoth(c.args, [this] { Remove("out"); });
    EXPECT_EQ(c.exit_code, piped_.exit_code) << piped_.out;
    ExpectScreenShowsPipedOutput(terminal_, piped_, c.summary != nullptr ? c.summary : checked);
  }
  // The listed lines reach a pipe as they are, and the terminal escaped.
  RunBoth({"-L", "-T=pack.toc"}, [] {});
  EXPECT_TRUE(Contains(piped_.out, ",ui/esc\x1b[2Jname.txt\n")) << piped_.out;
  EXPECT_TRUE(Contains(piped_.out, ",lone\xc0.txt\n")) << piped_.out;
  std::string error;
  EXPECT_TRUE(Contains(ScreenText(terminal_.transcript, &error), ",ui/esc\\x1b[2Jname.txt\n"))
      << terminal_.transcript;
}

// An update shows on a terminal what it shows in a pipe, and then the line
// that sums up the check and the change, or says that there was none.
TEST_F(TerminalEndToEnd, UpdateShowsAsPipedAndSumsUp) {
  const TestPackage package =
      BuildTestPackage({{"a.txt", "aaa", 1, 0}, {"b/c.bin", "cc", 2, 1}, {"d", "d", 3, 2}}, false);
  ASSERT_TRUE(WriteTree(dir_.path(), "mod", {{"a.txt", "new bytes", 7, 7}, {"e", "e", 4, 3}}));
  ASSERT_TRUE(WriteBytes(dir_.Join("empty.toc.data.csv"), std::string()));
  const std::string checked = "Checked 3 resources in " + std::to_string(package.data.size()) +
                              " bytes: no defect (signatures not checked). ";
  const struct {
    std::vector<std::string> args;
    std::string summary;
    int exit_code;
  } cases[] = {
      {{"-IES", "-U=mod.toc.data.csv", "-R=d"},
       checked + "Updated pack.toc and pack.data (3 resources): 1 replaced, 1 added, 1 removed.\n",
       0},
      {{"-IES", "-U=empty.toc.data.csv"},
       checked + "Nothing to change in pack.toc and pack.data: the listing is empty.\n", 0},
      {{"-IES", "-R=none"}, "", 1},
      {{"-U=mod.toc.data.csv"}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"-T=pack.toc", "-D=pack.data"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunBoth(args, [&] { WritePackage(package); });
    EXPECT_EQ(c.exit_code, piped_.exit_code) << piped_.out;
    ExpectScreenShowsPipedOutput(terminal_, piped_, c.summary);
  }
}

// The command line's messages and the usage text.
TEST_F(TerminalEndToEnd, CommandLineMessagesShowAsPiped) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-X"},
      {"-H"},
      {"-V"},
      {"-E=out/", "-H"},
      {"-E=out", "-P=x.toc.data.csv", "-T=a.toc", "-D=a.data"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunBoth(args, [] {});
    ExpectScreenShowsPipedOutput(terminal_, piped_);
  }
}

// Names that hold control characters reach a terminal as escapes, and a
// pipe exactly as before. Each name ends in '/', so the resource's file is a
// directory that cannot be opened for writing, and a message shows its path.
TEST_F(TerminalEndToEnd, ControlCharactersInNamesShowAsEscapes) {
  // On Windows the name on disk has 0x01 to 0x1F replaced already, and a name
  // that is not UTF-8 has one character per byte, shown in UTF-8.
  const struct {
    const char* name;
    const char* raw;          // what the piped output holds
    const char* raw_windows;  // the same for the Windows build
  } cases[] = {
      {"b\x1b[2J\x1b[1;1HAll resources extracted OK/", "\x1b[2J\x1b[1;1H", "b_[2J_[1;1HAll"},
      {"bell\x07" "and\x7f" "del\x01/", "\x07" "and\x7f", "bell_and\x7f" "del_"},
      {"c1\xc2\x9b" "31mred/", "\xc2\x9b" "31m", "\xc2\x9b" "31m"},
      {"csi\x9b" "6n/", "csi\x9b" "6n", "csi\xc2\x9b" "6n"},
      {"gnp.\xe2\x80\xae" "exe\xe2\x80\xa8/", "\xe2\x80\xae" "exe\xe2\x80\xa8",
       "\xe2\x80\xae" "exe\xe2\x80\xa8"},
      // Characters that show as nothing, so that the name looks like
      // "invisible" or "bom": zero-width space, non-joiner, joiner, word
      // joiner, the byte order mark.
      {"in\xe2\x80\x8bvi\xe2\x80\x8csi\xe2\x80\x8d" "ble/", "\xe2\x80\x8bvi\xe2\x80\x8c",
       "\xe2\x80\x8bvi\xe2\x80\x8c"},
      {"b\xe2\x81\xa0o\xef\xbb\xbfm/", "\xe2\x81\xa0o\xef\xbb\xbf", "\xe2\x81\xa0o\xef\xbb\xbf"},
      // A lone byte, which a terminal shows as it likes. On Windows a name
      // that is not UTF-8 has one character per byte: U+00C0 shows as such.
      {"lone\xc0" "byte/", "lone\xc0" "byte", "lone\xc3\x80" "byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    WritePackage(BuildTestPackage({{c.name, "x", 0, 0}, {"fine", "y", 0, 0}}));
    RunBoth({"-E=out/", "-T=pack.toc", "-D=pack.data"}, [this] { Remove("out"); });
    EXPECT_TRUE(Contains(piped_.out, TestingWindows() ? c.raw_windows : c.raw)) << piped_.out;
    ExpectScreenShowsPipedOutput(terminal_, piped_, "Extracted 1 resource into out/pack/.\n");
  }
}

// A listing's lines reach a terminal as a pipe receives them, the names
// escaped, with a refused record's message among them.
TEST_F(TerminalEndToEnd, ListingShowsEveryLine) {
  WritePackage(BuildTestPackage(
      {{"a.txt", "a", 1, 0}, {"b\x1b[2J.txt", "bb", 2, 1}, {"dir/", "c", 0, 0}, {"d", "", 3, 9}}));
  RunBoth({"-L", "-T=pack.toc", "-D=pack.data"}, [] {});
  EXPECT_TRUE(Contains(piped_.out, ",a.txt\n")) << piped_.out;
  EXPECT_TRUE(Contains(piped_.out, "cannot be listed as its path names a directory")) << piped_.out;
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

TEST_F(TerminalEndToEnd, ControlCharactersInArgumentsShowAsEscapes) {
  RunBoth({"-T\x1b[2J"}, [] {});
  EXPECT_TRUE(Contains(piped_.out, "Unknown flag: \"-T\x1b[2J\".\n")) << piped_.out;
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

// The terminal of these tests: it must apply what it understands and refuse
// the rest, or a leaked sequence would pass unseen.
TEST(TerminalScreenTest, Table) {
  const struct {
    const char* transcript;
    const char* screen;
    bool refused;
  } cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n", false},
      {"no line end", "no line end", false},
      {"\rWork 1/2\x1b[K\r\x1b[Kmessage\r\n", "message\n", false},
      {"long progress\rshort\x1b[K", "short", false},
      {"abc\x1b[2Dx\x1b[3Cy", "axc  y", false},
      {"\x1b[?25lhidden\x1b[?25h\x1b[1mbold\x1b[0m", "hiddenbold", false},
      {"a\r\nb\x1b[1;3Hc", "a c\nb", false},
      {"x\xc3\xa9y\x1b[1Dz", "x\xc3\xa9z", false},
      {"a\x1b[2Jb", "a", true},
      {"a\x1b" "b", "a", true},
      {"a\x07", "a", true},
      {"a\x9b" "6n", "a", true},
      {"a\xc2\x9b" "6n", "a", true},
      {"a\xe2\x80\xae" "b", "a", true},
      {"a\xe2\x80\x8b" "b", "a", true},
      {"a\xef\xbb\xbf" "b", "a", true},
      {"a\xf3\xa0\x80\x81" "b", "a", true},
      {"a\xc0" "b", "a", true},
      {"a\xff", "a", true},
      {"\xc2\xa0\xe2\x80\xa7\xf0\x9f\x98\x80", "\xc2\xa0\xe2\x80\xa7\xf0\x9f\x98\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.transcript)));
    std::string error;
    const std::string screen = ScreenText(c.transcript, &error);
    EXPECT_EQ(c.refused, !error.empty()) << error;
    if (!c.refused) {
      EXPECT_EQ(c.screen, screen);
    }
  }
}

}  // namespace

}  // namespace morvale
