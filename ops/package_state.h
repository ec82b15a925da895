// What a Package holds: the TOC's bytes, the DATA to read by position, and
// the walk of its records, made once on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morvale/package.h"
#include "morvale/support/file_system.h"
#include "morvale/support/files.h"

namespace morvale {

struct PackageState {
  std::filesystem::path toc_path;
  std::filesystem::path data_path;
  WideString toc_shown;  // the paths as messages show them
  WideString data_shown;
  FileImage toc_image;  // from a file, or
  std::vector<uint8_t> toc_memory;  // from memory
  const uint8_t* toc = nullptr;
  uint32_t toc_length = 0;
  bool has_data = false;
  DataSource data;  // a file's, or data_memory's
  std::vector<uint8_t> data_memory;
  FileIdentity toc_identity;  // of the TOC file, so that extraction never writes it

  // The walk, made by Walked() on first use.
  mutable std::once_flag walked;
  mutable std::vector<Entry> entries;
  mutable std::vector<std::string> walk_messages;
  mutable uint32_t record_count = 0;
  mutable uint32_t stopped_at = 0;
  mutable std::once_flag indexed;
  mutable std::unordered_map<std::string_view, uint32_t> first_by_name;  // index in entries

  // The state with its walk made.
  const PackageState& Walked() const;
};

// The DATA to hand to the operations: null when the package has none.
inline const DataSource* DataOf(const PackageState& state) {
  return state.has_data ? &state.data : nullptr;
}

}  // namespace morvale
