// Where records meet once extracted, by the keys of their names on disk.
#include "extracted_names.h"

#include "morvale/support/paths.h"
#include "morvale/support/resource_files.h"
#include "morvale/support/system_names.h"

namespace morvale {

// One running key grows name by name, so each entry is a prefix of the next: "ui/icon.dds" gives
// the key for "ui", then the one for both names.
std::vector<WideString> ExtractedKeys(std::string_view name) {
  std::vector<WideString> keys;
  WideString key;
  const WideString on_disk = ResourceNameFor(name);
  ForEachName(std::wstring_view(on_disk), [&](std::wstring_view part, size_t) {
    key += EntryKey(part);
    // Keeps "ab", "c" apart from "a", "bc". The last name gets it too, so a file and a directory
    // at one path have equal keys, as Meets needs.
    key += L'/';
    keys.push_back(key);
    return true;
  });
  return keys;
}

ExtractedNames::Meeting ExtractedNames::Meets(std::string_view name, size_t* record) const {
  const std::vector<WideString> keys = ExtractedKeys(name);
  if (keys.empty()) return Meeting::kNone;
  const auto same = files_.find(keys.back());
  if (same != files_.end()) {
    *record = same->second;
    return Meeting::kSameFile;
  }
  const auto directory = directories_.find(keys.back());
  if (directory != directories_.end()) {
    *record = directory->second;
    return Meeting::kFileWhereDirectory;
  }
  // Outermost directory first; the last key was looked up above. `*record` stays unset if none
  // matches.
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const auto file = files_.find(keys[i]);
    if (file != files_.end()) {
      *record = file->second;
      return Meeting::kDirectoryWhereFile;
    }
  }
  return Meeting::kNone;
}

void ExtractedNames::Add(std::string_view name, size_t record) {
  const std::vector<WideString> keys = ExtractedKeys(name);
  if (keys.empty()) return;
  // emplace leaves an existing key alone, so a later duplicate never displaces the earlier record.
  files_.emplace(keys.back(), record);
  for (size_t i = 0; i + 1 < keys.size(); ++i) directories_.emplace(keys[i], record);
}

}  // namespace morvale
