// Runs a command and prints the most anonymous memory (heap and stacks, in
// KiB) that it held at once, sampled from /proc every millisecond: what a
// process holds of its own, without the pages of files it maps, which the
// page cache holds either way.
//   peak_anon_memory COMMAND [ARGUMENT...]
// The command's exit code is passed on.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// RssAnon of `pid` in KiB, or -1 once it is gone.
long AnonKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_anon_memory COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  long peak = 0;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    const long now = AnonKib(child);
    if (now > peak) peak = now;
    usleep(1000);
  }
  std::fprintf(stderr, "%ld\n", peak);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
