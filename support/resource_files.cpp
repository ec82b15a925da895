// The paths of a resource's file, as shown and as the system takes them.
#include "morvale/support/resource_files.h"

#include <string>

#include "morvale/support/name_cleaning.h"
#include "morvale/support/paths.h"

namespace morvale {

ResourceDirectory ResourceDirectoryAt(const WideString& shown) {
  return ResourceDirectory{shown, FileSystemPath(shown)};
}

ResourceFile ResourceFileIn(const ResourceDirectory& directory, std::string_view name) {
  std::string replaced(name.substr(0, name.find('\0')));
  ReplaceInvalidPathChars(&replaced[0]);
  const WideString on_disk = ResourceNameOnDisk(replaced);
  size_t split = on_disk.size();
  while (split > 0 && !IsPathSeparator(on_disk[split - 1])) --split;
  const WideString name_directory = on_disk.substr(0, split);

  ResourceFile file;
  file.path = directory.shown + on_disk;
  file.system_path = SystemPathBelow(directory.system, on_disk);
  file.directory = directory.shown + name_directory;
  file.system_directory = SystemPathBelow(directory.system, name_directory);
  return file;
}

}  // namespace morvale
