// Packaging: a TOC and DATA pair built from a listing file and the resource
// files beside it.
#pragma once

#include <cstdint>

#include "morvale/support/keys.h"
#include "morvale/cancel.h"
#include "morvale/support/platform.h"
#include "morvale/support/report.h"

namespace morvale {

// Builds X.toc and X.data from the listing X.toc.data.csv and the files
// below X/. The resource files are read ahead on up to `jobs` threads (0: one
// per processor) and the DATA chunks digested on as many; the messages, the
// files and the result are those of one thread. Reports "Packaging" progress: resources and DATA
// bytes written. Fails when a listing line names a path with a ".." name,
// when a resource file cannot be read, and when the TOC would be larger than
// the format allows (refused before anything is opened when the records
// alone make it so). The chunks are digested with the salt of `keys`, and
// both signature fields signed with its signing key, or filled with 0xEC
// bytes without one. Reports its own messages; true when nothing counted as
// failed.
bool PackageResources(const Reporter& reporter, const wchar_t* listing_path, unsigned jobs,
                      const KeySet& keys = BuiltinKeys(),
                      FileSystem& files = SystemFileSystem(),
                      const CancelToken* cancel = nullptr);

}  // namespace morvale
