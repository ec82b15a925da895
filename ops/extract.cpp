// Extraction.
#include "ops/extract.h"

#include "support/print.h"

bool ExtractResourcePackage(const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                            const wchar_t*, const wchar_t*) {
  Print("%s error extraction is not available yet.\n", "ExtractResourcePackage");
  return false;
}
