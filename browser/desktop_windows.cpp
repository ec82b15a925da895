// The desktop on Windows: the shell opens the address with the default
// browser, and the chooser starts at the drives.
#include <windows.h>
#include <shellapi.h>

#include "desktop.h"

namespace morvale::browser {

bool OpenInBrowser(const std::string& url) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), length);
  // Greater than 32 on success, as the shell has it.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

std::vector<std::filesystem::path> FileSystemRoots() {
  std::vector<std::filesystem::path> roots;
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((drives >> i & 1) == 0) continue;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
    roots.emplace_back(root);
  }
  return roots;
}

}  // namespace morvale::browser
