// Running the check and extraction on a thread while the page polls, and
// turning their reports into JSON: each defect with the record it concerns
// or, for a chunk, the first record in that chunk, which the page links to.
#include "package_jobs.h"

#include <filesystem>
#include <utility>

#include "browser_options.h"
#include "json_text.h"
#include "morvale/builder.h"
#include "morvale/diff.h"
#include "morvale/extract.h"
#include "morvale/keys.h"
#include "morvale/verify.h"

namespace morvale::browser {

namespace {

// Offsets into the package's data divide by this to give a chunk's number, counted from 0: offset
// 0x4FFFF is in chunk 0, offset 0x50000 in chunk 1.
constexpr uint64_t kChunkBytes = 0x50000;


// The changes listed in a comparison's result; the tree marks them all.
constexpr size_t kListedChanges = 10000;

Mark MarkOf(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kChanged: return Mark::kChanged;
    case ChangeKind::kAttributes: return Mark::kAttributes;
    case ChangeKind::kRemoved: return Mark::kRemoved;
    case ChangeKind::kAdded: break;
  }
  return Mark::kAdded;
}

const char* OutcomeName(VerifyOutcome outcome) {
  switch (outcome) {
    case VerifyOutcome::kValid: return "valid";
    case VerifyOutcome::kInvalid: return "invalid";
    default: return "could_not_check";
  }
}

// For each chunk a defect names: the first record, in record order, whose
// bytes lie in it (0 for none); and every such record marked.
struct ChunkRecords {
  // By chunk number, from 0; the values are ordinals, which count from 1, so 0 is free to mean
  // none.
  std::vector<uint32_t> first_record;
  // One for each record, at its ordinal less 1; 0 leaves the record unmarked.
  std::vector<uint8_t> marks;
};

// Marks the records that defects name outright, then walks the records once, jumping from one
// defective chunk to the next, so that a large record costs only the defective chunks it covers.
ChunkRecords RecordsInDefectiveChunks(const Package& package, const std::vector<Defect>& defects) {
  const std::vector<Entry>& entries = package.entries();
  ChunkRecords found;
  found.marks.assign(entries.size(), 0);
  // Rounds up, so a short last chunk counts: 0x50001 bytes make 2 chunks, and no bytes make none.
  // The sum is done in 64 bits so that the rounding cannot wrap near the 32-bit limit.
  const uint64_t chunks = (uint64_t{package.data_size()} + kChunkBytes - 1) / kChunkBytes;
  std::vector<bool> defective(chunks, false);
  bool any = false;
  for (const Defect& defect : defects) {
    if (defect.chunk && *defect.chunk < chunks) defective[*defect.chunk] = any = true;
    if (defect.record && *defect.record >= 1 && *defect.record <= entries.size()) {
      found.marks[*defect.record - 1] = static_cast<uint8_t>(Mark::kDefect);
    }
  }
  found.first_record.assign(chunks, 0);
  if (!any) return found;
  // next[c]: the first defective chunk at c or after it (chunks: none).
  std::vector<uint64_t> next(chunks + 1, chunks);
  // Filled from the back, since each place depends on the one after it. The decrement sits in the
  // condition so that the unsigned counter stops after 0 instead of wrapping.
  for (uint64_t c = chunks; c-- > 0;) next[c] = defective[c] ? c : next[c + 1];
  for (const Entry& entry : entries) {
    const uint64_t first = entry.offset / kChunkBytes;
    // An empty record may sit right at the end of the data: with 0x50000 bytes there is 1 chunk,
    // yet offset 0x50000 gives chunk 1. Without this the loop below would index past first_record.
    if (first >= chunks) continue;
    const uint64_t end = uint64_t{entry.offset} + entry.size;
    // The last byte is at end - 1: offset 0x4FFFF with size 2 ends at 0x50001 and covers chunks 0
    // and 1. An empty record has no last byte and counts as lying in the chunk of its offset; at
    // offset 0 the subtraction would wrap. The limit of chunks - 1 keeps the indexes below in
    // range.
    const uint64_t last = entry.size == 0 ? first : std::min(chunks - 1, (end - 1) / kChunkBytes);
    // Once no defective chunk is left, next yields chunks, which is greater than last and ends the
    // loop.
    for (uint64_t c = next[first]; c <= last; c = next[c + 1]) {
      found.marks[entry.ordinal - 1] = static_cast<uint8_t>(Mark::kDefect);
      if (found.first_record[c] == 0) found.first_record[c] = entry.ordinal;
    }
  }
  return found;
}

}  // namespace

