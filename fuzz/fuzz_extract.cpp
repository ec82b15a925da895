// Fuzzes Extract into a scratch directory. Input: one byte choosing the
// base name of the options (bits 0-1), the number of threads, 1 to 4 (bits
// 2-3) and whether the package is read from memory or from files (bit 4);
// the TOC length as a little-endian u32 (cut to what is left), the TOC
// bytes, and the rest as the DATA. The extract path lies three levels down in a private
// directory; after each input nothing may exist there but that path and what
// is below it (anything else means a resource left the extract path, and the
// target aborts), and the extract path is emptied for the next input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "morvale/extract.h"
#include "morvale/package.h"

using namespace morvale;

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path root;     // private directory; holds only a/
  fs::path extract;  // root/a/b/out/
  fs::path data;     // the DATA file, in a private directory of its own
};

fs::path MakePrivateDirectory() {
  std::string pattern = (fs::temp_directory_path() / "morvale-fuzz-extract-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

// Never destroyed, so that the exit handler that removes it can still read it.
const Scratch& GetScratch() {
  static const Scratch& scratch = *[] {
    Scratch* s = new Scratch;
    s->root = MakePrivateDirectory();
    s->extract = s->root / "a" / "b" / "out";
    fs::create_directories(s->extract);
    s->data = MakePrivateDirectory() / "pack.data";
    std::atexit([] {
      fs::remove_all(GetScratch().root);
      fs::remove_all(GetScratch().data.parent_path());
    });
    return s;
  }();
  return scratch;
}

// Each level above the extract path must hold exactly the one directory on
// the way down.
void CheckNothingOutside(const Scratch& scratch) {
  fs::path dir = scratch.root;
  for (const char* next : {"a", "b", "out"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() != next || !entry.is_directory() || entry.is_symlink()) {
        std::fprintf(stderr, "fuzz_extract: written outside the extract path: %s\n",
                     entry.path().c_str());
        std::abort();
      }
    }
    dir /= next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kBaseNames[] = {"pack", "", ".", "x.y"};
  const Scratch& scratch = GetScratch();

  InputReader input{data, size};
  const uint8_t choices = input.TakeByte();
  const char* base_name = kBaseNames[choices % 4];
  const unsigned jobs = 1 + (choices >> 2) % 4;
  const bool from_file = (choices & 0x10) != 0;
  const auto toc_piece = input.Take(input.TakeU32());
  const auto data_piece = input.TakeRest();
  std::vector<uint8_t> toc(toc_piece.first, toc_piece.first + toc_piece.second);
  std::vector<uint8_t> data_bytes(data_piece.first, data_piece.first + data_piece.second);

  std::optional<Package> package;
  if (from_file) {
    const fs::path toc_path = scratch.data.parent_path() / "pack.toc";
    for (const auto& [path, bytes] : {std::make_pair(toc_path, &toc),
                                      std::make_pair(scratch.data, &data_bytes)}) {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr || std::fwrite(bytes->data(), 1, bytes->size(), file) != bytes->size() ||
          std::fclose(file) != 0) {
        std::perror("fuzz_extract: writing the TOC or DATA file");
        std::abort();
      }
    }
    package = Package::Open(toc_path, scratch.data);
  } else {
    package = Package::FromMemory(std::move(toc), std::move(data_bytes));
  }
  if (!package) {
    std::fprintf(stderr, "fuzz_extract: cannot open the package\n");
    std::abort();
  }

  ExtractOptions options;
  options.directory = scratch.extract;
  options.base_name = base_name;
  options.jobs = jobs;
  options.messages = [](std::string_view) {};
  const ExtractResult result = Extract(*package, options);
  if (!result.ok() && result.error.message.empty()) {
    std::fprintf(stderr, "fuzz_extract: a failed extraction said nothing\n");
    std::abort();
  }
  CheckNothingOutside(scratch);
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.extract)) {
    fs::remove_all(entry.path());
  }
  return 0;
}
