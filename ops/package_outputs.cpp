// The files a package is written to, and the lock on them.
#include "morvale/ops/package_outputs.h"

#include <utility>

#include "morvale/support/pair_commit.h"

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";

std::unique_ptr<Directory> OpenPlace(FileSystem& files, const OutputPlace& place,
                                     DirectoryFailure* failure) {
  return files.OpenDirectory(place.directory.empty() ? WideString(L".") : place.directory,
                             failure);
}

// Creates the temporary file of `place` in `directory`, noted in the lock's
// journal as `journal_directory`; the failure after its message when it
// cannot.
Error CreateTemporary(const Reporter& reporter, Directory& directory, const OutputPlace& place,
                      RunLock* lock, const WideString& journal_directory, ReplacingFile* file) {
  int error_number = 0;
  // A directory at the name would refuse the rename at the end.
  if (directory.Look(place.name_on_disk).kind == EntryKind::kDirectory) {
    error_number = DirectoryOpenError();
  } else if (file->Create(directory, place.name_on_disk, &error_number, lock,
                          journal_directory)) {
    return {};
  }
  return ReportOpenWriteFailure(reporter, place.shown, error_number);
}

}  // namespace

Error LockPackageOutputs(const Reporter& reporter, FileSystem& files, const OutputPlace& toc,
                         const OutputPlace& data, const std::vector<FileIdentity>& keep,
                         PackageOutputs* outputs) {
  // A directory that cannot be opened fails the creation of the files in it
  // as its runtime error number says.
  DirectoryFailure failure;
  outputs->toc_directory = OpenPlace(files, toc, &failure);
  if (outputs->toc_directory == nullptr) {
    const Error toc_error = ReportOpenWriteFailure(reporter, toc.shown, failure.error_number);
    if (data.directory == toc.directory ||
        (outputs->data_directory = OpenPlace(files, data, &failure)) == nullptr) {
      ReportOpenWriteFailure(reporter, data.shown, failure.error_number);
    }
    return toc_error;
  }
  if (data.directory != toc.directory) {
    outputs->data_directory = OpenPlace(files, data, &failure);
    if (outputs->data_directory == nullptr) {
      return ReportOpenWriteFailure(reporter, data.shown, failure.error_number);
    }
  }
  outputs->data_journal_directory = JournalDirectoryOf(toc.directory, data.directory);
  // One run at a time writes a package: another would mix its files with
  // this one's.
  LockRequest request;
  request.files = &files;
  request.directory = outputs->toc_directory.get();
  request.directory_shown = toc.directory;
  request.name = toc.name_on_disk + L".lock";
  request.guarded_shown = toc.shown;
  request.tag = kTag;
  request.not_done = "packaged";
  request.keep = keep;
  return TakeLockFile(reporter, request, &outputs->lock);
}

Error CreatePackageTemporaries(const Reporter& reporter, const OutputPlace& toc,
                               const OutputPlace& data, PackageOutputs* outputs) {
  const Error toc_error = CreateTemporary(reporter, *outputs->toc_directory, toc, &outputs->lock,
                                          WideString(), &outputs->toc);
  const Error data_error =
      CreateTemporary(reporter, outputs->data_parent(), data, &outputs->lock,
                      outputs->data_journal_directory, &outputs->data);
  return !toc_error.ok() ? toc_error : data_error;
}

PackagingOutput OutputTo(PackageOutputs* outputs, const OutputPlace& toc,
                         const OutputPlace& data) {
  PackagingOutput output;
  output.toc = &outputs->toc;
  output.data = &outputs->data;
  output.lock = &outputs->lock;
  output.data_journal_directory = outputs->data_journal_directory;
  output.toc_path = toc.shown;
  output.data_path = data.shown;
  return output;
}

}  // namespace morvale
