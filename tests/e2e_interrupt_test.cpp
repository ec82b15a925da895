// The program interrupted while it works: Ctrl+C on a terminal and SIGTERM
// from outside. The run stops, cleans up after itself (no temporary file, no
// lock, no listing that names only some resources, the earlier package as
// it was), erases its progress line, says in one line what it left, and ends
// by the signal, as an interrupted program does.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

#ifndef _WIN32
// True once a name in `directory` itself (not below it) begins with `prefix`.
bool HasEntryStartingWith(const std::string& directory, const std::string& prefix) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) found = true;
  }
  closedir(listing);
  return found;
}
#endif

#ifndef _WIN32
// Runs the program in `cwd` with its output in `out_path`, sends it `signal`
// once `ready` says so (or it ends), and returns its exit code.
int RunAndSignal(const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& out_path, int signal_number,
                 const std::function<bool()>& ready) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(127);
    std::signal(signal_number, SIG_DFL);  // whatever the tests were started with
    std::vector<std::string> argv = {TestedProgram().program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (ready() || std::chrono::steady_clock::now() > give_up) {
      kill(child, signal_number);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

std::vector<TestResource> ManyResources(int count) {
  std::vector<TestResource> resources;
  for (int i = 0; i < count; ++i) {
    resources.push_back(Resource("d" + std::to_string(i % 50) + "/r" + std::to_string(i), 64));
  }
  return resources;
}

// SIGTERM while packaging writes its temporaries: the earlier package stays
// byte for byte, and nothing else is left behind. With --json the line that
// says so is a message, and the end object says the run was interrupted.
TEST(InterruptEndToEnd, TerminatedPackagingReplacesNothing) {
  if (TestingWindows()) GTEST_SKIP() << "Wine does not hand SIGTERM to the program as a console event";
#ifndef _WIN32
  ScopedTempDir dir;
  ASSERT_TRUE(WriteTree(dir.Join("work"), "pack", ManyResources(8000)));
  ASSERT_TRUE(WriteBytes(dir.Join("work/pack.toc"), std::string("earlier toc")));
  ASSERT_TRUE(WriteBytes(dir.Join("work/pack.data"), std::string("earlier data")));
  const std::vector<std::string> before = ListTree(dir.Join("work"));
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"-P=pack.toc.data.csv"};
    if (json) args.push_back("--json");
    const int exit_code = RunAndSignal(args, dir.Join("work"), dir.Join("out.txt"), SIGTERM, [&] {
      return HasEntryStartingWith(dir.Join("work"), ".pack.data.");
    });
    EXPECT_EQ(128 + SIGTERM, exit_code);
    ProgramResult result;
    result.raw_out = ReadBytes(dir.Join("out.txt"));
    if (json) {
      EXPECT_TRUE(IsJsonLinesRun(result));
      EXPECT_EQ("{\"type\":\"start\",\"schema\":1,\"program\":\"Morvale-TOC-DATA-Tool\","
                "\"version\":\"1.0.1.1\",\"actions\":[\"package\"]}\n"
                "{\"type\":\"message\",\"level\":\"error\",\"text\":\"Interrupted: nothing was "
                "replaced.\",\"record\":null,\"chunk\":null}\n"
                "{\"type\":\"end\",\"outcome\":\"interrupted\",\"exit_code\":null,\"counts\":{"
                "\"resource\":0,\"defect\":0,\"extracted\":0,\"packaged\":0,\"change\":0,"
                "\"message\":1,\"updated\":0}}\n",
                result.raw_out);
    } else {
      EXPECT_EQ("Interrupted: nothing was replaced.\n", result.raw_out);
    }
    EXPECT_TRUE(ReadBytes(dir.Join("work/pack.toc")) == "earlier toc");
    EXPECT_TRUE(ReadBytes(dir.Join("work/pack.data")) == "earlier data");
    EXPECT_TRUE(before == ListTree(dir.Join("work"))) << "a temporary or the lock stayed";
  }
#endif
}

// Ctrl+C (SIGINT) and SIGTERM while an update writes its temporaries: the
// pair stays byte for byte, nothing else is left, and the run says so and
// ends by the signal.
TEST(InterruptEndToEnd, InterruptedUpdateReplacesNothing) {
  if (TestingWindows()) GTEST_SKIP() << "Wine does not hand signals to the program as console events";
#ifndef _WIN32
  std::vector<TestResource> resources;
  for (int i = 0; i < 16; ++i) resources.push_back(Resource("big/" + std::to_string(i), 4 << 20));
  const TestPackage package = BuildTestPackage(resources, false);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    ScopedTempDir dir;
    ASSERT_TRUE(MakeDir(dir.Join("work")));
    ASSERT_TRUE(WriteBytes(dir.Join("work/pack.toc"), package.toc));
    ASSERT_TRUE(WriteBytes(dir.Join("work/pack.data"), package.data));
    ASSERT_TRUE(WriteTree(dir.Join("work"), "mod", {Resource("big/3", 5)}));
    const std::vector<std::string> before = ListTree(dir.Join("work"));
    const int exit_code = RunAndSignal(
        {"-T=pack.toc", "-D=pack.data", "-IES", "-J=1", "-U=mod.toc.data.csv"}, dir.Join("work"),
        dir.Join("out.txt"), signal_number,
        [&] { return HasEntryStartingWith(dir.Join("work"), ".pack.data."); });
    EXPECT_EQ(128 + signal_number, exit_code);
    EXPECT_EQ("Interrupted: nothing was replaced.\n", ReadBytes(dir.Join("out.txt")));
    EXPECT_TRUE(ReadBytes(dir.Join("work/pack.toc")) == AsString(package.toc));
    EXPECT_TRUE(ReadBytes(dir.Join("work/pack.data")) == AsString(package.data));
    EXPECT_TRUE(before == ListTree(dir.Join("work"))) << "a temporary or the lock stayed";
  }