// The callback locks mutex_ for each report, so work that reports progress must not run while its
// own thread holds that mutex. It also keeps this object's address, so the object must outlive the
// job.
ProgressCallback PackageJobs::ProgressSink() {
  return [this](const Progress& progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = progress;
    has_progress_ = true;
    return true;
  };
}

// Runs one job at a time and answers at once with the job's serial; the outcome is fetched through
// Status. The work runs without mutex_ held, which leaves Status and Stop free to answer
// meanwhile.
Reply PackageJobs::Start(const char* kind, std::function<std::string(const CancelToken&)> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return ErrorReply(409, kJobRunning);
  // Joining under the lock cannot deadlock: running_ is false, so the old thread has already been
  // through its final locked section and does not need mutex_ again.
  if (thread_.joinable()) thread_.join();  // the last one, which has ended
  ++serial_;
  kind_ = kind;
  running_ = true;
  has_progress_ = false;
  progress_ = Progress{};
  result_.clear();
  // Replaced only after the join above, because the previous thread held a bare pointer to the old
  // token.
  cancel_ = std::make_unique<CancelToken>(quit_);
  const CancelToken* cancel = cancel_.get();
  thread_ = std::thread([this, cancel, work = std::move(work)] {
    std::string result;
    try {
      result = work(*cancel);
    } catch (const std::exception& failure) {
      // Status puts the result into its reply as raw JSON, so a failure has to be a JSON object as
      // well.
      JsonWriter json;
      json.BeginObject().Key("error").String(std::string("The operation failed: ") + failure.what());
      json.EndObject();
      result = json.text();
    }
    // The result and the end of the run are set under one lock, so a poll that sees running as
    // false also finds the result.
    std::lock_guard<std::mutex> done(mutex_);
    result_ = std::move(result);
    running_ = false;
  });
  JsonWriter json;
  json.BeginObject().Key("serial").Number(serial_).EndObject();
  return {200, json.text()};
}

