// The program on a terminal: progress lines during long operations that are
// gone again before every message and at the end, control characters from
// names shown as escapes, and on Windows the pause of a console of the
// program's own. Each case runs the same command on a pseudo-terminal and
// through a pipe, and the screen must hold what the pipe received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/terminal_screen.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

// Every progress call draws: short runs show what long ones would.
const std::vector<std::pair<std::string, std::string>> kDrawAlways = {
    {"MORVALE_TEST_PROGRESS_TIMING", "0,0"}};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a terminal shows of `piped`: control characters other than line
// feeds as '\x' and two hex digits; on Windows also the UTF-8 C1 controls.
std::string ShownOnTerminal(const std::string& piped) {
  std::string shown;
  for (size_t i = 0; i < piped.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(piped[i]);
    const bool c1 = TestingWindows() && byte == 0xC2 && i + 1 < piped.size() &&
                    static_cast<unsigned char>(piped[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(piped[i + 1]) <= 0x9F;
    if (c1) byte = static_cast<unsigned char>(piped[++i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

// The screen after `terminal` equals what a pipe got in `piped`, with the
// same exit code; on Windows the pause prompt follows on a line of its own,
// the program waits there, and Enter ends its line.
void ExpectScreenShowsPipedOutput(const TerminalResult& terminal, const ProgramResult& piped) {
  std::string error;
  const std::string screen = ScreenText(terminal.transcript, &error);
  EXPECT_EQ("", error) << terminal.transcript;
  std::string expected = ShownOnTerminal(piped.out);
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
               const std::vector<std::pair<std::string, std::string>>& env) {
    prepare();
    terminal_ = RunProgramOnTerminal(args, dir_.path(), env);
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

// Resources whose files cannot be opened (a directory stands in the way)
// are reported in the middle of the extraction, between progress lines.
TEST_F(TerminalEndToEnd, ExtractionShowsProgressAndClearsItForEveryMessage) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 30; ++i) {
    resources.push_back({"dir/file" + std::to_string(i), Bytes(1000 + 97 * i, i), 1, 0});
  }
  WritePackage(BuildTestPackage(resources));
  RunBoth({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"},
          [this] {
            Remove("out");
            for (int i : {0, 13, 29}) MakeDirs("out/pack/dir/file" + std::to_string(i));
          },
          kDrawAlways);

  EXPECT_TRUE(Contains(terminal_.transcript, "Verifying chunks 0/1")) << terminal_.transcript;
  EXPECT_TRUE(Contains(terminal_.transcript, "Extracting resources 14/30")) << terminal_.transcript;
  EXPECT_EQ(3u, std::count(piped_.out.begin(), piped_.out.end(), '\n')) << piped_.out;
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

// Missing resource files are reported while the DATA file is written; then
// the DATA chunks are digested, with a progress line of their own.
TEST_F(TerminalEndToEnd, PackagingShowsProgressAndClearsItForEveryMessage) {
  std::string listing;
  for (int i = 0; i < 30; ++i) {
    const std::string path = "res/" + std::to_string(i) + ".bin";
    listing += FormatListingLine(0x20, 1, path.c_str());
    if (i % 10 == 4) continue;  // missing
    MakeDirs("pack/res");
    ASSERT_TRUE(WriteBytes(dir_.Join("pack/" + path), Bytes(60000, i)));
  }
  ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc.data.csv"), listing));
  RunBoth({"-P=pack.toc.data.csv"}, [] {}, kDrawAlways);

  EXPECT_TRUE(Contains(terminal_.transcript, "Packaging resources 5/30")) << terminal_.transcript;
  EXPECT_TRUE(Contains(terminal_.transcript, "Digesting chunks 1/")) << terminal_.transcript;
  EXPECT_EQ(3u, std::count(piped_.out.begin(), piped_.out.end(), '\n')) << piped_.out;
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

// Chunks with wrong digests are reported as the check reaches them.
TEST_F(TerminalEndToEnd, VerificationShowsProgressAndClearsItForEveryMessage) {
  std::vector<TestResource> resources;
  for (int i = 0; i < 6; ++i) resources.push_back({"r" + std::to_string(i), Bytes(300000, i), 0, 0});
  TestPackage package = BuildTestPackage(resources);
  package.data[0x50000 + 5] ^= 1;
  package.data[3 * 0x50000 + 5] ^= 1;
  WritePackage(package);
  RunBoth({"-I", "-T=pack.toc", "-D=pack.data"}, [] {}, kDrawAlways);

  EXPECT_TRUE(Contains(terminal_.transcript, "Verifying chunks 2/")) << terminal_.transcript;
  EXPECT_TRUE(Contains(piped_.out, "HashTypeA index 0x1 SHA1 plus salt is incorrect")) << piped_.out;
  EXPECT_TRUE(Contains(piped_.out, "HashTypeA index 0x3 SHA1 plus salt is incorrect")) << piped_.out;
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

// With the real timing a run that ends within half a second draws nothing:
// the terminal gets the very bytes a pipe gets.
TEST_F(TerminalEndToEnd, ShortRunShowsNoProgress) {
  WritePackage(BuildTestPackage({{"a/one", "1", 0, 0}, {"a/two", "22", 0, 0}, {"b", "333", 0, 0}}));
  RunBoth({"-I", "-E=out/", "-T=pack.toc", "-D=pack.data"}, [this] { Remove("out"); }, {});

  EXPECT_EQ(0, piped_.exit_code);
  EXPECT_FALSE(Contains(terminal_.transcript, "Extracting")) << terminal_.transcript;
  if (!TestingWindows()) {
    EXPECT_EQ(WithCrLf(piped_.out), terminal_.transcript);
  }
  ExpectScreenShowsPipedOutput(terminal_, piped_);
}

// The command line's messages and the usage text, which share lines.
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
    RunBoth(args, [] {}, kDrawAlways);
    ExpectScreenShowsPipedOutput(terminal_, piped_);
  }
}

// Names that hold control characters reach a terminal as escapes, and a
// pipe exactly as before. Each name ends in '/', so the resource's file is a
// directory that cannot be opened for writing, and a message shows its path.
TEST_F(TerminalEndToEnd, ControlCharactersInNamesShowAsEscapes) {
  // On Windows the name on disk has 0x01 to 0x1F replaced already, so only
  // DEL and the C1 controls are left in the path the message shows.
  const struct {
    const char* name;
    const char* raw;          // what the piped output holds
    const char* raw_windows;  // the same for the Windows build
  } cases[] = {
      {"b\x1b[2J\x1b[1;1HAll resources extracted OK/", "\x1b[2J\x1b[1;1H", "b_[2J_[1;1HAll"},
      {"bell\x07" "and\x7f" "del\x01/", "\x07" "and\x7f", "bell_and\x7f" "del_"},
      {"c1\xc2\x9b" "31mred/", "\x9b" "31m", "\xc2\x9b" "31m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
    WritePackage(BuildTestPackage({{c.name, "x", 0, 0}, {"fine", "y", 0, 0}}));
    RunBoth({"-E=out/", "-T=pack.toc", "-D=pack.data"}, [this] { Remove("out"); }, {});
    EXPECT_TRUE(Contains(piped_.out, TestingWindows() ? c.raw_windows : c.raw)) << piped_.out;
    ExpectScreenShowsPipedOutput(terminal_, piped_);
  }
}

TEST_F(TerminalEndToEnd, ControlCharactersInArgumentsShowAsEscapes) {
  RunBoth({"-T\x1b[2J"}, [] {}, {});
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
