// Packaging from a listing: the TOC and DATA pair built from a listing file
// and the resource directory beside it, by the package writer
// (package_writer.h), into temporary files in the listing's directory that
// take their names only once both are complete.
#include "morvale/ops/package.h"

#include <memory>
#include <utility>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/ops/package_writer.h"
#include "morvale/support/files.h"
#include "morvale/support/parallel.h"
#include "morvale/support/paths.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

namespace morvale {

namespace {

constexpr char kTag[] = "PackageResources";
constexpr wchar_t kListingSuffix[] = L".toc.data.csv";
constexpr size_t kListingSuffixLength = 13;
// The listing file is read and fed to its reader this many bytes at a time.
constexpr size_t kListingPieceSize = size_t{1} << 20;

// The message of a rejected listing line.
void ReportRejectedLine(const Reporter& reporter, const RejectedLine& line) {
  const char* reason = "";
  switch (line.fault) {
    case ListingFault::MissingComma: reason = "it is missing a comma"; break;
    case ListingFault::EmptyPath: reason = "the resource path is empty"; break;
    case ListingFault::PathTooLong:
      reason = "the resource path is longer than 65535 bytes";
      break;
    case ListingFault::BadClassObjectTypeNode:
      reason = "the resource ClassObjectTypeNode cannot be parsed as a hexadecimal number";
      break;
    case ListingFault::BadFlag:
      reason = "the resource Flag cannot be parsed as a hexadecimal number";
      break;
    case ListingFault::DotDotName:
      reason = "the resource path has a \"..\" name, which leads outside the resource directory";
      break;
  }
  Report(reporter, "%s error resource package listing file line %u is not valid as %s.\n",
         kTag, line.number, reason);
}

// The runtime error number that creating a file in a directory that could
// not be opened (with the Windows error code `code`) would give.
int CreationErrorNumber(uint32_t code) {
  switch (code) {
    case kErrorPathNotFound: return kErrnoNotFound;
    case 5: return kErrnoAccess;  // ERROR_ACCESS_DENIED
    default: return static_cast<int>(code & 0xFFFF);
  }
}

}  // namespace

bool PackageResources(const Reporter& reporter, const wchar_t* listing_path, unsigned jobs,
                      const KeySet& keys, FileSystem& files, const CancelToken* cancel) {
  if (listing_path == nullptr || !EndsWithNoCase(listing_path, kListingSuffix)) {
    Report(reporter, "%s error resource package listing filename must end with \".toc.data.csv\".\n",
          kTag);
    return false;
  }
  jobs = ResolveJobCount(jobs);
  const WideString listing_name(listing_path);
  const WideString base = listing_name.substr(0, listing_name.size() - kListingSuffixLength);
  // The package's own name, in front of ".toc.data.csv": "", "." or ".."
  // would make the resource directory the listing's directory itself or its
  // parent, and the package ".toc" and ".data".
  const std::wstring_view base_name = FileNamePart(base);
  const WideString directory_shown(std::wstring_view(base).substr(0, base.size() - base_name.size()));
  if (NameLeadsAway(base_name) ||
      (base_name.size() == base.size() && !base.empty() && IsPathSeparator(base[0]))) {
    Report(reporter, "%s error resource package listing filename \"%ls\" has no name of its own "
           "in front of \".toc.data.csv\".\n",
           kTag, listing_path);
    return false;
  }
  DataSource listing_source;
  if (!OpenDataSource(files, reporter, listing_name, &listing_source)) return false;

  const WideString toc_path = base + L".toc";
  const WideString data_path = base + L".data";
  const WideString base_on_disk = NameOnDisk(base_name);
  const ResourceDirectory tree = ResourceDirectoryAt(directory_shown + base_on_disk + L"/");

  // The new TOC and DATA are written under temporary names in the listing's
  // directory and take their own names only once both are complete and on
  // disk: a run that fails or is stopped leaves the earlier pair as it was.
  uint32_t code = 0;
  std::unique_ptr<Directory> directory =
      files.OpenDirectory(directory_shown.empty() ? WideString(L".") : directory_shown, &code);
  if (directory == nullptr) {
    ReportOpenWriteFailure(reporter, toc_path, CreationErrorNumber(code));
    ReportOpenWriteFailure(reporter, data_path, CreationErrorNumber(code));
    return false;
  }
  // One run at a time writes a package: another would mix its files with
  // this one's. Where no lock can be made, no file can be either, and what
  // follows says why.
  bool in_use = false;
  int lock_error = 0;
  const std::unique_ptr<FileLock> lock =
      directory->Lock(base_on_disk + L".toc.lock", &in_use, &lock_error);
  if (in_use) {
    Report(reporter, "%s error \"%ls\" is in use by another run of the program (lock file "
           "\"%ls.lock\"), so nothing is packaged.\n",
           kTag, toc_path.c_str(), toc_path.c_str());
    return false;
  }
  const WideString toc_name = base_on_disk + L".toc";
  const WideString data_name = base_on_disk + L".data";
  ReplacingFile toc;
  ReplacingFile data;
  auto create = [&](const WideString& name, const WideString& shown, ReplacingFile* file) {
    int error_number = 0;
    // A directory at the name would refuse the rename at the end.
    if (directory->Look(name).kind == EntryKind::kDirectory) {
      error_number = DirectoryOpenError();
    } else if (file->Create(*directory, name, &error_number)) {
      return true;
    }
    ReportOpenWriteFailure(reporter, shown, error_number);
    return false;
  };
  const bool toc_created = create(toc_name, toc_path, &toc);
  const bool data_created = create(data_name, data_path, &data);
  if (!toc_created || !data_created) return false;

  // The listing is read in pieces, and each line it rejects is reported as
  // it is met: what is kept grows with the accepted lines alone.
  bool ok = true;
  ListingReader reader([&](const RejectedLine& line) {
    ReportRejectedLine(reporter, line);
    // Such a line names a file outside the directory beside the listing.
    if (line.fault == ListingFault::DotDotName) ok = false;
  });
  if (!ReadSourceInPieces(reporter, listing_name, listing_source, kListingPieceSize,
                          [&reader](const uint8_t* bytes, size_t length) {
                            reader.Feed(bytes, length);
                          })) {
    return false;
  }
  reader.Finish();
  listing_source = DataSource();
  ResourceListing listing = std::move(reader.listing());
  // The array's size, and with it the smallest TOC these records allow, is
  // known before any resource is read; in 64 bits, since a listing of up to
  // 4 GiB can describe a larger array than 32 bits hold.
  const uint64_t array_size =
      kItemResourceHeadSize * listing.entries.size() + listing.paths.size();
  const uint64_t smallest_toc = ComputeTocAreas(0, 0, 0).end + array_size;
  if (smallest_toc > kLargestTocSize) {
    ReportTocTooLarge(reporter, smallest_toc);
    return false;
  }
  PackagingInput input;
  input.records = std::move(listing);
  input.tree_parent = directory.get();
  input.tree_name = base_on_disk;
  input.tree = tree;
  input.tree_parent_shown = directory_shown;
  PackagingOptions options;
  options.jobs = jobs;
  options.keys = &keys;
  options.files = &files;
  options.cancel = cancel;
  // A run that a rejected line already failed still names every resource
  // that cannot be read, and writes nothing.
  options.measure_only = !ok;
  PackagingOutput output;
  output.toc = &toc;
  output.data = &data;
  output.toc_path = toc_path;
  output.data_path = data_path;
  return WritePackage(reporter, input, options, &output) && ok;
}

}  // namespace morvale
