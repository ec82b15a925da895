// A listing of a package's resources on standard output, one line each,
// without anything written to disk.
#pragma once

#include <cstdint>

#include "morvale/ops/walked_records.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"

namespace morvale {

// Reports one line for each record of the TOC image, in record order: its
// size and offset, then the listing line that extraction writes for it,
//   "0x%08x,0x%08x,0x%016llx,0x%02hhx,%s\n"
// (ResourceSize, ResourceOffset, ClassObjectTypeNode, Flag, cleaned name).
// The records are walked and cleaned as extraction walks and cleans them, and
// a record extraction refuses draws its refusal instead, tagged
// "ListResourcePackage"; with `data` null (no DATA named) no record is held
// to a DATA. A record whose cleaned name names a directory, for which
// extraction writes no file and no listing line, draws a message in place
// of its line and refuses nothing. With a `selection`, only the records it
// picks are listed, and its counts of matches are filled. Lines are made on
// `jobs` threads (0: one per processor) and reported in record order, the
// same for every count; a reporter that takes listed lines gets them up to
// a thousand at a time. True when nothing was refused.
bool ListResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                         const DataSource* data, unsigned jobs,
                         Selection* selection = nullptr,
                         const CancelToken* cancel = nullptr);

}  // namespace morvale
