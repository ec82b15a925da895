// Packaging from a listing: the TOC and DATA pair built from a listing file
// and the resource directory beside it, by the package writer
// (package_writer.h), into temporary files in the listing's directory that
// take their names only once both are complete.
#include "morvale/ops/package.h"

#include <memory>
#include <utility>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/ops/package_outputs.h"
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

}  // namespace

bool OpenListingFile(const Reporter& reporter, FileSystem& files, const wchar_t* listing_path,
                     ListingFile* listing) {
  if (listing_path == nullptr || !EndsWithNoCase(listing_path, kListingSuffix)) {
    Report(reporter, "%s error resource package listing filename must end with \".toc.data.csv\".\n",
          kTag);
    return false;
  }
  listing->path = listing_path;
  const WideString base = listing->path.substr(0, listing->path.size() - kListingSuffixLength);
  // The package's own name, in front of ".toc.data.csv": "", "." or ".."
  // would make the resource directory the listing's directory itself or its
  // parent, and the package ".toc" and ".data".
  const std::wstring_view base_name = FileNamePart(base);
  listing->directory_shown =
      WideString(std::wstring_view(base).substr(0, base.size() - base_name.size()));
  if (NameLeadsAway(base_name) ||
      (base_name.size() == base.size() && !base.empty() && IsPathSeparator(base[0]))) {
    Report(reporter, "%s error resource package listing filename \"%ls\" has no name of its own "
           "in front of \".toc.data.csv\".\n",
           kTag, listing_path);
    return false;
  }
  if (!OpenDataSource(files, reporter, listing->path, &listing->source)) return false;
  listing->base = base;
  listing->base_on_disk = NameOnDisk(base_name);
  listing->tree = ResourceDirectoryAt(listing->directory_shown + listing->base_on_disk + L"/");
  return true;
}

bool ReadListingFile(const Reporter& reporter, ListingFile* listing, ResourceListing* records,
                     bool* ok) {
  // The listing is read in pieces, and each line it rejects is reported as
  // it is met: what is kept grows with the accepted lines alone.
  ListingReader reader([&](const RejectedLine& line) {
    ReportRejectedLine(reporter, line);
    // Such a line names a file outside the directory beside the listing.
    if (line.fault == ListingFault::DotDotName) {
      NoteFailure(reporter, ErrorKind::kFormat);
      *ok = false;
    }
  });
  const bool read = ReadSourceInPieces(reporter, listing->path, listing->source, kListingPieceSize,
                                       [&reader](const uint8_t* bytes, size_t length) {
                                         reader.Feed(bytes, length);
                                       });
  listing->source = DataSource();
  if (!read) return false;
  reader.Finish();
  *records = std::move(reader.listing());
  return true;
}

bool RecordsFitATocAlone(const Reporter& reporter, const ResourceListing& records) {
  // The array's size, and with it the smallest TOC these records allow, is
  // known before any resource is read; in 64 bits, since a listing of up to
  // 4 GiB can describe a larger array than 32 bits hold.
  const uint64_t array_size =
      kItemResourceHeadSize * records.entries.size() + records.paths.size();
  const uint64_t smallest_toc = ComputeTocAreas(0, 0, 0).end + array_size;
  if (smallest_toc <= kLargestTocSize) return true;
  ReportTocTooLarge(reporter, smallest_toc);
  NoteFailure(reporter, ErrorKind::kFormat);
  return false;
}

bool PackageResources(const Reporter& reporter, const wchar_t* listing_path, unsigned jobs,
                      const KeySet& keys, FileSystem& files, const CancelToken* cancel,
                      uint64_t* records_written) {
  ListingFile listing;
  if (!OpenListingFile(reporter, files, listing_path, &listing)) {
    NoteFailure(reporter, ErrorKind::kIo);
    return false;
  }
  // The new TOC and DATA are written under temporary names in the listing's
  // directory and take their own names only once both are complete and on
  // disk: a run that fails or is stopped leaves the earlier pair as it was.
  const OutputPlace toc{listing.directory_shown, listing.base_on_disk + L".toc",
                        listing.base + L".toc"};
  const OutputPlace data{listing.directory_shown, listing.base_on_disk + L".data",
                         listing.base + L".data"};
  PackageOutputs outputs;
  if (!OpenPackageOutputs(reporter, files, toc, data, &outputs)) return false;
  bool ok = true;
  PackagingInput input;
  if (!ReadListingFile(reporter, &listing, &input.records, &ok)) {
    NoteFailure(reporter, ErrorKind::kIo);
    return false;
  }
  if (!RecordsFitATocAlone(reporter, input.records)) return false;
  input.tree_parent = outputs.toc_directory.get();
  input.tree_name = listing.base_on_disk;
  input.tree = listing.tree;
  input.tree_parent_shown = listing.directory_shown;
  PackagingOptions options;
  options.jobs = ResolveJobCount(jobs);
  options.keys = &keys;
  options.files = &files;
  options.cancel = cancel;
  // A run that a rejected line already failed still names every resource
  // that cannot be read, and writes nothing.
  options.measure_only = !ok;
  PackagingOutput output = OutputTo(&outputs, toc, data);
  if (!(WritePackage(reporter, input, options, &output) && ok)) return false;
  if (records_written != nullptr) *records_written += input.records.entries.size();
  return true;
}

}  // namespace morvale
