// The listing file that packaging reads: its name checked, its lines read
// in pieces and the rejected ones reported, and the records it gives held
// to the largest TOC.
#include "morvale/ops/listing_file.h"

#include <utility>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/ops/package_writer.h"
#include "morvale/support/files.h"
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

// Reports a rejected listing line; the line's failure, which fails the run
// only for some faults.
Error ReportRejectedLine(const Reporter& reporter, const RejectedLine& line) {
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
  return ReportFailure(reporter, ErrorKind::kFormat, {},
                       "%s error resource package listing file line %u is not valid as %s.\n",
                       kTag, line.number, reason);
}

}  // namespace

Error NameListingFile(const Reporter& reporter, const wchar_t* listing_path,
                      ListingFile* listing) {
  if (listing_path == nullptr || !EndsWithNoCase(listing_path, kListingSuffix)) {
    return ReportFailure(reporter, ErrorKind::kIo, {},
                         "%s error resource package listing filename must end with "
                         "\".toc.data.csv\".\n",
                         kTag);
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
    return ReportFailure(reporter, ErrorKind::kIo, {},
                         "%s error resource package listing filename \"%ls\" has no name of "
                         "its own in front of \".toc.data.csv\".\n",
                         kTag, listing_path);
  }
  listing->base = base;
  listing->base_on_disk = NameOnDisk(base_name);
  listing->tree = ResourceDirectoryAt(listing->directory_shown + listing->base_on_disk + L"/");
  return {};
}

Error OpenListingFile(const Reporter& reporter, FileSystem& files, ListingFile* listing) {
  return OpenDataSource(files, reporter, listing->path, &listing->source);
}

Error ReadListingFile(const Reporter& reporter, ListingFile* listing, ResourceListing* records,
                      Error* refused) {
  // The listing is read in pieces, and each line it rejects is reported as
  // it is met: what is kept grows with the accepted lines alone.
  ListingReader reader([&](const RejectedLine& line) {
    const Error rejected = ReportRejectedLine(reporter, line);
    // Such a line names a file outside the directory beside the listing.
    if (line.fault == ListingFault::DotDotName) KeepFirst(refused, rejected);
  });
  Error error = ReadSourceInPieces(reporter, listing->path, listing->source, kListingPieceSize,
                                   [&reader](const uint8_t* bytes, size_t length) {
                                     reader.Feed(bytes, length);
                                   });
  listing->source = DataSource();
  if (!error.ok()) return error;
  reader.Finish();
  *records = std::move(reader.listing());
  return error;
}

Error RecordsFitATocAlone(const Reporter& reporter, const ResourceListing& records) {
  return RecordsFitATocAlone(reporter, records.entries.size(), records.paths.size());
}

Error RecordsFitATocAlone(const Reporter& reporter, uint64_t count, uint64_t path_bytes) {
  // The array's size, and with it the smallest TOC these records allow, is
  // known before any resource is read; in 64 bits, since a listing of up to
  // 4 GiB can describe a larger array than 32 bits hold.
  const uint64_t array_size = kItemResourceHeadSize * count + path_bytes;
  const uint64_t smallest_toc = ComputeTocAreas(0, 0, 0).end + array_size;
  if (smallest_toc <= kLargestTocSize) return {};
  return ReportTocTooLarge(reporter, smallest_toc);
}

}  // namespace morvale
