// Packaging: a TOC and DATA pair built from a listing file and the resource
// files beside it.
#pragma once

#include <cstdint>

#include "morvale/support/report.h"

namespace morvale {

// Builds X.toc and X.data from the listing X.toc.data.csv and the files
// below X/. Reports its own messages; true when nothing counted as failed.
bool PackageResources(const Reporter& reporter, const wchar_t* listing_path);

}  // namespace morvale
