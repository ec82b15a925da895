// The files a package is written to: a temporary file beside the TOC's name
// and one beside the DATA's, which take those names once both are complete,
// and the lock that keeps a second run from writing the same TOC meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "morvale/ops/package_writer.h"
#include "morvale/support/file_system.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"
#include "morvale/support/run_lock.h"

namespace morvale {

// Where the TOC and the DATA go: each a directory, a name in it as the
// system takes it, and the path that messages show.
struct OutputPlace {
  WideString directory;  // as shown: "" (the working directory) or ending in a separator
  WideString name_on_disk;
  WideString shown;
};

// Declared in the order they are made: they go in the reverse one, the
// temporaries before the lock, the lock before its directory.
struct PackageOutputs {
  std::unique_ptr<Directory> toc_directory;
  std::unique_ptr<Directory> data_directory;  // null when it is the TOC's
  RunLock lock;
  WideString data_journal_directory;  // the DATA's directory as the lock's journal names it
  ReplacingFile toc;
  ReplacingFile data;

  Directory& data_parent() { return data_directory ? *data_directory : *toc_directory; }
};

// Opens the directories (once, when the two share one) and takes the lock
// <TOC name>.lock beside the TOC, which no file of `keep` (the listing that
// the run reads) may be. The first failure (kIo, with the first file's
// runtime error number) after the messages (the OpenWriteFile message of
// each file whose directory cannot be opened, or the lock's).
Error LockPackageOutputs(const Reporter& reporter, FileSystem& files, const OutputPlace& toc,
                         const OutputPlace& data, const std::vector<FileIdentity>& keep,
                         PackageOutputs* outputs);

// Creates both temporary files, each noted first in the lock's journal. The
// first failure after the OpenWriteFile message of each file that cannot be
// made.
Error CreatePackageTemporaries(const Reporter& reporter, const OutputPlace& toc,
                               const OutputPlace& data, PackageOutputs* outputs);

// What WritePackage writes to: the opened temporary files, shown by the
// places' paths, and the lock.
PackagingOutput OutputTo(PackageOutputs* outputs, const OutputPlace& toc,
                         const OutputPlace& data);

}  // namespace morvale
