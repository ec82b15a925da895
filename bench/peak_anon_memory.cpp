// Runs a command and prints the most anonymous memory (heap and stacks, in
// KiB) that it held at once, sampled from /proc every millisecond: what a
// process holds of its own, without the pages of files it maps, which the
// page cache holds either way; then, after a space, the most resident
// memory it held, mapped files' pages included.
//   peak_anon_memory COMMAND [ARGUMENT...]
// The command's exit code is passed on.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// RssAnon and VmRSS of `pid` in KiB, or -1 once it is gone.
void SampleKib(pid_t pid, long* anon, long* resident) {
  *anon = *resident = -1;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) *anon = std::strtol(line.c_str() + 8, nullptr, 10);
    if (line.rfind("VmRSS:", 0) == 0) *resident = std::strtol(line.c_str() + 6, nullptr, 10);
  }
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
  long peak_resident = 0;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    long anon = 0;
    long resident = 0;
    SampleKib(child, &anon, &resident);
    if (anon > peak) peak = anon;
    if (resident > peak_resident) peak_resident = resident;
    usleep(1000);
  }
  std::fprintf(stderr, "%ld %ld\n", peak, peak_resident);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
