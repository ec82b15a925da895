// The integrity check of a package, with every defect it finds as data: the
// check that failed, the chunk or record it concerns, and the message the
// command line's -I prints for it.
//
//   morvale::VerifyReport report = morvale::Verify(*package);
//   for (const morvale::Defect& defect : report.defects) {
//     if (defect.chunk) std::printf("chunk %u: %s", *defect.chunk, defect.message.c_str());
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/error.h"
#include "morvale/keys.h"
#include "morvale/package.h"
#include "morvale/progress.h"

namespace morvale {

// Every rule the check holds a package to, each with one message of its
// own, listed in the order it checks them. Their numbers are also the C
// interface's (MORVALE_CHECK_*) and fixed for good: a new rule is declared
// last, wherever the check takes it.
enum class Check : uint8_t {
  kTocEmpty,               // no TOC, or an empty one (stops the check)
  kTocTooSmallForMagic,    // fewer than 4 bytes (stops)
  kTocMagic,               // not "1rrs" (stops)
  kTocTooSmallForVersion,  // fewer than 8 bytes (stops)
  kVersion,                // not 1 (stops)
  kTocTooLarge,            // larger than 0x6400000 bytes
  kTocEndsEarly,           // ends before a field it must hold (stops); the
                           // message says which
  kChunkCount,             // numOfData0x50000SizedChunks is not the DATA's
  kDataInUse,              // sizeofResourceArrayInData is past the DATA's end
  kTocOffsetMagic,         // not "dssb" (stops)
  kChunkNotInData,         // chunk: the DATA is not big enough for it
  kChunkDigestFailed,      // chunk: its digest could not be computed
  kChunkDigestIncorrect,   // chunk: its digest is not the HashTypeA entry's
  kHashTypeAPadding,       // chunk: its HashTypeA entry's padding is not 0
  kItemBNotZero,           // chunk: its ItemB entry is not all zeros
  kRecordsDoNotFit,        // record: where the records stopped fitting their array
  kRecordFlag,             // record: Flag above 9
  kRecordOffset,           // record: not where the placement rule puts it
  kRecordPaddingOutside,   // record: its alignment padding is past the DATA's end
  kSignature1,             // EncryptionSignature1 does not verify
  kHash2Padding,           // Hash2's padding is not 0
  kZeroPadding1,           // ZeroPadding1 is not all zeros
  kHashTypeDPadding,       // hash_type_d: that entry's padding is not 0
  kSignature2,             // EncryptionSignature2 does not verify
  kTocLargerThanExpected,  // bytes after the last field
};

// A short name of `check` for people and programs, such as
// "chunk_digest_incorrect": the enumerator's name without its "k", in
// lower case with underscores.
const char* CheckName(Check check);

struct Defect {
  Check check = Check::kTocEmpty;
  std::optional<uint32_t> chunk;        // the DATA chunk (from 0), where one applies
  std::optional<uint32_t> record;       // the record's ordinal (from 1), where one applies
  std::optional<uint32_t> hash_type_d;  // the HashTypeD entry (from 0), for its padding
  std::string message;                  // as -I prints it, line end included
};

enum class VerifyOutcome : uint8_t {
  kValid,          // every check passed
  kInvalid,        // checked to the end, with defects
  kCouldNotCheck,  // stopped early: at a defect that leaves nothing to check
                   // further (the last one listed), or when asked to stop
};

struct VerifyOptions {
  bool check_signatures = true;  // false: as -IES
  KeySet keys = BuiltinKeys();
  unsigned jobs = 0;  // threads that digest the DATA; 0: one per processor
  // Called as chunks are digested ("Verifying"); false stops the check.
  ProgressCallback progress;
  const CancelToken* cancel = nullptr;  // must outlive the call
  // When set, gets each defect's message as it is found; the report still
  // lists every defect.
  MessageCallback messages;
};

struct VerifyReport {
  VerifyOutcome outcome = VerifyOutcome::kCouldNotCheck;
  std::vector<Defect> defects;  // in the order -I prints them
  // kCancelled when the check was stopped (its defects so far are listed);
  // otherwise kNone: defects are findings, not errors.
  Error error;

  bool valid() const { return outcome == VerifyOutcome::kValid; }
};

// Checks `package` against every rule of the package layout: the TOC alone
// when it has no DATA, and every chunk digest when it has. The messages,
// defects and outcome are the same for every job count.
VerifyReport Verify(const Package& package, const VerifyOptions& options = {});

}  // namespace morvale
