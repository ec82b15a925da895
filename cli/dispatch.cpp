// The actions of a validated command line: read, verify, extract, package;
// and what becomes of an exception that escapes a run.
#include "morvale/cli/dispatch.h"

#include <exception>
#include <new>

#include "morvale/cli/key_files.h"
#include "morvale/ops/extract.h"
#include "morvale/ops/list.h"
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

int ExitCodeOf(const Reporter& reporter, const std::function<int()>& run) {
  // With memory exhausted even the message may fail; the exit code says it
  // then. By the time a handler runs, unwinding has freed what the failed
  // operation held, so it rarely comes to that.
  try {
    return run();
  } catch (const std::bad_alloc&) {
    try {
      if (reporter.message) reporter.message("Error: the program ran out of memory.\n");
    } catch (const std::exception&) {
    }
  } catch (const std::exception& error) {
    try {
      Report(reporter, "Error: the program stopped on an unexpected failure: %s.\n",
             error.what());
    } catch (const std::exception&) {
    }
  }
  return 1;
}

namespace {

// True, after the line that says what was left, when an action failed
// because it was stopped.
bool ReportIfInterrupted(const Reporter& reporter, const CancelToken* cancel, const char* left) {
  if (cancel == nullptr || !cancel->cancelled()) return false;
  Report(reporter, "Interrupted: %s\n", left);
  return true;
}

bool Stopped(const CancelToken* cancel) { return cancel != nullptr && cancel->cancelled(); }

}  // namespace

int RunActions(const Reporter& reporter, const ParseState& state, const CancelToken* cancel) {
  const unsigned jobs = ResolveJobCount(state.jobs);
  // Key files are read, and refused, before any other file.
  KeySet keys;
  if (!LoadKeyFiles(reporter, state, &keys)) return 1;
  if (state.integrity || state.list || state.extract_path != nullptr) {
    // The TOC is read whole; the DATA file is only opened here, and read by
    // position as the operations need it.
    FileImage toc;
    if (!ReadWholeFile(reporter, state.toc_path, &toc)) return 1;
    DataSource data;
    if (state.data_path != nullptr &&
        !OpenDataSource(SystemFileSystem(), reporter, state.data_path, &data)) {
      return 1;
    }
    const DataSource* named_data = state.data_path != nullptr ? &data : nullptr;

    if (Stopped(cancel)) return 1;
    if (state.integrity &&
        !VerifyResourcePackage(reporter, toc.bytes.get(), toc.length, named_data,
                               !state.ignore_encryption_signature, jobs, keys, cancel)) {
      ReportIfInterrupted(reporter, cancel, "the check is incomplete.");
      return 1;
    }
    Selection selection = SelectionOf(state.only_patterns);
    Selection* picked = state.only_patterns.empty() ? nullptr : &selection;
    bool done = true;
    if (state.list && !Stopped(cancel)) {
      done = ListResourcePackage(reporter, toc.bytes.get(), toc.length, named_data, jobs, picked,
                                 cancel);
      if (!done && ReportIfInterrupted(reporter, cancel, "the listing is incomplete.")) return 1;
    }
    if (Stopped(cancel)) return 1;
    if (done && state.extract_path != nullptr) {
      const WideString base = TocBaseName(state.toc_path);
      // A TOC named "...toc" has the base name "..": its resource directory
      // would be the extract path's parent, and every resource would land
      // outside the extract path; "." or "" would put them beside the
      // listing, in the extract path itself.
      if (!BaseNameStaysBelow(base)) {
        std::wstring_view shown = base;
        while (!shown.empty() && IsPathSeparator(shown.front())) shown.remove_prefix(1);
        Report(reporter, "Error: the TOC file name \"%ls\" gives the resource directory \"%ls\", "
              "which lies outside the extract path.\n",
              state.toc_path, WideString(shown).c_str());
        return 1;
      }
      // The TOC file's identity, so that no resource replaces it.
      done = ExtractResourcePackage(reporter, toc.bytes.get(), toc.length, named_data,
                                    state.extract_path, base.c_str(), jobs,
                                    SystemFileSystem().Identify(state.toc_path), picked,
                                    SystemFileSystem(), cancel);
      if (!done && ReportIfInterrupted(reporter, cancel,
                                       picked == nullptr
                                           ? "the extraction is incomplete and has no listing "
                                             "file."
                                           : "the extraction is incomplete.")) {
        return 1;
      }
    }
    // Once every record picked is written, the patterns that picked none.
    if (picked != nullptr && picked->narrowed) {
      for (size_t i = 0; i < picked->patterns.size(); ++i) {
        if (picked->matched[i] != 0) continue;
        Report(reporter, "Error: --only pattern \"%ls\" selects no resource.\n",
               picked->patterns[i].c_str());
        done = false;
      }
    }
    if (!done) return 1;
  }
  if (state.package_path != nullptr) {
    if (Stopped(cancel)) return 1;
    if (!PackageResources(reporter, state.package_path, jobs, keys, SystemFileSystem(), cancel)) {
      ReportIfInterrupted(reporter, cancel, "nothing was replaced.");
      return 1;
    }
  }
  return 0;
}

}  // namespace morvale
