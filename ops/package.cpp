// Packaging.
#include "ops/package.h"

#include "support/print.h"

bool PackageResources(const wchar_t*) {
  Print("%s error packaging is not available yet.\n", "PackageResources");
  return false;
}