Reply PackageJobs::StartCheck(bool check_signatures, const std::string& keys_file) {
  uint64_t serial = 0;
  std::optional<Package> package = view_->package(&serial);
  if (!package) return ErrorReply(409, "No package is open.");
  // The check ends by setting an overlay of its own on the view, where the marks of the pending
  // changes are shown.
  if (view_->overlay_kind() == "edits") return ErrorReply(409, kEditsPending);
  VerifyOptions options;
  options.check_signatures = check_signatures;
  if (!keys_file.empty()) {
    const Error error = LoadKeys(std::filesystem::u8path(keys_file), &options.keys);
    if (!error.ok()) return ErrorReply(422, error.message);
  }
  options.progress = ProgressSink();
  return Start("check", [this, package = std::move(*package), options, serial](
                            const CancelToken& cancel) mutable {
    // The token exists only once Start has made it, so it is put in here, in the job's own copy of
    // the options; this is why the lambda is mutable.
    options.cancel = &cancel;
    const VerifyReport report = Verify(package, options);
    ChunkRecords chunks = RecordsInDefectiveChunks(package, report.defects);
    Overlay overlay;
    overlay.marks = std::move(chunks.marks);
    // The serial was read together with the package and says which package these marks were worked
    // out for.
    view_->SetOverlay(serial, std::move(overlay));
    JsonWriter json;
    json.BeginObject();
    json.Key("outcome").String(OutcomeName(report.outcome));
    json.Key("error").String(report.error.message);
    json.Key("defects").BeginArray();
    for (const Defect& defect : report.defects) {
      json.BeginObject();
      json.Key("check").String(CheckName(defect.check));
      json.Key("chunk");
      defect.chunk ? json.Number(*defect.chunk) : json.Null();
      json.Key("record");
      defect.record ? json.Number(*defect.record) : json.Null();
      // The record the defect links to: its own, or the first in its chunk.
      uint32_t link = defect.record.value_or(0);
      if (link == 0 && defect.chunk && *defect.chunk < chunks.first_record.size()) {
        link = chunks.first_record[*defect.chunk];
      }
      json.Key("link");
      link != 0 ? json.Number(link) : json.Null();
      json.Key("message").String(defect.message);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.text();
  });
}

// Without `picked` no predicate is set. Extraction leaves the view's overlay alone, so unlike the
// other jobs it needs no serial and is not refused while changes are pending.
Reply PackageJobs::StartExtract(const std::string& directory,
                                std::optional<std::vector<bool>> picked) {
  std::optional<Package> package = view_->package();
  if (!package) return ErrorReply(409, "No package is open.");
  if (directory.empty()) return ErrorReply(400, "Name the directory to extract into.");
  ExtractOptions options;
  options.directory = std::filesystem::u8path(directory);
  if (picked) {
    // Shared, so that copies of the options and their predicate refer to one vector.
    auto chosen = std::make_shared<const std::vector<bool>>(std::move(*picked));
    options.predicate = [chosen](const Entry& entry) {
      // Bit 0 is for ordinal 1: {true, false, true} picks records 1 and 3. A record beyond the
      // vector's end is not picked.
      return entry.ordinal >= 1 && entry.ordinal <= chosen->size() && (*chosen)[entry.ordinal - 1];
    };
  }
  options.progress = ProgressSink();
  return Start("extract", [package = std::move(*package), options](const CancelToken& cancel) mutable {
    options.cancel = &cancel;
    const ExtractResult result = Extract(package, options);
    JsonWriter json;
    json.BeginObject();
    json.Key("ok").Bool(result.ok());
    json.Key("error").String(result.error.message);
    json.Key("files_written").Number(result.files_written);
    json.Key("directory").String(options.directory.u8string());
    json.Key("messages").BeginArray();
    for (const std::string& message : result.messages) json.String(message);
    json.EndArray();
    json.EndObject();
    return json.text();
  });
}

Reply PackageJobs::StartCompare(const std::string& toc, const std::string& data) {
  uint64_t serial = 0;
  std::optional<Package> shown = view_->package(&serial);
  if (!shown) return ErrorReply(409, "No package is open.");
  if (view_->overlay_kind() == "edits") return ErrorReply(409, kEditsPending);
  if (toc.empty()) return ErrorReply(400, "Name the TOC file of the package to compare with.");
  const std::filesystem::path toc_path = std::filesystem::u8path(toc);
  const std::filesystem::path data_path =
      std::filesystem::u8path(data.empty() ? DataBesideToc(toc) : data);
  Error error;
  // Opened before the job starts, so a wrong path is answered directly with 422 and not through a
  // later poll.
  std::optional<Package> other = Package::Open(toc_path, data_path, &error);
  if (!other) return ErrorReply(422, error.message);
  return Start("compare", [this, shown = std::move(*shown), other = std::move(*other), serial,
                           toc](const CancelToken& cancel) {
    DiffOptions options;
    options.cancel = &cancel;
    const DiffResult diff = Diff(shown, other, options);
    // The records of the package shown marked by what became of them, and
    // those of the other alone shown beside them.
    const size_t count = shown.entries().size();
    Overlay overlay;
    overlay.kind = "compare";
    overlay.note = toc;
    // The marks of the shown package's records come first, then one for each extra in the order of
    // extras: with 5 records and 2 extras, the extras' marks are at 5 and 6.
    overlay.marks.assign(count, 0);
    auto extras = std::make_shared<std::vector<Entry>>();
    // For each change, its row in extras; it means something only where the change has no record
    // in the package shown, and is read only there.
    std::vector<uint64_t> extra_of(diff.changes.size(), 0);
    for (size_t i = 0; i < diff.changes.size(); ++i) {
      const Change& change = diff.changes[i];
      if (change.first) {
        overlay.marks[change.first->entry.ordinal - 1] = static_cast<uint8_t>(MarkOf(change.kind));
      } else if (change.second) {
        extra_of[i] = extras->size();
        extras->push_back(change.second->entry);
        overlay.marks.push_back(static_cast<uint8_t>(Mark::kAdded));
      }
    }
    // A comparison that failed or was stopped part way leaves the present overlay in place.
    if (diff.ok()) {
      overlay.extras = std::move(extras);
      view_->SetOverlay(serial, std::move(overlay));
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("error").String(diff.error.message);
    json.Key("other").String(toc);
    json.Key("count").Number(diff.change_count);
    json.Key("changes").BeginArray();
    // Only this list is cut short; the marks above were made from the whole of diff.changes.
    for (size_t i = 0; i < diff.changes.size() && i < kListedChanges; ++i) {
      const Change& change = diff.changes[i];
      json.BeginObject();
      json.Key("kind").String(ChangeKindName(change.kind));
      json.Key("name").String(DisplayText(change.name));
      json.Key("ordinal");
      change.first ? json.Number(change.first->entry.ordinal) : json.Null();
      json.Key("extra");
      change.first ? json.Null() : json.Number(extra_of[i]);
      json.EndObject();
    }
    json.EndArray();
    json.Key("messages").BeginArray();
    for (const std::string& message : diff.messages) json.String(message);
    json.EndArray();
    json.EndObject();
    return json.text();
  });
}

// Saves in order: check the package, apply the changes to a builder, write over the same two
// files, drop the changes, open the package again. A failure before the write ends leaves the
// changes pending, so the page can try again. `edits` is used on the job's thread and must outlive
// the job.
Reply PackageJobs::StartSave(PackageEdits* edits, bool check_signatures,
                             const std::string& keys_file, const std::string& signing_key) {
  uint64_t serial = 0;
  std::optional<Package> package = view_->package(&serial);
  if (!package) return ErrorReply(409, "No package is open.");
  EditList list = edits->Snapshot();
  if (list.empty()) return ErrorReply(409, "There are no changes to save.");
  // The package and the changes are fetched by separate calls, and another package may be opened
  // between them; equal serials show that they belong together.
  if (list.serial != serial) return ErrorReply(409, "Another package was opened meanwhile.");
  KeySet keys = BuiltinKeys();
  if (!keys_file.empty()) {
    const Error error = LoadKeys(std::filesystem::u8path(keys_file), &keys);
    if (!error.ok()) return ErrorReply(422, error.message);
  }
  if (!signing_key.empty()) {
    const Error error = LoadSigningKey(std::filesystem::u8path(signing_key), &keys);
    if (!error.ok()) return ErrorReply(422, error.message);
  }
  ProgressCallback progress = ProgressSink();
  return Start("save", [this, edits, package = std::move(*package), list = std::move(list), keys,
                        check_signatures, progress, serial](const CancelToken& cancel) {
    JsonWriter json;
    json.BeginObject();
    // Completes the object begun above and returns its text, so it can be called once, as the
    // job's last act, before any other key is written.
    auto failed = [&json](const std::string& error, const std::vector<std::string>& defects,
                          const std::vector<std::string>& messages) {
      json.Key("ok").Bool(false);
      json.Key("error").String(error);
      json.Key("defects").BeginArray();
      for (const std::string& defect : defects) json.String(defect);
      json.EndArray();
      json.Key("messages").BeginArray();
      for (const std::string& message : messages) json.String(message);
      json.EndArray();
      json.EndObject();
      return json.text();
    };
    // Checked first: chunk digests are never made anew over damaged bytes.
    VerifyOptions verify;
    verify.keys = keys;
    verify.check_signatures = check_signatures;
    verify.progress = progress;
    verify.cancel = &cancel;
    const VerifyReport report = Verify(package, verify);
    // A check that could not be completed also stops the save, not just one that found defects.
    if (report.outcome != VerifyOutcome::kValid) {
      std::vector<std::string> defects;
      for (const Defect& defect : report.defects) defects.push_back(defect.message);
      return failed(!report.error.ok() ? report.error.message
                                       : std::string("The package was not changed: its check found "
                                                     "defects (as -I; an unsigned package needs the "
                                                     "signature checks skipped)."),
                    defects, {});
    }
    // As -R and then -U change it: removals, new bytes, records added.
    PackageBuilder builder = PackageBuilder::From(package);
    // Removals come before new bytes and additions, so that they act on the records the package
    // had and cannot take out one added here.
    for (const std::string& name : list.removed) builder.Remove(name);
    if (!list.removed_patterns.empty()) builder.RemoveMatching(list.removed_patterns);
    for (const EditList::Replacement& r : list.replaced) {
      const Error error = builder.ReplaceFile(r.name, r.file, r.class_object_type_node, r.flag);
      if (!error.ok()) return failed(error.message, {}, {});
    }
    for (const EditList::Addition& a : list.added) {
      const Error error = builder.AddFile(a.name, a.file);
      if (!error.ok()) return failed(error.message, {}, {});
    }
    BuildOptions build;
    build.keys = keys;
    build.progress = progress;
    build.cancel = &cancel;
    const BuildResult result = builder.Write(package.toc_path(), package.data_path(), build);
    if (!result.ok()) return failed(result.error.message, {}, result.messages);
    // The tree shows the package as it now is.
    const std::string toc = package.toc_path().u8string(), data = package.data_path().u8string();
    // Only after the write, since this deletes the temporary files the new bytes were read from.
    edits->Saved(serial);
    const Reply reopened = view_->Open(toc, data);
    json.Key("ok").Bool(true);
    // The files are written by now, so a failure to open them again is reported beside ok true and
    // does not count as a failed save.
    json.Key("error").String(reopened.status == 200 ? std::string() : view_->open_error());
    json.Key("written").Number(result.resources_written);
    json.Key("replaced").Number(result.resources_replaced);
    json.Key("added").Number(result.resources_added);
    json.Key("removed").Number(result.resources_removed);
    json.Key("defects").BeginArray().EndArray();
    json.Key("messages").BeginArray();
    for (const std::string& message : result.messages) json.String(message);
    json.EndArray();
    json.EndObject();
    return json.text();
  });
}

Reply PackageJobs::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter json;
  json.BeginObject();
  json.Key("serial").Number(serial_);
  json.Key("kind").String(kind_);
  json.Key("running").Bool(running_);
  json.Key("activity").String(has_progress_ ? ActivityName(progress_.activity) : "");
  json.Key("records_done").Number(progress_.records_done);
  json.Key("records_total").Number(progress_.records_total);
  json.Key("bytes_done").Number(progress_.bytes_done);
  json.Key("bytes_total").Number(progress_.bytes_total);
  json.Key("result");
  // Start clears the result, so it is null until the job ends.
  result_.empty() ? json.Null() : json.Raw(result_);
  json.EndObject();
  return {200, json.text()};
}

Reply PackageJobs::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only asks: the job goes on until its work notices the token, and running_ stays true until
  // then.
  if (running_ && cancel_) cancel_->Cancel();
  return {200, "{}"};
}

bool PackageJobs::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void PackageJobs::StopAndWait() {
  std::thread finishing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancel_) cancel_->Cancel();
    // The thread is taken out under the lock but joined after it is released, because the worker
    // needs mutex_ to report progress and store its result; joining while holding it would
    // deadlock.
    finishing = std::move(thread_);
  }
  if (finishing.joinable()) finishing.join();
}

}  // namespace morvale::browser
