// Runs a command on a pseudo-terminal of 120 columns, as a user's console
// would, writes everything the terminal received to a file, and exits with
// the command's exit code: the benchmarks time the program this way to show
// what its progress line costs.
// Usage: on_terminal TRANSCRIPT COMMAND [ARG...]
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: on_terminal TRANSCRIPT COMMAND [ARG...]\n");
    return 2;
  }
  std::FILE* transcript = std::fopen(argv[1], "wb");
  if (transcript == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  // Until the last writer closes the terminal, which reads as EIO.
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      std::fwrite(buffer, 1, static_cast<size_t>(n), transcript);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::fclose(transcript);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
