// Fuzzes ExtractResourcePackage into a scratch directory. Input: one byte
// choosing the TOC base name (bits 0-1), the number of threads, 1 to 4 (bits
// 2-3) and whether the DATA is read from memory or from a file (bit 4); the
// TOC length as a little-endian u32 (cut to what is left), the TOC bytes, and
// the rest as the DATA, each a read-only copy against a guard page (or the
// file's bytes). The extract path lies three levels down in a private
// directory; after each input nothing may exist there but that path and what
// is below it (anything else means a resource left the extract path, and the
// target aborts), and the extract path is emptied for the next input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "morvale/ops/extract.h"
#include "morvale/support/files.h"
#include "morvale/support/system_text.h"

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
  static const wchar_t* const kBaseNames[] = {L"pack", L"", L".", L"x.y"};
  const Scratch& scratch = GetScratch();

  InputReader input{data, size};
  const uint8_t choices = input.TakeByte();
  const wchar_t* base_name = kBaseNames[choices % 4];
  const unsigned jobs = 1 + (choices >> 2) % 4;
  const bool from_file = (choices & 0x10) != 0;
  const auto toc_piece = input.Take(input.TakeU32());
  const auto data_piece = input.TakeRest();
  const GuardedBytes toc(toc_piece.first, toc_piece.second, GuardedBytes::Access::kReadOnly);
  const GuardedBytes data_image(data_piece.first, data_piece.second,
                                GuardedBytes::Access::kReadOnly);

  DataSource source =
      MemorySource(data_image.data(), static_cast<uint32_t>(data_image.size()));
  if (from_file) {
    std::FILE* file = std::fopen(scratch.data.c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(data_image.data(), 1, data_image.size(), file) != data_image.size() ||
        std::fclose(file) != 0) {
      std::perror("fuzz_extract: writing the DATA file");
      std::abort();
    }
    MessageLog quiet;
    const std::string data_path = scratch.data.string();
    if (!OpenDataSource(quiet.reporter(), WideString(data_path.begin(), data_path.end()),
                        &source)) {
      std::fprintf(stderr, "fuzz_extract: cannot open the DATA file\n");
      std::abort();
    }
  }

  const std::string extract = scratch.extract.string() + "/";
  const WideString extract_path(extract.begin(), extract.end());
  {
    MessageLog quiet;
    const bool ok = ExtractResourcePackage(quiet.reporter(), toc.data(),
                                           static_cast<uint32_t>(toc.size()), &source,
                                           extract_path.c_str(), base_name, jobs);
    if (!ok && quiet.text().empty()) {
      std::fprintf(stderr, "fuzz_extract: a failed extraction printed nothing\n");
      std::abort();
    }
  }
  CheckNothingOutside(scratch);
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.extract)) {
    fs::remove_all(entry.path());
  }
  return 0;
}
