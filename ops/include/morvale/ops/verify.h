// The integrity check of a TOC image and, when given, its DATA image.
#pragma once

#include <cstdint>
#include <functional>

#include "morvale/support/files.h"
#include "morvale/support/key_text.h"
#include "morvale/support/report.h"
#include "morvale/verify.h"

namespace morvale {

// Takes each defect as the check finds it, in the order of its messages.
using DefectSink = std::function<void(Defect&& defect)>;

// Checks the TOC image (and the DATA file unless `data` is null, meaning no
// DATA file was named; a named one may be empty) against every rule of the
// package layout, handing one defect per rule broken to `found`. The DATA is
// read by position, one chunk per thread at a time, on up to `jobs` threads
// (0: one per processor); the defects and the outcome are those of one
// thread. A DATA file cut short while it is read draws the "not big enough"
// defects of the chunks it no longer holds. Reports "Verifying" progress to
// `reporter`: chunks and bytes digested. The digests and signatures are
// checked with `keys`. When `cancel` is cancelled the check stops without
// finding more, and the outcome is kCouldNotCheck.
VerifyOutcome CheckPackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                           const DataSource* data, bool check_signatures, unsigned jobs,
                           const KeySet& keys, const CancelToken* cancel,
                           const DefectSink& found);

// CheckPackage with each defect's message reported as a "VerifyResourcePackage"
// message; true when nothing failed.
bool VerifyResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                           const DataSource* data, bool check_signatures, unsigned jobs,
                           const KeySet& keys = BuiltinKeys(),
                           const CancelToken* cancel = nullptr);

}  // namespace morvale
