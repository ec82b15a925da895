// Runs the program under test as its users do, and collects what it printed.
// e2e_main.cpp sets which program that is (--program=PATH), whether it is
// the Windows build run under Wine (--windows), and optionally the Linux
// build for tests that pass packages between the two (--linux-program=PATH).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ProgramSettings {
  std::string program;   // absolute path of the program to run
  bool windows = false;  // a .exe run through wine; CR LF folds to LF
  std::string linux_program;  // absolute path of the Linux build, or empty
};

ProgramSettings& TestedProgram();

struct ProgramResult {
  std::string out;  // standard output (CR LF folded to LF for Windows)
  std::string raw_out;  // standard output as it came, line ends untouched
  std::string err;  // standard error
  int exit_code = -1;
};

// What a run may change about the program's process.
struct RunOptions {
  // When set, standard output goes to this file (opened for writing, such as
  // /dev/full) instead of being collected: `out` stays empty.
  std::string output_path;
  // When not 0, the most address space the program may take, in bytes
  // (RLIMIT_AS).
  uint64_t address_space_limit = 0;
  // When not 0, the most files the program may hold open (RLIMIT_NOFILE).
  uint64_t open_files_limit = 0;
};

// Runs the program with `args` (after its own path) in the directory `cwd`,
// with no standard input, and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& cwd);
// The same, with `options`.
ProgramResult RunProgramWith(const std::vector<std::string>& args, const std::string& cwd,
                             const RunOptions& options);

struct RunningChild;

// A run of the program that goes on while the test does other things: the
// test waits until the run has done something, then may stop, continue or
// kill it (SIGSTOP, SIGCONT, SIGKILL; under Wine, the Windows process) and
// wait for its end.
class BackgroundRun {
 public:
  // Starts the program with `args` in `cwd`, as RunProgram runs it.
  BackgroundRun(const std::vector<std::string>& args, const std::string& cwd);
  // Kills the program if it still runs.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Collects what the program prints until `condition` holds, asked every
  // millisecond or so. False when the program ended and it still does not
  // hold, or `timeout_ms` passed.
  bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 60000);
  // Collects what the program printed so far, without waiting; false once
  // it has ended and all of that is in.
  bool Running();
  // Sends `signal` to the program, unless it has ended.
  void Signal(int signal);
  // Waits for the program's end: what it printed and its exit code (128 and
  // the signal's number when a signal ended it). Once only.
  ProgramResult Wait();

 private:
  std::unique_ptr<RunningChild> child_;
};

// True when the program under test is the Windows build. The few cases whose
// expected output differs on Windows ask this, and only this.
bool TestingWindows();

// How the program shows the path through which it opened an extracted file,
// given that file's absolute Linux path: unchanged on Linux; on Windows (under
// Wine, which maps '/' to drive Z:) the long-path prefix, the drive and '\'.
std::string OpenPathAsShown(const std::string& absolute_path);

// Windows only: runs the program with exactly `command_line` as its Windows
// command line (the program's name first), through command_line_launcher.exe
// beside it, so that the program itself splits the quoting.
ProgramResult RunWindowsCommandLine(const std::string& command_line,
                                    const std::string& cwd);

// Runs the Linux build named by --linux-program (when set) natively.
ProgramResult RunLinuxProgram(const std::vector<std::string>& args, const std::string& cwd);

// Runs another program of the machine the tests run on, `argv[0]` found on
// the PATH, in `cwd`, as RunProgram runs the program under test.
ProgramResult RunHostCommand(const std::vector<std::string>& argv, const std::string& cwd);

// What a terminal received from the program.
struct TerminalResult {
  std::string transcript;  // every byte, as the terminal got it (LF as CR LF)
  int exit_code = -1;
  bool prompted = false;  // "Press Enter to close this window." appeared
  bool waited = false;    // and the program was still running 0.3 s after it
};

// The text that a pause prompt ends the transcript with.
extern const char kPausePrompt[];

// Runs the program with `args` in `cwd` on a pseudo-terminal of 400 columns
// and 50 rows, its standard input, output and error. When the pause prompt
// appears, checks that the program waits, then presses Enter. With
// `stall_ms`, the terminal is slow at first, as over a slow link: once the
// first bytes have arrived, nothing is read for that long, so that a program
// with more to write than the terminal holds waits in the middle of its run.
// With `interrupt_on`, Ctrl+C is typed once the transcript holds that text.
TerminalResult RunProgramOnTerminal(const std::vector<std::string>& args,
                                    const std::string& cwd, int stall_ms = 0,
                                    const char* interrupt_on = nullptr);
// Runs another program of the machine, `argv[0]` found on the PATH, on such a
// pseudo-terminal in `cwd`.
TerminalResult RunHostCommandOnTerminal(const std::vector<std::string>& argv,
                                        const std::string& cwd);
