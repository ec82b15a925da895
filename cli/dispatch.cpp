// The actions of a validated command line: read, verify, extract, package.
#include "morvale/cli/dispatch.h"

#include "morvale/ops/extract.h"
#include "morvale/ops/package.h"
#include "morvale/ops/verify.h"
#include "morvale/support/files.h"
#include "morvale/support/paths.h"
#include "morvale/support/report.h"

namespace morvale {

WideString TocBaseName(const wchar_t* toc_path) {
  WideString base(FileNamePart(toc_path));
  if (EndsWithNoCase(base, L".toc")) base.resize(base.size() - 4);
  return base;
}

int RunActions(const Reporter& reporter, const ParseState& state) {
  if (state.integrity || state.extract_path != nullptr) {
    // The images may be views of the files where nothing this run writes can
    // truncate a file under a view the program itself reads. The check reads
    // both before anything is written. Extraction reads the TOC's records
    // while it writes files, so its TOC is a copy; the DATA bytes it only
    // hands to the system's writes, which fall short on a truncated view
    // instead of faulting (and Windows refuses to truncate a mapped file).
    FileImage toc;
    if (!ReadWholeFile(reporter, state.toc_path, &toc, state.extract_path == nullptr)) return 1;
    FileImage data;
    if (state.data_path != nullptr && !ReadWholeFile(reporter, state.data_path, &data, true)) return 1;
    // An absent DATA image is null; a named empty one is present, length 0.
    const uint8_t* data_bytes = state.data_path != nullptr ? data.bytes.get() : nullptr;

    if (state.integrity &&
        !VerifyResourcePackage(reporter, toc.bytes.get(), toc.length, data_bytes, data.length,
                               !state.ignore_encryption_signature)) {
      return 1;
    }
    if (state.extract_path != nullptr) {
      const WideString base = TocBaseName(state.toc_path);
      // A TOC named "...toc" has the base name "..": its resource directory
      // would be the extract path's parent, and every resource would land
      // outside the extract path.
      if (base == L"..") {
        Report(reporter, "Error: the TOC file name \"%ls\" gives the resource directory \"..\", "
              "which lies outside the extract path.\n",
              state.toc_path);
        return 1;
      }
      if (!ExtractResourcePackage(reporter, toc.bytes.get(), toc.length, data_bytes, data.length,
                                  state.extract_path, base.c_str())) {
        return 1;
      }
    }
  }
  if (state.package_path != nullptr && !PackageResources(reporter, state.package_path)) return 1;
  return 0;
}

}  // namespace morvale
