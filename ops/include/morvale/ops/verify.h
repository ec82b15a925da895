// The integrity check of a TOC image and, when given, its DATA image.
#pragma once

#include <cstdint>

#include "morvale/support/report.h"

namespace morvale {

// Checks the TOC image (and the DATA image unless `data` is null; a present
// image may have length 0) against every rule of the package layout,
// reporting one "VerifyResourcePackage" message per defect. True when nothing
// failed.
bool VerifyResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                           const uint8_t* data, uint32_t data_length,
                           bool check_signatures);

}  // namespace morvale
