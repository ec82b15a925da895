// Packaging: a TOC and DATA pair built from a listing file and the resource
// files beside it.
#pragma once

#include <cstdint>

#include "morvale/cancel.h"
#include "morvale/format/listing.h"
#include "morvale/support/files.h"
#include "morvale/support/keys.h"
#include "morvale/support/platform.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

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
// failed, and then the records of the package are counted into
// `records_written`.
bool PackageResources(const Reporter& reporter, const wchar_t* listing_path, unsigned jobs,
                      const KeySet& keys = BuiltinKeys(),
                      FileSystem& files = SystemFileSystem(),
                      const CancelToken* cancel = nullptr,
                      uint64_t* records_written = nullptr);

// A listing file X.toc.data.csv, opened, and what its name gives.
struct ListingFile {
  WideString path;             // as given
  WideString base;             // the path without ".toc.data.csv": X
  WideString directory_shown;  // the listing's directory: "" or ending in a separator
  WideString base_on_disk;     // X's name as the system takes it
  ResourceDirectory tree;      // X/, below the listing's directory
  DataSource source;           // the listing's bytes, until they are read
};

// Checks the listing's name (its suffix, a name of its own in front of it)
// and opens it; false after the message.
bool OpenListingFile(const Reporter& reporter, FileSystem& files, const wchar_t* listing_path,
                     ListingFile* listing);

// Reads the listing's accepted lines into `records`, reporting each
// rejected one as it is met and clearing `ok` for a line with a ".." name;
// false after the message when the listing cannot be read.
bool ReadListingFile(const Reporter& reporter, ListingFile* listing, ResourceListing* records,
                     bool* ok);

// False after the message when `records` alone make a TOC larger than the
// format allows.
bool RecordsFitATocAlone(const Reporter& reporter, const ResourceListing& records);

}  // namespace morvale
