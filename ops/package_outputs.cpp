// The files a package is written to, and the lock on them.
#include "morvale/ops/package_outputs.h"

#include <utility>

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";

// The runtime error number that creating a file in a directory that could
// not be opened (with the Windows error code `code`) would give.
int CreationErrorNumber(uint32_t code) {
  switch (code) {
    case kErrorPathNotFound: return kErrnoNotFound;
    case 5: return kErrnoAccess;  // ERROR_ACCESS_DENIED
    default: return static_cast<int>(code & 0xFFFF);
  }
}

std::unique_ptr<Directory> OpenPlace(FileSystem& files, const OutputPlace& place,
                                     uint32_t* code) {
  return files.OpenDirectory(place.directory.empty() ? WideString(L".") : place.directory, code);
}

// Creates the temporary file of `place` in `directory`: 0, or the runtime
// error number after the message.
int CreateTemporary(const Reporter& reporter, Directory& directory, const OutputPlace& place,
                    ReplacingFile* file) {
  int error_number = 0;
  // A directory at the name would refuse the rename at the end.
  if (directory.Look(place.name_on_disk).kind == EntryKind::kDirectory) {
    error_number = DirectoryOpenError();
  } else if (file->Create(directory, place.name_on_disk, &error_number)) {
    return 0;
  }
  ReportOpenWriteFailure(reporter, place.shown, error_number);
  return error_number;
}

}  // namespace

bool OpenPackageOutputs(const Reporter& reporter, FileSystem& files, const OutputPlace& toc,
                        const OutputPlace& data, PackageOutputs* outputs) {
  uint32_t code = 0;
  outputs->toc_directory = OpenPlace(files, toc, &code);
  if (outputs->toc_directory == nullptr) {
    const int toc_error = CreationErrorNumber(code);
    ReportOpenWriteFailure(reporter, toc.shown, toc_error);
    if (data.directory == toc.directory ||
        (outputs->data_directory = OpenPlace(files, data, &code)) == nullptr) {
      ReportOpenWriteFailure(reporter, data.shown, CreationErrorNumber(code));
    }
    NoteFailure(reporter, ErrorKind::kIo, toc_error);
    return false;
  }
  if (data.directory != toc.directory) {
    outputs->data_directory = OpenPlace(files, data, &code);
    if (outputs->data_directory == nullptr) {
      ReportOpenWriteFailure(reporter, data.shown, CreationErrorNumber(code));
      NoteFailure(reporter, ErrorKind::kIo, CreationErrorNumber(code));
      return false;
    }
  }
  // One run at a time writes a package: another would mix its files with
  // this one's. Where no lock can be made, no file can be either, and what
  // follows says why.
  bool in_use = false;
  int lock_error = 0;
  outputs->lock = outputs->toc_directory->Lock(toc.name_on_disk + L".lock", &in_use, &lock_error);
  if (in_use) {
    Report(reporter, "%s error \"%ls\" is in use by another run of the program (lock file "
           "\"%ls.lock\"), so nothing is packaged.\n",
           kTag, toc.shown.c_str(), toc.shown.c_str());
    NoteFailure(reporter, ErrorKind::kIo);
    return false;
  }
  const int toc_error = CreateTemporary(reporter, *outputs->toc_directory, toc, &outputs->toc);
  const int data_error = CreateTemporary(reporter, outputs->data_parent(), data, &outputs->data);
  if (toc_error == 0 && data_error == 0) return true;
  NoteFailure(reporter, ErrorKind::kIo, toc_error != 0 ? toc_error : data_error);
  return false;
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
