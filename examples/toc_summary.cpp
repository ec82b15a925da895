// Prints how many resource records a TOC file holds and the size, offset and
// path of the first few, through the public headers of the installed
// libraries. Usage: toc_summary FILE.toc
#include <cstdint>
#include <string>
#include <vector>

#include "morvale/format/bytes.h"
#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "morvale/support/platform.h"
#include "morvale/support/report.h"

namespace {

constexpr uint64_t kRecordsShown = 3;

}  // namespace

int main(int argc, char** argv) {
  const morvale::Reporter& reporter = morvale::StandardOutputReporter();
  std::vector<morvale::WideString> args;
  uint32_t error = 0;
  if (!morvale::GetCommandArguments(argc, argv, &args, &error) || args.size() != 2) {
    morvale::Report(reporter, "usage: toc_summary FILE.toc\n");
    return 1;
  }
  const morvale::WideString& path = args[1];

  // ReadWholeFile reports its own failure.
  morvale::FileImage toc;
  if (!morvale::ReadWholeFile(reporter, path, &toc)) return 1;
  const uint8_t* bytes = toc.bytes.get();
  if (!morvale::HasRange(toc.length, 0, morvale::kHeaderSize) ||
      !morvale::HasMagic(bytes + morvale::kMagicOffset, morvale::kMagic)) {
    morvale::Report(reporter, "%ls is not a TOC file\n", path.c_str());
    return 1;
  }

  const uint32_t chunk_count = morvale::LoadU32Le(bytes + morvale::kNumOfChunksOffset);
  const uint32_t array_size = morvale::LoadU32Le(bytes + morvale::kSizeofItemResourceArrayOffset);
  const morvale::TocAreas areas = morvale::ComputeTocAreas(chunk_count, array_size, 0);
  if (!morvale::HasRange(toc.length, areas.item_resources, array_size)) {
    morvale::Report(reporter, "%ls: the record array runs past the end of the file\n",
                    path.c_str());
    return 1;
  }

  morvale::RecordWalk walk{bytes + areas.item_resources, array_size};
  morvale::ItemResource record;
  std::vector<std::string> shown;
  uint64_t count = 0;
  while (morvale::NextItemResource(&walk, &record)) {
    if (count++ < kRecordsShown) {
      const std::string record_path(reinterpret_cast<const char*>(record.path),
                                    record.path_length);
      shown.push_back(morvale::FormatNarrow("  0x%08x  0x%08x  %s\n", record.resource_size,
                                            record.resource_offset, record_path.c_str()));
    }
  }

  morvale::Report(reporter, "%ls: %llu records\n", path.c_str(),
                  static_cast<unsigned long long>(count));
  if (!shown.empty()) morvale::Report(reporter, "  size        offset      path\n");
  for (const std::string& line : shown) morvale::Report(reporter, "%s", line.c_str());
  if (count > shown.size()) {
    morvale::Report(reporter, "  (and %llu more)\n",
                    static_cast<unsigned long long>(count - shown.size()));
  }
  if (walk.cursor != walk.size) {
    morvale::Report(reporter, "  (the last 0x%llx bytes of the array hold no whole record)\n",
                    static_cast<unsigned long long>(walk.size - walk.cursor));
  }
  return 0;
}
