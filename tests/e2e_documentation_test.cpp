// The documentation as its readers meet it: the quick start session of the
// README, run as it stands there on a terminal from an empty home directory,
// must show what the README shows; and every link of the README, CONTRIBUTING
// and docs/ must lead to a file of the repository, and to a heading there
// when it names one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/terminal_screen.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const std::string kSourceDir = MORVALE_SOURCE_DIR;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines of the one ```console block of `markdown`, empty when there is
// none; `count` gets how many there are.
std::vector<std::string> ConsoleBlock(const std::string& markdown, int* count) {
  std::vector<std::string> block;
  *count = 0;
  bool inside = false;
  for (const std::string& line : LinesOf(markdown)) {
    if (!inside && line == "```console") {
      inside = true;
      ++*count;
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside && *count == 1) {
      block.push_back(line);
    }
  }
  return block;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The anchor that a heading's text gets: lowercase, spaces as '-', and
// nothing but letters, digits, '-' and '_' kept.
std::string AnchorOf(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    if (c >= 'A' && c <= 'Z') {
      anchor += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      anchor += c;
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of the headings of `markdown`, outside its code blocks.
std::set<std::string> AnchorsOf(const std::string& markdown) {
  std::set<std::string> anchors;
  bool in_code = false;
  for (const std::string& line : LinesOf(markdown)) {
    if (line.rfind("```", 0) == 0) in_code = !in_code;
    if (in_code) continue;
    const size_t text = line.find_first_not_of('#');
    if (text > 0 && text != std::string::npos && line[text] == ' ') {
      anchors.insert(AnchorOf(line.substr(text + 1)));
    }
  }
  return anchors;
}

// The targets of the links of `markdown` outside its code blocks: what
// stands between "](" and the next ")" of a line.
std::vector<std::string> LinkTargetsOf(const std::string& markdown) {
  std::vector<std::string> targets;
  bool in_code = false;
  for (const std::string& line : LinesOf(markdown)) {
    if (line.rfind("```", 0) == 0) in_code = !in_code;
    if (in_code) continue;
    for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      const size_t end = line.find(')', at + 2);
      if (end == std::string::npos) break;
      targets.push_back(line.substr(at + 2, end - at - 2));
    }
  }
  return targets;
}

// The markdown files whose links are checked: the README, CONTRIBUTING and
// every page of docs/.
std::vector<std::filesystem::path> DocumentationFiles() {
  std::vector<std::filesystem::path> files = {kSourceDir + "/README.md",
                                              kSourceDir + "/CONTRIBUTING.md"};
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir + "/docs")) {
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  }
  return files;
}

TEST(Documentation, QuickStartShowsWhatTheReadmeShows) {
  if (TestingWindows()) GTEST_SKIP() << "the quick start is a session of a Linux shell";
  int blocks = 0;
  const std::vector<std::string> session =
      ConsoleBlock(ReadBytes(kSourceDir + "/README.md"), &blocks);
  ASSERT_EQ(1, blocks) << "the README holds one console session, its quick start";
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(0u, session[0].rfind("$ ", 0)) << "the session starts with a command";

  // Each command is shown as the prompt and its line, then run, in one shell,
  // so that the screen is the session as a user's terminal would hold it.
  ScopedTempDir scratch;
  const std::string home = scratch.Join("home");
  const std::string bin = scratch.Join("bin");
  ASSERT_TRUE(MakeDir(home) && MakeDir(bin));
  std::filesystem::create_symlink(TestedProgram().program, bin + "/Morvale-TOC-DATA-Tool");
  std::string script;
  std::string expected;
  for (const std::string& line : session) {
    expected += line + "\n";
    if (line.rfind("$ ", 0) != 0) continue;
    script += "printf '%s\\n' " + ShellQuoted(line) + "\n" + line.substr(2) + "\n";
  }
  ASSERT_TRUE(WriteBytes(scratch.Join("session.sh"), script));
  const char* path = std::getenv("PATH");
  const TerminalResult run = RunHostCommandOnTerminal(
      {"env", "HOME=" + home, "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
       "LC_ALL=C.UTF-8", "bash", "--noprofile", "--norc", scratch.Join("session.sh")},
      kSourceDir);
  std::string error;
  EXPECT_EQ(expected, ScreenText(run.transcript, &error));
  EXPECT_EQ("", error);
  EXPECT_EQ(0, run.exit_code);
}

TEST(Documentation, LinksLeadToFilesAndHeadings) {
  if (TestingWindows()) GTEST_SKIP() << "the same files as for the Linux program";
  for (const std::filesystem::path& file : DocumentationFiles()) {
    const std::string text = ReadBytes(file.string());
    ASSERT_FALSE(text.empty()) << file;
    for (const std::string& target : LinkTargetsOf(text)) {
      if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) continue;
      const size_t hash = target.find('#');
      const std::string target_file = target.substr(0, hash);
      const std::filesystem::path resolved =
          target_file.empty() ? file : file.parent_path() / target_file;
      ASSERT_TRUE(std::filesystem::exists(resolved)) << file << " links to " << target;
      if (hash == std::string::npos) continue;
      EXPECT_EQ(1u, AnchorsOf(ReadBytes(resolved.string())).count(target.substr(hash + 1)))
          << file << " links to " << target << ", a heading that " << resolved
          << " does not hold";
    }
  }
}

}  // namespace

}  // namespace morvale
