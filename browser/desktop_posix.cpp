// The desktop on POSIX systems: xdg-open starts the browser, in a process
// of its own whose output goes nowhere.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "desktop.h"

extern char** environ;

namespace morvale::browser {

bool OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  // xdg-open ends once it has handed the address on; its exit code says
  // whether it could, but the browser may still be starting: not waited for.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  return true;
}

std::vector<std::filesystem::path> FileSystemRoots() {
  std::vector<std::filesystem::path> roots{"/"};
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && std::filesystem::path(home) != "/") roots.emplace_back(home);
  return roots;
}

}  // namespace morvale::browser
