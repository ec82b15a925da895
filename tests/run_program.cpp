// Runs the program under test and collects its output and exit code.
#include "tests/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

ProgramSettings& TestedProgram() {
  static ProgramSettings settings;
  return settings;
}

namespace {

std::string FoldCrLf(const std::string& text) {
  std::string folded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    folded.push_back(text[i]);
  }
  return folded;
}

// What the child sets before it runs the program under test.
void PrepareChild(const std::string& cwd, bool windows) {
  if (chdir(cwd.c_str()) != 0) _exit(127);
  // As from an interactive shell, whatever started the tests (a background
  // job ignores SIGINT, and its children would too).
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
  if (windows) {
    setenv("WINEDEBUG", "-all", 1);
    // Wine decodes the arguments by the locale; without one, non-ASCII
    // characters would not reach the program intact.
    setenv("LC_ALL", "C.UTF-8", 1);
  }
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A program started with its standard output and error on pipes, read as it
// runs so that it never waits on a full pipe.
struct RunningChild {
  pid_t pid = -1;
  pollfd fds[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};  // standard output, error
  int open_count = 0;
  int status = 0;
  bool exited = false;
  bool windows = false;
  ProgramResult result;
};

namespace {

// Starts `argv` (through wine when `windows`) in `cwd` with no standard input.
void StartCommand(std::vector<std::string> argv, const std::string& cwd, bool windows,
                  const RunOptions& options, RunningChild* started) {
  if (windows) argv.insert(argv.begin(), "wine");
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(&a[0]);
  raw.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (options.output_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      const int output = open(options.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (output < 0 || dup2(output, 1) < 0) _exit(126);
    }
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    PrepareChild(cwd, windows);
    if (options.open_files_limit != 0) {
      const rlimit limit = {options.open_files_limit, options.open_files_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (options.address_space_limit != 0) {
      const rlimit limit = {options.address_space_limit, options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execvp(raw[0], raw.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  started->pid = child;
  started->fds[0].fd = out_pipe[0];
  started->fds[1].fd = err_pipe[0];
  started->open_count = 2;
  started->windows = windows;
}

// Reads what the child printed, waiting up to `wait_ms` for it, and notes
// whether it has exited. False once it has exited and both pipes are
// drained. Under Wine the wineserver it starts inherits the pipes and keeps
// them open for seconds, so end of file alone would wait for it.
bool PumpCommand(RunningChild* child, int wait_ms) {
  if (!child->exited) child->exited = waitpid(child->pid, &child->status, WNOHANG) == child->pid;
  if (child->open_count == 0) return !child->exited;
  if (!child->exited && poll(child->fds, 2, wait_ms) < 0 && errno != EINTR) return false;
  std::string* sinks[2] = {&child->result.out, &child->result.err};
  bool drained = true;
  for (int i = 0; i < 2; ++i) {
    if (child->fds[i].fd < 0) continue;
    char buffer[65536];
    const ssize_t n = read(child->fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(n));
      drained = false;
    } else if (n == 0 || errno != EAGAIN) {
      close(child->fds[i].fd);
      child->fds[i].fd = -1;
      --child->open_count;
    }
  }
  return !(child->exited && drained);
}

// Collects the rest of what the child printed and waits for its end.
ProgramResult FinishCommand(RunningChild* child) {
  while (child->open_count > 0 && PumpCommand(child, 20)) {
  }
  for (pollfd& fd : child->fds) {
    if (fd.fd >= 0) close(fd.fd);
    fd.fd = -1;
  }
  child->open_count = 0;
  if (!child->exited) waitpid(child->pid, &child->status, 0);
  child->exited = true;
  ProgramResult result = std::move(child->result);
  result.exit_code = ExitCode(child->status);
  result.raw_out = result.out;
  if (child->windows) result.out = FoldCrLf(result.out);
  return result;
}

// Runs `argv` (through wine when `windows`) in `cwd` with no standard input.
ProgramResult RunCommand(std::vector<std::string> argv, const std::string& cwd,
                         bool windows, const RunOptions& options = {}) {
  RunningChild child;
  StartCommand(std::move(argv), cwd, windows, options, &child);
  return FinishCommand(&child);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgramWith(args, cwd, RunOptions());
}

ProgramResult RunProgramWith(const std::vector<std::string>& args, const std::string& cwd,
                             const RunOptions& options) {
  const ProgramSettings& settings = TestedProgram();
  std::vector<std::string> argv = {settings.program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, cwd, settings.windows, options);
}

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::string& cwd)
    : child_(new RunningChild) {
  const ProgramSettings& settings = TestedProgram();
  std::vector<std::string> argv = {settings.program};
  argv.insert(argv.end(), args.begin(), args.end());
  StartCommand(argv, cwd, settings.windows, RunOptions(), child_.get());
}

BackgroundRun::~BackgroundRun() {
  if (child_->pid < 0) return;
  Signal(SIGKILL);
  Wait();
}

bool BackgroundRun::WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    // What the program did just before it ended counts too.
    if (!PumpCommand(child_.get(), 1)) return condition();
    if (std::chrono::steady_clock::now() > end) return false;
    if (child_->open_count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool BackgroundRun::Running() { return PumpCommand(child_.get(), 0); }

void BackgroundRun::Signal(int signal) {
  if (child_->pid < 0 || child_->exited) return;
  // An exited child that is not reaped yet keeps its process id, so the
  // signal cannot reach another process.
  kill(child_->pid, signal);
}

ProgramResult BackgroundRun::Wait() {
  ProgramResult result = FinishCommand(child_.get());
  child_->pid = -1;
  return result;
}

ProgramResult RunHostCommand(const std::vector<std::string>& argv, const std::string& cwd) {
  return RunCommand(argv, cwd, false);
}

bool TestingWindows() { return TestedProgram().windows; }

std::string OpenPathAsShown(const std::string& absolute_path) {
  if (!TestingWindows()) return absolute_path;
  std::string shown = "\\\\?\\Z:" + absolute_path;
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
  return shown;
}

ProgramResult RunWindowsCommandLine(const std::string& command_line,
                                    const std::string& cwd) {
  const std::string& program = TestedProgram().program;
  const std::string launcher =
      program.substr(0, program.find_last_of('/') + 1) + "command_line_launcher.exe";
  return RunCommand({launcher, command_line}, cwd, true);
}

ProgramResult RunLinuxProgram(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {TestedProgram().linux_program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, cwd, false);
}

const char kPausePrompt[] = "Press Enter to close this window.";

namespace {

// Runs `argv` (through wine when `windows`) in `cwd` on a pseudo-terminal, as
// RunProgramOnTerminal describes.
TerminalResult RunOnTerminal(std::vector<std::string> argv, const std::string& cwd,
                             bool windows, int stall_ms, const char* interrupt_on) {
  if (windows) argv.insert(argv.begin(), "wine");
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(&a[0]);
  raw.push_back(nullptr);

  winsize size{};
  size.ws_row = 50;
  size.ws_col = 400;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    PrepareChild(cwd, windows);
    execvp(raw[0], raw.data());
    _exit(127);
  }

  // Read until the child has exited and the terminal is drained: the master
  // reports an error once no process holds the terminal open, but under Wine
  // the wineserver may hold it for seconds after the program has ended.
  fcntl(master, F_SETFL, O_NONBLOCK);
  TerminalResult result;
  int status = 0;
  bool exited = false;
  for (;;) {
    if (!exited) exited = waitpid(child, &status, WNOHANG) == child;
    pollfd fd = {master, POLLIN, 0};
    if (!exited && poll(&fd, 1, 20) < 0 && errno != EINTR) break;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.transcript.append(buffer, static_cast<size_t>(n));
      if (stall_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
        stall_ms = 0;
      }
    } else if (n == 0 || errno != EAGAIN) {
      break;  // no writer is left
    } else if (exited) {
      break;
    }
    if (interrupt_on != nullptr &&
        result.transcript.find(interrupt_on) != std::string::npos) {
      interrupt_on = nullptr;
      if (write(master, "\x03", 1) != 1) break;  // the terminal's interrupt character
    }
    if (!result.prompted && result.transcript.find(kPausePrompt) != std::string::npos) {
      result.prompted = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      result.waited = waitpid(child, &status, WNOHANG) == 0;
      exited = !result.waited;
      if (write(master, "\r", 1) != 1) break;
    }
  }
  if (!exited) waitpid(child, &status, 0);
  close(master);
  result.exit_code = ExitCode(status);
  return result;
}

}  // namespace

TerminalResult RunProgramOnTerminal(const std::vector<std::string>& args,
                                    const std::string& cwd, int stall_ms,
                                    const char* interrupt_on) {
  const ProgramSettings& settings = TestedProgram();
  std::vector<std::string> argv = {settings.program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunOnTerminal(argv, cwd, settings.windows, stall_ms, interrupt_on);
}

TerminalResult RunHostCommandOnTerminal(const std::vector<std::string>& argv,
                                        const std::string& cwd) {
  return RunOnTerminal(argv, cwd, false, 0, nullptr);
}
