// The listing file X.toc.data.csv that packaging reads (-P, or a builder
// given a listing): its name, which gives the resource directory X/ beside
// it, and its lines, which give the records.
#pragma once

#include <cstdint>

#include "morvale/format/listing.h"
#include "morvale/support/file_system.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

namespace morvale {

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
// and fills in what it gives; the failure after its message (kIo) when it is
// no listing's name.
Error NameListingFile(const Reporter& reporter, const wchar_t* listing_path,
                      ListingFile* listing);

// Opens the listing that NameListingFile named; the failure after its
// message (kIo) when it cannot.
Error OpenListingFile(const Reporter& reporter, FileSystem& files, ListingFile* listing);

// Reads the listing's accepted lines into `records`, reporting each
// rejected one as it is met and keeping in `refused` the first failure of a
// line with a ".." name (kFormat), which fails the run; the failure after its
// message when the listing cannot be read.
Error ReadListingFile(const Reporter& reporter, ListingFile* listing, ResourceListing* records,
                      Error* refused);

// The failure after its message (kFormat) when `records` alone (`count`
// records with `path_bytes` bytes of paths) make a TOC larger than the
// format allows.
Error RecordsFitATocAlone(const Reporter& reporter, const ResourceListing& records);
Error RecordsFitATocAlone(const Reporter& reporter, uint64_t count, uint64_t path_bytes);

}  // namespace morvale
