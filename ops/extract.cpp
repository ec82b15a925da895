// Extraction: each resource of a package to a file of its own below the
// extract path, and one listing line for every resource written whole.
#include "morvale/ops/extract.h"

#include <cstdio>
#include <string>
#include <utility>

#include "morvale/format/bytes.h"
#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "morvale/support/name_cleaning.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

namespace morvale {

namespace {

constexpr const char* kTag = "ExtractResourcePackage";
constexpr const char* kActivity = "Extracting resources";

// True when the resource lies inside the DATA image, in the 32-bit arithmetic
// the package format uses: the end must not wrap and must not pass the image.
bool ResourceInsideData(const ItemResource& record, uint32_t data_length) {
  if (record.resource_offset > data_length) return false;
  const uint32_t end = record.resource_offset + record.resource_size;
  if (end < record.resource_offset) return false;
  return end <= data_length;
}

// The record's path without dot segments, cut at its first NUL byte.
std::string CleanedName(const ItemResource& record) {
  std::string buffer(reinterpret_cast<const char*>(record.path), record.path_length);
  buffer.push_back('\0');
  RemoveDotSegments(&buffer[0], buffer.size());
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

bool ExtractResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                            const uint8_t* data, uint32_t data_length,
                            const wchar_t* extract_path, const wchar_t* toc_base_name) {
  if (toc == nullptr || data == nullptr || toc_length == 0 || data_length == 0 ||
      extract_path == nullptr) {
    Report(reporter, "%s error one of the arguments to the function are NULL.\n", kTag);
    return false;
  }
  if (toc_length < kSmallestTocSize) {
    Report(reporter, "%s error TOC resource package file is smaller than expected so cannot extract "
          "anything.\n",
          kTag);
    return false;
  }
  if (!HasMagic(toc + kMagicOffset, kMagic)) {
    Report(reporter, "%s error TOC resource package magic header does not match expected \"1rrs\". "
          "Attempting to extract anyway.\n",
          kTag);
  }
  if (!HasMagic(toc + kOffsetMagicOffset, kOffsetMagic)) {
    Report(reporter, "%s error TOC resource package offset magic value does not match expected "
          "\"dssb\". Attempting to extract anyway.\n",
          kTag);
  }
  const uint32_t record_count = LoadU32Le(toc + kNumOfItemResourcesOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  const TocAreas areas =
      ComputeTocAreas(LoadU32Le(toc + kNumOfChunksOffset), array_size, 0);
  const uint64_t array_end = areas.item_resources + array_size;
  if (toc_length < array_end) {
    // Shown in full: a sum beyond 32 bits prints more than eight digits.
    Report(reporter, "%s error TOC resource package file smaller than expected (0x%08llx). Cannot "
          "parse HashTypeA, ItemB and ItemResource array.\n",
          kTag, static_cast<unsigned long long>(array_end));
    return false;
  }

  const WideString base_name = toc_base_name != nullptr ? toc_base_name : L"";
  const uint32_t root_code = CreateDirectoryTree(extract_path);
  if (root_code != 0) {
    Report(reporter, "%s error resource filepath could not be created with error 0x%08x \"%ls\".\n",
          kTag, root_code, extract_path);
    return false;
  }
  const WideString listing_path =
      FormatWide(L"%s%s.toc.data.csv", extract_path, base_name.c_str());
  FileStream listing = OpenWriteFile(reporter, listing_path);
  if (!listing) return false;

  bool result = true;
  const ResourceDirectory root =
      ResourceDirectoryAt(FormatWide(L"%s%s/", extract_path, base_name.c_str()));
  RecordWalk walk{toc + areas.item_resources, array_size};
  // Records mostly share their directory with the record before; a directory
  // created for it a moment ago needs no second round of system calls.
  WideString last_directory;
  uint64_t bytes_done = 0;
  for (uint32_t ordinal = 1; ordinal <= record_count; ++ordinal) {
    ReportProgress(reporter, {kActivity, ordinal - 1u, record_count, bytes_done, data_length});
    ItemResource record;
    if (!NextItemResource(&walk, &record)) {
      Report(reporter, "%s error TOC resource package file could not fit all ItemResource elements "
            "in designated space and stopped at 0x%x of 0x%x.\n",
            kTag, ordinal, record_count);
      FinishWriting(reporter, kTag, std::move(listing), listing_path);
      return false;
    }
    if (!ResourceInsideData(record, data_length)) {
      Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as the "
            "resource offset and size are invalid.\n",
            kTag, ordinal);
      result = false;
      continue;
    }
    bytes_done += record.resource_size;

    const std::string cleaned_name = CleanedName(record);
    const ResourceFile target = ResourceFileIn(root, cleaned_name);
    const WideString open_path = ResourceOpenPath(target.path, target.system_path);

    if (target.directory != last_directory) {
      const uint32_t code = CreateDirectoryTree(target.system_directory);
      if (code != 0) {
        Report(reporter, "%s error TOC resource package file element 0x%x cannot be extracted as the "
              "directory the resource is to be placed at could not be created with error "
              "0x%08x \"%ls\".\n",
              kTag, ordinal, code, target.directory.c_str());
        last_directory.clear();
        result = false;
        continue;
      }
      last_directory = target.directory;
    }

    FileStream file = OpenWriteFile(reporter, open_path);
    if (!file) continue;
    // Unbuffered: the one fwrite below goes to the file straight from the image.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const size_t written =
        std::fwrite(data + record.resource_offset, 1, record.resource_size, file.get());
    if (written < record.resource_size) {
      Report(reporter, "%s error did not write whole file (whole 0x%08x) (written 0x%08x) (file "
            "\"%ls\").\n",
            "WriteBufferToFile", record.resource_size, static_cast<unsigned>(written),
            open_path.c_str());
      result = false;
      continue;
    }
    if (!FinishWriting(reporter, kTag, std::move(file), open_path)) {
      result = false;
      continue;
    }

    const std::string line =
        FormatListingLine(record.class_object_type_node, record.flag, cleaned_name.c_str());
    if (std::fwrite(line.data(), 1, line.size(), listing.get()) != line.size()) {
      Report(reporter, "%s error could not write the listing line of element 0x%x to \"%ls\".\n", kTag,
            ordinal, listing_path.c_str());
      result = false;
    }
  }
  ReportProgress(reporter, {kActivity, record_count, record_count, bytes_done, data_length});
  if (!FinishWriting(reporter, kTag, std::move(listing), listing_path)) result = false;
  return result;
}

}  // namespace morvale
