// Extraction as the public interface offers it: the options checked by the
// rules the command line applies, the selection made from patterns and a
// predicate, and the run's messages and first failure as its result.
#include "morvale/extract.h"

#include <utility>

#include "morvale/ops/extract.h"
#include "morvale/ops/extract_plan.h"
#include "morvale/support/paths.h"
#include "morvale/support/platform.h"
#include "package_state.h"
#include "run_reporter.h"

namespace morvale {

namespace {

// Reports an argument that cannot be used; false.
bool Refuse(const Reporter& reporter, const std::string& message) {
  Report(reporter, "%s", message.c_str());
  NoteFailure(reporter, ErrorKind::kInvalidArgument);
  return false;
}

// The extract path as extraction takes it, ending in a separator; false
// after the message when there is none.
bool ExtractPathOf(const Reporter& reporter, const std::filesystem::path& directory,
                   WideString* path) {
  *path = PathToWide(directory);
  if (path->empty()) return Refuse(reporter, "Error: no extract directory was given.\n");
  if (!IsPathSeparator(path->back())) path->push_back(std::filesystem::path::preferred_separator);
  return true;
}

// The base name the options give, or the TOC file's; false after the
// message when it would put the resources anywhere but one directory below
// the extract path.
bool BaseNameOf(const Reporter& reporter, const PackageState& state,
                const ExtractOptions& options, WideString* base) {
  if (!options.base_name.empty()) {
    *base = NameToWide(options.base_name);
    bool one_name = BaseNameStaysBelow(*base);
    for (const wchar_t c : *base) one_name = one_name && !IsPathSeparator(c);
    if (one_name) return true;
    return Refuse(reporter, FormatNarrow("Error: the base name \"%ls\" is not one name below the "
                                         "extract directory.\n",
                                         base->c_str()));
  }
  if (state.toc_shown.empty()) {
    return Refuse(reporter, "Error: a package in memory has no TOC file name to take the base "
                            "name from: the options must give one.\n");
  }
  *base = TocBaseName(state.toc_shown);
  // A TOC named "...toc" has the base name "..": its resource directory
  // would be the extract path's parent, and every resource would land
  // outside the extract path; "." or "" would put them beside the listing,
  // in the extract path itself.
  if (BaseNameStaysBelow(*base)) return true;
  std::wstring_view shown = *base;
  while (!shown.empty() && IsPathSeparator(shown.front())) shown.remove_prefix(1);
  return Refuse(reporter, FormatNarrow("Error: the TOC file name \"%ls\" gives the resource "
                                       "directory \"%ls\", which lies outside the extract "
                                       "path.\n",
                                       state.toc_shown.c_str(), WideString(shown).c_str()));
}

}  // namespace

ExtractResult Extract(const Package& package, const ExtractOptions& options) {
  const PackageState& state = StateOf(package);
  RunReporter run(options.messages, options.progress, options.cancel);
  const Reporter& reporter = run.reporter();
  ExtractResult result;
  WideString extract_path;
  WideString base;
  bool ok = ExtractPathOf(reporter, options.directory, &extract_path) &&
            BaseNameOf(reporter, state, options, &base);
  Selection selection = SelectionOfBytes(options.only);
  if (options.predicate) {
    const std::vector<Entry>& entries = package.entries();
    selection.keep = [&](uint32_t ordinal) { return options.predicate(entries[ordinal - 1]); };
  }
  Selection* picked = options.only.empty() && !options.predicate ? nullptr : &selection;
  ExtractionExtras extras;
  extras.base_directory = options.base_directory;
  // Where the records' files go: the directory, then the base directory.
  std::filesystem::path resources = options.directory;
  if (ok && options.base_directory) resources /= WideToPath(NameOnDisk(base));
  if (options.on_entry) {
    extras.record_done = [&](uint32_t ordinal, const Error& error) {
      const Entry& entry = package.entries()[ordinal - 1];
      options.on_entry(entry, resources / ExtractedPath(entry), error);
    };
  }
  if (ok) {
    ok = ExtractResourcePackage(reporter, state.toc, state.toc_length, DataOf(state),
                                extract_path.c_str(), base.c_str(), options.jobs,
                                state.toc_identity, picked, SystemFileSystem(), run.cancel(),
                                options.write_listing, &result.files_written, extras);
  }
  const bool listing = picked == nullptr && options.write_listing && options.base_directory;
  result.error = run.ErrorOf(ok, ErrorKind::kIo,
                             listing ? "Interrupted: the extraction is incomplete and has no "
                                       "listing file.\n"
                                     : "Interrupted: the extraction is incomplete.\n");
  if (!options.only.empty() && selection.narrowed) result.pattern_matches = selection.matched;
  result.messages = run.TakeMessages();
  return result;
}

}  // namespace morvale
