// Fuzzes VerifyResourcePackage on arbitrary TOC and DATA images. Input: one
// byte of switches (bit 0: a DATA image is given, bit 1: signatures are
// checked), the TOC length as a little-endian u32 (cut to what is left), the
// TOC bytes, and the rest as the DATA image. Each image is an exact-sized
// copy, so a read past either end is caught. A failed check must say why.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "morvale/ops/verify.h"

using namespace morvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input{data, size};
  const uint8_t switches = input.TakeByte();
  const bool with_data = (switches & 1) != 0;
  const bool check_signatures = (switches & 2) != 0;
  const auto toc_piece = input.Take(input.TakeU32());
  const auto data_piece = input.TakeRest();

  const ExactCopy toc = CopyExact(toc_piece.first, toc_piece.second);
  const ExactCopy data_image = CopyExact(data_piece.first, data_piece.second);

  QuietOutput quiet;
  const bool ok = VerifyResourcePackage(quiet.reporter(), toc.bytes.get(), toc.size,
                                        with_data ? data_image.bytes.get() : nullptr,
                                        with_data ? data_image.size : 0, check_signatures);
  if (!ok && quiet.text().empty()) {
    std::fprintf(stderr, "fuzz_verify: a failed check printed nothing\n");
    std::abort();
  }
  return 0;
}
