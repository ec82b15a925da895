// The paths of a resource's file, as shown and as the system takes them.
#include "morvale/support/resource_files.h"

#include <string>
#include <utility>

#include "morvale/support/name_cleaning.h"
#include "morvale/support/paths.h"

namespace morvale {

namespace {

// The length of the part of `name` up to and including its last separator.
size_t DirectoryPartLength(std::wstring_view name) {
  size_t split = name.size();
  while (split > 0 && !IsPathSeparator(name[split - 1])) --split;
  return split;
}

}  // namespace

ResourceDirectory ResourceDirectoryAt(const WideString& shown) {
  return ResourceDirectory{shown, FileSystemPath(shown)};
}

WideString ResourceNameFor(std::string_view name) {
  std::string replaced(name.substr(0, name.find('\0')));
  ReplaceInvalidPathChars(&replaced[0]);
  return ResourceNameOnDisk(replaced);
}

std::wstring_view DirectoryPartOf(std::wstring_view name_on_disk) {
  return name_on_disk.substr(0, DirectoryPartLength(name_on_disk));
}

std::wstring_view FilePartOf(std::wstring_view name_on_disk) {
  return name_on_disk.substr(DirectoryPartLength(name_on_disk));
}

ResourceFile ResourceFileAt(const ResourceDirectory& directory, WideString name_on_disk) {
  ResourceFile file;
  file.name_on_disk = std::move(name_on_disk);
  file.path = directory.shown + file.name_on_disk;
  file.system_path = SystemPathBelow(directory.system, file.name_on_disk);
  file.directory = directory.shown + WideString(DirectoryPartOf(file.name_on_disk));
  return file;
}

}  // namespace morvale
