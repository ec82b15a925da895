// The integrity check.
#include "ops/verify.h"

#include "support/print.h"

bool VerifyResourcePackage(const uint8_t*, uint32_t, const uint8_t*, uint32_t, bool) {
  Print("%s error the integrity check is not available yet.\n", "VerifyResourcePackage");
  return false;
}
