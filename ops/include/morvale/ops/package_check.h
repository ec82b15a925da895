// The integrity check of a TOC image and, when given, its DATA, as Verify
// (verify.h) runs it on a package: the check itself, on the images where
// they lie, for Verify and for tests that hold the images in guarded memory.
#pragma once

#include <cstdint>
#include <functional>

#include "morvale/cancel.h"
#include "morvale/keys.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"
#include "morvale/verify.h"

namespace morvale {

// Takes each defect as the check finds it, in the order of its messages.
using DefectSink = std::function<void(Defect&& defect)>;

// What the check looks at.
struct PackageCheck {
  const uint8_t* toc = nullptr;  // the TOC image (may be null: no TOC)
  uint32_t toc_length = 0;
  // The DATA, read by position; null when no DATA file was named (a named
  // one may be empty).
  const DataSource* data = nullptr;
  bool check_signatures = true;
  unsigned jobs = 0;  // threads that digest the DATA; 0: one per processor
  const KeySet* keys = &BuiltinKeys();
  const CancelToken* cancel = nullptr;
};

// Checks the TOC image (and the DATA) against every rule of the package
// layout, handing one defect per rule broken to `found`. The DATA is read by
// position, one chunk per thread at a time; the defects and the outcome are
// those of one thread. A DATA file cut short while it is read draws the "not
// big enough" defects of the chunks it no longer holds. Reports "Verifying"
// progress to `reporter`: chunks and bytes digested. When the check's cancel
// token is cancelled the check stops without finding more, and the outcome
// is kCouldNotCheck.
VerifyOutcome CheckPackage(const Reporter& reporter, const PackageCheck& check,
                           const DefectSink& found);

}  // namespace morvale
