// Extraction of every resource of a package into a directory tree, with the
// listing file that packaging reads back.
#pragma once

#include <cstdint>

#include "morvale/support/report.h"

namespace morvale {

// Writes each resource of the TOC image, taken from the DATA image, below
// `extract_path` + `toc_base_name` + '/', and the listing
// `extract_path` + `toc_base_name` + ".toc.data.csv". `extract_path` ends in
// '/' or '\'. Reports its own messages; true when nothing counted as failed.
bool ExtractResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                            const uint8_t* data, uint32_t data_length,
                            const wchar_t* extract_path, const wchar_t* toc_base_name);

}  // namespace morvale
