// The files a package is written to, and the lock on them.
#include "morvale/ops/package_outputs.h"

#include <utility>

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";

std::unique_ptr<Directory> OpenPlace(FileSystem& files, const OutputPlace& place,
                                     DirectoryFailure* failure) {
  return files.OpenDirectory(place.directory.empty() ? WideString(L".") : place.directory,
                             failure);
}

// Creates the temporary file of `place` in `directory`; the failure after
// its message when it cannot.
Error CreateTemporary(const Reporter& reporter, Directory& directory, const OutputPlace& place,
                      ReplacingFile* file) {
  int error_number = 0;
  // A directory at the name would refuse the rename at the end.
  if (directory.Look(place.name_on_disk).kind == EntryKind::kDirectory) {
    error_number = DirectoryOpenError();
  } else if (file->Create(directory, place.name_on_disk, &error_number)) {
    return {};
  }
  return ReportOpenWriteFailure(reporter, place.shown, error_number);
}

}  // namespace

Error OpenPackageOutputs(const Reporter& reporter, FileSystem& files, const OutputPlace& toc,
                         const OutputPlace& data, PackageOutputs* outputs) {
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
  // One run at a time writes a package: another would mix its files with
  // this one's. Where no lock can be made, no file can be either, and what
  // follows says why.
  bool in_use = false;
  int lock_error = 0;
  outputs->lock = outputs->toc_directory->Lock(toc.name_on_disk + L".lock", &in_use, &lock_error);
  if (in_use) {
    return ReportFailure(reporter, ErrorKind::kIo, {},
                         "%s error \"%ls\" is in use by another run of the program (lock file "
                         "\"%ls.lock\"), so nothing is packaged.\n",
                         kTag, toc.shown.c_str(), toc.shown.c_str());
  }
  const Error toc_error = CreateTemporary(reporter, *outputs->toc_directory, toc, &outputs->toc);
  const Error data_error =
      CreateTemporary(reporter, outputs->data_parent(), data, &outputs->data);
  return !toc_error.ok() ? toc_error : data_error;
}

PackagingOutput OutputTo(PackageOutputs* outputs, const OutputPlace& toc,
                         const OutputPlace& data) {
  PackagingOutput output;
  output.toc = &outputs->toc;
  output.data = &outputs->data;
  output.toc_path = toc.shown;
  output.data_path = data.shown;
  return output;
}

}  // namespace morvale
