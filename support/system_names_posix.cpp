// How POSIX names files: paths as they stand, every byte of a resource's
// name kept, names told apart byte for byte.
#include "morvale/support/system_names.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "morvale/support/paths.h"

namespace morvale {

WideString FileSystemPath(const WideString& path) { return path; }

WideString NameKey(std::wstring_view name) { return WideString(name); }

WideString EntryKey(std::wstring_view name) { return WideString(name); }

WideString ResourceNameOnDisk(std::string_view name) { return NameToWide(name); }

bool NameLeadsAway(std::wstring_view name) {
  return name.empty() || name == L"." || name == L"..";
}

WideString NameOnDisk(std::wstring_view name) { return WideString(name); }

WideString SystemPathBelow(const WideString& system_directory, const WideString& name) {
  return system_directory + name;
}

WideString ResourceOpenPath(const WideString& path, const WideString& /*system_path*/) {
  WideString joined;
  if (path.empty() || !IsPathSeparator(path[0])) {
    std::string cwd(256, '\0');
    while (getcwd(&cwd[0], cwd.size()) == nullptr) {
      if (errno != ERANGE) return WideString();
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    joined = NameToWide(cwd) + L"/";
  }
  joined += path;

  // Keep a stack of names; "." vanishes, ".." drops the name before it and
  // stops at the root. A trailing separator stays, as GetFullPathNameW keeps it.
  std::vector<std::wstring_view> names;
  ForEachName(std::wstring_view(joined), [&](std::wstring_view name, size_t) {
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (name != L".") {
      names.push_back(name);
    }
    return true;
  });
  WideString full;
  for (const std::wstring_view name : names) {
    full += L"/";
    full += name;
  }
  if (full.empty() || IsPathSeparator(joined.back())) full += L"/";
  return full;
}

}  // namespace morvale
