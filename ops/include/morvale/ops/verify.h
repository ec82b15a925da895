// The integrity check of a TOC image and, when given, its DATA image.
#pragma once

#include <cstdint>

#include "morvale/support/files.h"
#include "morvale/support/keys.h"
#include "morvale/support/report.h"

namespace morvale {

// Checks the TOC image (and the DATA file unless `data` is null, meaning no
// DATA file was named; a named one may be empty) against every rule of the
// package layout, reporting one "VerifyResourcePackage" message per defect.
// The DATA is read by position, one chunk per thread at a time, on up to
// `jobs` threads (0: one per processor); the messages and the result are
// those of one thread. A DATA file cut short while it is read draws the "not
// big enough" messages of the chunks it no longer holds. Reports "Verifying"
// progress: chunks and bytes digested. The digests and signatures are
// checked with `keys`. When `cancel` is cancelled the check stops without
// reporting further, and false comes back. True when nothing failed.
bool VerifyResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                           const DataSource* data, bool check_signatures, unsigned jobs,
                           const KeySet& keys = BuiltinKeys(),
                           const CancelToken* cancel = nullptr);

}  // namespace morvale
