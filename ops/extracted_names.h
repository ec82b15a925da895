// Where records meet once extracted: the file that a resource's name is
// written to and the directories in front of it, keyed as the file system
// tells names apart, so that two names that would give one file, or a file
// where another record needs a directory, are found before anything is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morvale/support/system_text.h"

namespace morvale {

// The key of the file that a resource named `name` (a cleaned name) is
// extracted to, last, and of each directory in front of it: each name's
// EntryKey with '/' after it, as the names on disk (ResourceNameFor) give
// them. Empty for a name with no name in it.
std::vector<WideString> ExtractedKeys(std::string_view name);

// The files and directories of the records added so far, each with the
// first record that needs it.
class ExtractedNames {
 public:
  enum class Meeting : uint8_t {
    kNone,
    kSameFile,            // the same file as that record's
    kFileWhereDirectory,  // a file where that record needs a directory
    kDirectoryWhereFile,  // a directory where that record's file is
  };

  // How a record named `name` would meet the records added so far, and the
  // one it meets first in `*record`.
  Meeting Meets(std::string_view name, size_t* record) const;
  // Adds the record `record` named `name`.
  void Add(std::string_view name, size_t record);

 private:
  std::unordered_map<WideString, size_t> files_;
  std::unordered_map<WideString, size_t> directories_;
};

}  // namespace morvale
