// Checks a package and prints each defect with the check it failed and the
// chunk or record it concerns. Exit code 0 for a sound package.
// Usage: verify_package FILE.toc FILE.data
#include <cstdio>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 3) return std::fputs("usage: verify_package FILE.toc FILE.data\n", stderr), 2;
  morvale::Error error;
  const auto package = morvale::Package::Open(argv[1], argv[2], &error);
  if (!package) return std::fputs(error.message.c_str(), stderr), 1;
  const morvale::VerifyReport report = morvale::Verify(*package);
  for (const morvale::Defect& defect : report.defects) {
    std::printf("%s", morvale::CheckName(defect.check));
    if (defect.chunk) std::printf(" chunk %u", *defect.chunk);
    if (defect.record) std::printf(" record %u", *defect.record);
    std::printf(": %s", defect.message.c_str());
  }
  std::printf("%s\n", report.valid() ? "valid" : "not valid");
  return report.valid() ? 0 : 1;
}
