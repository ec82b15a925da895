// The long operations the page starts: the check of the package, the
// extraction of all of it or a selection, and the comparison with another
// package, one at a time, each on a thread of its own, with its progress, a
// stop, and its result (the defects, the files written, the changes, and
// the library's messages) for the page to fetch.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "morvale/cancel.h"
#include "morvale/progress.h"
#include "package_edits.h"
#include "package_view.h"
#include "reply.h"

namespace morvale::browser {

// Why another job cannot start.
constexpr char kJobRunning[] = "A check, an extraction or a comparison is under way: stop it first.";
constexpr char kEditsPending[] = "The package has changes that are not saved: save or discard them first.";

class PackageJobs {
 public:
  // `quit` (which must outlive this) stops whatever runs when cancelled.
  PackageJobs(PackageView* view, const CancelToken* quit) : view_(view), quit_(quit) {}
  ~PackageJobs() { StopAndWait(); }
  PackageJobs(const PackageJobs&) = delete;
  PackageJobs& operator=(const PackageJobs&) = delete;

  // Checks the package shown, as -I does (as -I -IES without its
  // signatures), with the keys of the keys file `keys_file` (UTF-8) when
  // one is named. The defects mark their records in the view.
  Reply StartCheck(bool check_signatures, const std::string& keys_file);
  // Extracts into `directory` (UTF-8) the entries `picked` selects, or the
  // whole package with its listing file when nothing is picked.
  Reply StartExtract(const std::string& directory, std::optional<std::vector<bool>> picked);
  // Compares the package shown with the one of the TOC `toc` and the DATA
  // `data` (beside the TOC when empty), as --diff does: the records of the
  // package shown marked by what became of them in the other, the other's
  // records it lacks shown beside them (an overlay of kind "compare").
  Reply StartCompare(const std::string& toc, const std::string& data);
  // Writes the changes `edits` keeps over the package shown, as -R and -U
  // change a package in place: the package checked first as -I checks it
  // (its signatures unless `check_signatures` is false), with the keys of
  // the keys file `keys_file` when one is named, then its pair replaced
  // under its lock once the new one is whole, signed with the PEM key
  // `signing_key` when one is named (fill bytes otherwise). The package is
  // then opened anew, and the changes go.
  Reply StartSave(PackageEdits* edits, bool check_signatures, const std::string& keys_file,
                  const std::string& signing_key);
  // {"serial", "kind": "check"/"extract"/"compare"/"save"/"", "running", "activity",
  //  "records_done", "records_total", "bytes_done", "bytes_total",
  //  "result": {...} or null}
  Reply Status();
  Reply Stop();
  bool running();
  // Stops the job under way, if any, and waits for its thread.
  void StopAndWait();

 private:
  // Starts `work` on a thread of its own; it returns the result as JSON.
  Reply Start(const char* kind, std::function<std::string(const CancelToken&)> work);
  ProgressCallback ProgressSink();

  PackageView* view_;
  const CancelToken* quit_;
  std::mutex mutex_;
  // All guarded by mutex_.
  uint64_t serial_ = 0;
  std::string kind_;
  bool running_ = false;
  Progress progress_;
  bool has_progress_ = false;
  std::string result_;  // JSON, once the job has ended
  std::unique_ptr<CancelToken> cancel_;
  std::thread thread_;
};

}  // namespace morvale::browser