#endif
}

// SIGINT once the new TOC has its name: the run is done, and the interrupt
// changes nothing: exit code 0 and no message, as without it, and the new
// pair in place. (It used to end the run by the signal, with no message, as
// if nothing had been replaced.)
TEST(InterruptEndToEnd, InterruptOnceTheNewTocHasItsNameChangesNothing) {
  if (TestingWindows()) GTEST_SKIP() << "Wine does not hand SIGINT to the program as a console event";
#ifndef _WIN32
  const std::vector<TestResource> resources = ManyResources(20000);
  const TestPackage expected = BuildTestPackage(resources, false);
  for (int attempt = 0; attempt < 4; ++attempt) {
    SCOPED_TRACE(attempt);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteTree(dir.Join("work"), "pack", resources));
    ASSERT_TRUE(WriteBytes(dir.Join("work/pack.toc"), std::string("earlier toc")));
    ASSERT_TRUE(WriteBytes(dir.Join("work/pack.data"), std::string("earlier data")));
    const std::string toc = dir.Join("work/pack.toc");
    const int exit_code =
        RunAndSignal({"-P=pack.toc.data.csv", "-J=1"}, dir.Join("work"), dir.Join("out.txt"),
                     SIGINT, [&] {
                       struct stat info;
                       return stat(toc.c_str(), &info) == 0 &&
                              uint64_t(info.st_size) == expected.toc.size();
                     });
    EXPECT_EQ(0, exit_code);
    EXPECT_EQ("", ReadBytes(dir.Join("out.txt")));
    EXPECT_TRUE(ReadBytes(toc) == AsString(expected.toc));
    EXPECT_TRUE(ReadBytes(dir.Join("work/pack.data")) == AsString(expected.data));
  }
#endif
}

// Ctrl+C on a terminal while extraction shows its progress line among its
// messages: the screen ends with the messages so far and the one line that
// says what was left, no progress line; the extraction has no listing, and
// the program ends by SIGINT.
TEST(InterruptEndToEnd, CtrlCOnATerminalStopsExtraction) {
  if (TestingWindows()) GTEST_SKIP() << "Wine does not pass a terminal's Ctrl+C to the program";
  ScopedTempDir dir;
  // Most records are refused with a message, so that the messages outrun
  // the terminal, whatever it buffers, and the run is still going long
  // after the progress shows.
  std::vector<TestResource> resources;
  for (int i = 0; i < 20000; ++i) {
    resources.push_back(
        {(i % 20 != 0 ? "bad\nname" : "ok/") + std::to_string(i), "bytes", 0, 0});
  }
  const TestPackage package = BuildTestPackage(resources, false);
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
  ASSERT_TRUE(MakeDir(dir.Join("out")));
  ASSERT_TRUE(WriteBytes(dir.Join("out/pack.toc.data.csv"), std::string("earlier listing\n")));

  const TerminalResult run = RunProgramOnTerminal(
      {"-E=out/", "-T=pack.toc", "-D=pack.data", "-J=2"}, dir.path(), 700,
      "Extracting resources");
  EXPECT_EQ(130, run.exit_code);
  std::string error;
  const std::string screen = ScreenText(run.transcript, &error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(Contains(run.transcript, "Extracting resources")) << "no progress line was drawn";
  // A terminal drops the output it has not shown yet when Ctrl+C comes: the
  // erasure of a progress line it showed may be dropped with it, so that
  // the line stands where the terminal echoes the "^C". Nowhere else.
  std::string shown = screen;
  const size_t interrupt_echo = shown.rfind("^C");
  if (interrupt_echo != std::string::npos) {
    const size_t line = shown.rfind('\n', interrupt_echo);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    shown.erase(start, interrupt_echo - start);
  }
  EXPECT_FALSE(Contains(shown, "Extracting resources")) << screen.substr(screen.size() - 300);
  std::string rest = screen;
  while (!rest.empty() && rest.back() == '\n') rest.pop_back();
  std::string last_line = rest.substr(rest.rfind('\n') + 1);
  // The terminal itself may echo the Ctrl+C, as "^C", where the cursor stood,
  // and drops the output it has not shown yet (a terminal flushes its output
  // on an interrupt), which may end a message part way.
  const size_t echo = last_line.rfind("^C");
  if (echo != std::string::npos) last_line.erase(0, echo + 2);
  EXPECT_EQ("Interrupted: the extraction is incomplete and has no listing file.", last_line);
  EXPECT_FALSE(PathExists(dir.Join("out/pack.toc.data.csv")));
  for (const std::string& entry : ListTree(dir.Join("out"))) {
    EXPECT_EQ(0u, entry.rfind("pack/", 0)) << "left behind: " << entry;
  }
}

}  // namespace

}  // namespace morvale
