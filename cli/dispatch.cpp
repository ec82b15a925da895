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
  const unsigned jobs = state.jobs != 0 ? state.jobs : DefaultJobCount();
  if (state.integrity || state.extract_path != nullptr) {
    // The TOC is read whole; the DATA file is only opened here, and read by
    // position as the operations need it.
    FileImage toc;
    if (!ReadWholeFile(reporter, state.toc_path, &toc)) return 1;
    DataSource data;
    if (state.data_path != nullptr && !OpenDataSource(reporter, state.data_path, &data)) return 1;

    if (state.integrity &&
        !VerifyResourcePackage(reporter, toc.bytes.get(), toc.length,
                               state.data_path != nullptr ? &data : nullptr,
                               !state.ignore_encryption_signature, jobs)) {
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
      // The TOC file's identity, so that no resource replaces it.
      if (!ExtractResourcePackage(reporter, toc.bytes.get(), toc.length,
                                  state.data_path != nullptr ? &data : nullptr,
                                  state.extract_path, base.c_str(), jobs,
                                  IdentifyPath(state.toc_path))) {
        return 1;
      }
    }
  }
  if (state.package_path != nullptr && !PackageResources(reporter, state.package_path, jobs)) {
    return 1;
  }
  return 0;
}

}  // namespace morvale
