// The actions of a validated command line: read, verify, extract, package.
#include "morvale/cli/dispatch.h"

#include "morvale/ops/extract.h"
#include "morvale/ops/package.h"
#include "morvale/ops/verify.h"
#include "morvale/support/files.h"
#include "morvale/support/parallel.h"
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
    // The TOC is read whole; where this run writes files it is a copy, since
    // a view of a file would fault if the file were cut short meanwhile.
    FileImage toc;
    if (!ReadWholeFile(reporter, state.toc_path, &toc, state.extract_path == nullptr)) return 1;
    const unsigned jobs = state.jobs != 0 ? state.jobs : DefaultJobCount();

    if (state.integrity) {
      // The check reads the DATA whole, as a view, and lets it go before
      // anything is written.
      FileImage data;
      if (state.data_path != nullptr && !ReadWholeFile(reporter, state.data_path, &data, true)) {
        return 1;
      }
      // An absent DATA image is null; a named empty one is present, length 0.
      const uint8_t* data_bytes = state.data_path != nullptr ? data.bytes.get() : nullptr;
      if (!VerifyResourcePackage(reporter, toc.bytes.get(), toc.length, data_bytes, data.length,
                                 !state.ignore_encryption_signature)) {
        return 1;
      }
    }
    if (state.extract_path != nullptr) {
      // Extraction reads the DATA by position, resource by resource.
      DataSource data;
      if (state.data_path != nullptr && !OpenDataSource(reporter, state.data_path, &data)) {
        return 1;
      }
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
      if (!ExtractResourcePackage(reporter, toc.bytes.get(), toc.length,
                                  state.data_path != nullptr ? &data : nullptr,
                                  state.extract_path, base.c_str(), jobs,
                                  IdentifyPath(state.toc_path))) {
        return 1;
      }
    }
  }
  if (state.package_path != nullptr && !PackageResources(reporter, state.package_path)) return 1;
  return 0;
}

}  // namespace morvale
