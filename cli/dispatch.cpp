// The actions of a validated command line: read, verify, list, extract,
// package, or compare two packages; and what becomes of an exception that
// escapes a run.
#include "morvale/cli/dispatch.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "morvale/cli/command_line_keys.h"
#include "morvale/morvale.h"
#include "morvale/ops/walked_records.h"
#include "morvale/support/report.h"
#include "morvale/support/system_text.h"

namespace morvale {

int ExitCodeOf(const Reporter& reporter, const std::function<int()>& run, int failure) {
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
  return failure;
}

namespace {

bool Stopped(const CancelToken* cancel) { return cancel != nullptr && cancel->cancelled(); }

// The progress of the library's calls, handed to the reporter; the run
// stops through the cancel token, never here.
ProgressCallback ProgressTo(const Reporter& reporter) {
  if (!reporter.progress) return nullptr;
  return [&reporter](const Progress& progress) {
    reporter.progress(progress);
    return true;
  };
}

// The lines of a listing for `reporter`: a run at a time where it takes
// them so, otherwise one message a line.
std::function<void(std::string_view)> ListedLinesTo(const Reporter& reporter) {
  if (reporter.listed_lines) return reporter.listed_lines;
  return [&reporter](std::string_view lines) {
    for (size_t at = 0; at < lines.size();) {
      const size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
      if (reporter.message) reporter.message(lines.substr(at, end - at));
      at = end;
    }
  };
}

// Tells `done` of an action that succeeded, when it listens.
void Tell(const ActionSink& done, const ActionDone& action) {
  if (done) done(action);
}

// The patterns of the command line in the bytes that names are held in.
std::vector<std::string> PatternBytes(const std::vector<WideString>& patterns) {
  std::vector<std::string> bytes;
  for (const WideString& pattern : patterns) {
    bytes.push_back(DisplayBytes(pattern.data(), pattern.size()));
  }
  return bytes;
}

// Reports each pattern of the option --`option` whose count in `matched`
// is 0 ("... pattern "X" selects no resource."); false when any is.
bool EveryPatternMatched(const Reporter& reporter, const std::vector<uint64_t>& matched,
                         const std::vector<WideString>& patterns, const char* option,
                         const char* verb) {
  bool every = true;
  for (size_t i = 0; i < matched.size() && i < patterns.size(); ++i) {
    if (matched[i] != 0) continue;
    Report(reporter, "Error: --%s pattern \"%ls\" %s no resource.\n", option,
           patterns[i].c_str(), verb);
    every = false;
  }
  return every;
}

// As messages show `path`.
std::string Shown(const WideString& path) { return DisplayBytes(path.data(), path.size()); }

// True, after its line, when a call failed because it was stopped.
bool ReportIfInterrupted(const Reporter& reporter, const Error& error) {
  if (error.kind != ErrorKind::kCancelled) return false;
  Report(reporter, "%s", error.message.c_str());
  return true;
}

// The diff of the package of -T and -D with that of --diff and --diff-data:
// a line "<kind>,<name>" for each change, and the exit code of diff and cmp.
int Compare(const Reporter& reporter, const ParseState& state, const CancelToken* cancel,
            const RunEvents& events) {
  constexpr int kTrouble = 2;
  Error error;
  const std::optional<Package> first =
      Package::Open(WideToPath(state.toc_path), WideToPath(state.data_path), &error);
  std::optional<Package> second;
  if (first) {
    second = Package::Open(WideToPath(state.diff_path), WideToPath(state.diff_data_path), &error);
  }
  if (!first || !second) {
    Report(reporter, "%s", error.message.c_str());
    return kTrouble;
  }
  if (Stopped(cancel)) return kTrouble;
  DiffOptions options;
  options.only = PatternBytes(state.only_patterns);
  options.jobs = state.jobs;
  options.cancel = cancel;
  options.messages = reporter.message;
  // The text's lines, kept here to live as long as the diff that writes them.
  const std::function<void(std::string_view)> lines = ListedLinesTo(reporter);
  std::string line;
  if (events.change) {
    options.changes = events.change;
  } else {
    options.changes = [&lines, &line](const Change& change) {
      line.assign(ChangeKindName(change.kind));
      line += ',';
      line += change.name;
      line += '\n';
      lines(line);
    };
  }
  const DiffResult result = Diff(*first, *second, options);
  if (ReportIfInterrupted(reporter, result.error)) return kTrouble;
  if (!EveryPatternMatched(reporter, result.pattern_matches, state.only_patterns, "only",
                           "selects") || !result.ok()) {
    return kTrouble;
  }
  return result.different() ? 1 : 0;
}

// Changes the checked `package` in place as -R and -U ask: removal first,
// then replacement and addition. The exit code.
int UpdatePackage(const Reporter& reporter, const ParseState& state, const Package& package,
                  const KeySet& keys, const CancelToken* cancel, const RunEvents& events) {
  if (Stopped(cancel)) return 1;
  PackageBuilder builder = PackageBuilder::From(package);
  if (!state.remove_patterns.empty() &&
      !EveryPatternMatched(reporter, builder.RemoveMatching(PatternBytes(state.remove_patterns)),
                           state.remove_patterns, "remove", "matches")) {
    return 1;
  }
  if (state.update_path != nullptr) {
    const Error error = builder.UpdateFromListing(WideToPath(state.update_path));
    if (!error.ok()) {
      Report(reporter, "%s", error.message.c_str());
      return 1;
    }
  }
  BuildOptions options;
  options.keys = keys;
  options.jobs = state.jobs;
  options.progress = ProgressTo(reporter);
  options.cancel = cancel;
  options.messages = reporter.message;
  options.packaged = events.packaged;
  const BuildResult built = builder.Write(package.toc_path(), package.data_path(), options);
  if (!built.ok()) {
    ReportIfInterrupted(reporter, built.error);
    return 1;
  }
  ActionDone updated;
  updated.action = ActionDone::Action::kUpdated;
  updated.resources = built.unchanged ? package.record_count() : built.resources_written;
  updated.replaced = built.resources_replaced;
  updated.added = built.resources_added;
  updated.removed = built.resources_removed;
  updated.unchanged = built.unchanged;
  updated.place = Shown(state.toc_path);
  updated.data_place = Shown(state.data_path);
  Tell(events.done, updated);
  return 0;
}

}  // namespace

int RunActions(const Reporter& reporter, const ParseState& state, const CancelToken* cancel,
               const RunEvents& events) {
  if (Compares(state)) return Compare(reporter, state, cancel, events);
  const ActionSink& done = events.done;
  const MessageCallback messages = reporter.message;
  const ProgressCallback progress = ProgressTo(reporter);
  // Key files are read, and refused, before any other file.
  KeySet keys;
  if (!LoadKeyFiles(reporter, state, &keys)) return 1;
  const bool updating = state.updating();
  if (state.integrity || state.list || state.extract_path != nullptr || updating) {
    // The TOC is read whole; the DATA file is only opened here, and read by
    // position as the operations need it.
    Error error;
    const std::filesystem::path toc_path = WideToPath(state.toc_path);
    OpenOptions open;
    open.messages = messages;
    std::optional<Package> package =
        state.data_path != nullptr
            ? Package::Open(toc_path, WideToPath(state.data_path), open, &error)
            : Package::Open(toc_path, open, &error);
    if (!package) {
      Report(reporter, "%s", error.message.c_str());
      return 1;
    }

    if (Stopped(cancel)) return 1;
    // A package is checked before it is changed: its chunks digested anew
    // from damaged bytes would pass the damage on.
    if (state.integrity || updating) {
      VerifyOptions options;
      options.check_signatures = !state.ignore_encryption_signature;
      options.keys = keys;
      options.jobs = state.jobs;
      options.progress = progress;
      options.cancel = cancel;
      // A defect given as data is its message.
      if (!events.defect) options.messages = messages;
      const VerifyReport report = Verify(*package, options);
      if (events.defect) {
        for (const Defect& defect : report.defects) events.defect(defect);
      }
      if (!report.valid()) {
        ReportIfInterrupted(reporter, report.error);
        return 1;
      }
      ActionDone checked;
      checked.action = ActionDone::Action::kChecked;
      checked.resources = package->record_count();
      checked.data_checked = package->has_data();
      checked.data_bytes = package->data_size();
      checked.signatures_checked = options.check_signatures;
      Tell(done, checked);
    }
    const std::vector<std::string> patterns = PatternBytes(state.only_patterns);
    // Of the last call that picked records by the patterns.
    std::vector<uint64_t> matches;
    bool ok = true;
    if (state.list && !Stopped(cancel)) {
      ListOptions options;
      options.only = patterns;
      options.jobs = state.jobs;
      options.digest = state.digest;
      options.format = events.listed;
      options.cancel = cancel;
      options.lines = ListedLinesTo(reporter);
      options.messages = messages;
      const ListResult listed = List(*package, options);
      if (!listed.pattern_matches.empty()) matches = listed.pattern_matches;
      ok = listed.ok();
      if (ReportIfInterrupted(reporter, listed.error)) return 1;
      if (ok) {
        ActionDone list;
        list.action = ActionDone::Action::kListed;
        list.resources = package->record_count();
        Tell(done, list);
      }
    }
    if (Stopped(cancel)) return 1;
    if (ok && state.extract_path != nullptr) {
      ExtractOptions options;
      options.directory = WideToPath(state.extract_path);
      options.only = patterns;
      options.jobs = state.jobs;
      options.progress = progress;
      options.cancel = cancel;
      options.messages = messages;
      options.on_entry = events.extracted;
      const ExtractResult extracted = Extract(*package, options);
      if (!extracted.pattern_matches.empty()) matches = extracted.pattern_matches;
      ok = extracted.ok();
      if (ReportIfInterrupted(reporter, extracted.error)) return 1;
      if (ok) {
        ActionDone extraction;
        extraction.action = ActionDone::Action::kExtracted;
        extraction.resources = extracted.files_written;
        extraction.place = Shown(state.extract_path + TocBaseName(state.toc_path) + L"/");
        Tell(done, extraction);
      }
    }
    // Once every record picked is written, the patterns that picked none.
    if (!EveryPatternMatched(reporter, matches, state.only_patterns, "only", "selects")) ok = false;
    if (!ok) return 1;
    if (updating) return UpdatePackage(reporter, state, *package, keys, cancel, events);
  }
  if (state.package_path != nullptr) {
    if (Stopped(cancel)) return 1;
    BuildOptions options;
    options.keys = keys;
    options.jobs = state.jobs;
    options.progress = progress;
    options.cancel = cancel;
    options.messages = messages;
    options.packaged = events.packaged;
    const BuildResult built = PackageListing(WideToPath(state.package_path), options);
    if (!built.ok()) {
      ReportIfInterrupted(reporter, built.error);
      return 1;
    }
    // Packaging wrote X.toc and X.data for the listing X.toc.data.csv.
    const std::wstring_view listing = state.package_path;
    const WideString base(listing.substr(0, listing.size() - std::size(L".toc.data.csv") + 1));
    ActionDone packaged;
    packaged.action = ActionDone::Action::kPackaged;
    packaged.resources = built.resources_written;
    packaged.place = Shown(base + L".toc");
    packaged.data_place = Shown(base + L".data");
    Tell(done, packaged);
  }
  return 0;
}

}  // namespace morvale
