// Console processes on Windows: GetConsoleProcessList.
#include <windows.h>

#include "morvale/support/console_processes.h"

namespace morvale {

std::vector<uint32_t> ConsoleProcessIds() {
  std::vector<DWORD> ids(4);
  for (;;) {
    const DWORD count = GetConsoleProcessList(ids.data(), static_cast<DWORD>(ids.size()));
    if (count == 0) return {};  // no console
    if (count <= ids.size()) return std::vector<uint32_t>(ids.begin(), ids.begin() + count);
    ids.resize(count);  // more processes than room: ask again with enough
  }
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace morvale
