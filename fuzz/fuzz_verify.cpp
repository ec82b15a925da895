// Fuzzes the integrity check (CheckPackage, as Verify runs it) on arbitrary
// TOC and DATA images. Input: one
// byte of switches (bit 0: a DATA image is given, bit 1: signatures are
// checked, bits 2 to 4: the number of threads less one), the TOC length as a
// little-endian u32 (cut to what is left), the TOC bytes, and the rest as the
// DATA image. Each image is a read-only copy against a guard page, so a read
// past either end or a write is caught. A failed check must say why, and
// several threads must say exactly what one says.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "morvale/ops/package_check.h"
#include "morvale/support/files.h"

using namespace morvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input{data, size};
  const uint8_t switches = input.TakeByte();
  const bool with_data = (switches & 1) != 0;
  const bool check_signatures = (switches & 2) != 0;
  const unsigned jobs = 1 + ((switches >> 2) & 7);
  const auto toc_piece = input.Take(input.TakeU32());
  const auto data_piece = input.TakeRest();

  const GuardedBytes toc(toc_piece.first, toc_piece.second, GuardedBytes::Access::kReadOnly);
  const GuardedBytes data_image(data_piece.first, data_piece.second,
                                GuardedBytes::Access::kReadOnly);

  const DataSource source =
      MemorySource(data_image.data(), static_cast<uint32_t>(data_image.size()));
  auto verify = [&](unsigned threads, MessageLog* log) {
    PackageCheck check;
    check.toc = toc.data();
    check.toc_length = static_cast<uint32_t>(toc.size());
    check.data = with_data ? &source : nullptr;
    check.check_signatures = check_signatures;
    check.jobs = threads;
    const DefectSink report = [log](Defect&& defect) {
      log->reporter().message(defect.message);
    };
    return CheckPackage(log->reporter(), check, report) == VerifyOutcome::kValid;
  };
  MessageLog quiet;
  const bool ok = verify(jobs, &quiet);
  if (!ok && quiet.text().empty()) {
    std::fprintf(stderr, "fuzz_verify: a failed check printed nothing\n");
    std::abort();
  }
  if (jobs > 1) {
    MessageLog one;
    if (verify(1, &one) != ok || one.text() != quiet.text()) {
      std::fprintf(stderr, "fuzz_verify: %u threads differ from one\n", jobs);
      std::abort();
    }
  }
  return 0;
}
