// Writes a package for the extraction benchmark, and the same resources as a
// plain tree for the baseline: DIR/pack.toc, DIR/pack.data and DIR/tree/pack/.
// Resources are grouped by directory, as in the game's packages; sizes run
// from a few bytes to a few MiB. The digests and signatures are left as fill,
// since extraction does not look at them.
// Usage: make_extract_package DIR [COUNT [TOP SUB [one]]]: COUNT resources
// (20,000) in TOP directories (60) of SUB subdirectories (5) each; with
// "one", every record has one name, as a package whose records all replace
// each other's file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "morvale/format/bytes.h"
#include "morvale/format/package_layout.h"

using namespace morvale;

namespace {

constexpr int kTopDirectories = 60;
constexpr int kSubdirectories = 5;  // per top directory: 360 directories in all by default

bool WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t b[4];
  StoreU32Le(b, value);
  out->insert(out->end(), b, b + 4);
}

// Log-uniform in [low, high]: as many tiny files as large ones per octave.
uint32_t LogUniform(std::mt19937_64* random, double low, double high) {
  std::uniform_real_distribution<double> exponent(std::log(low), std::log(high));
  return static_cast<uint32_t>(std::exp(exponent(*random)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_extract_package DIR [COUNT]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint32_t count = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                  : 20000;
  const int top_directories = argc > 4 ? std::atoi(argv[3]) : kTopDirectories;
  const int subdirectories = argc > 4 ? std::atoi(argv[4]) : kSubdirectories;
  const bool one_name = argc > 5 && std::string(argv[5]) == "one";
  if (top_directories < 1 || subdirectories < 1) {
    std::fprintf(stderr, "usage: make_extract_package DIR [COUNT [TOP SUB [one]]]\n");
    return 2;
  }
  std::mt19937_64 random(0x6d6f7276616c65ull);

  std::vector<uint8_t> data;
  std::vector<uint8_t> records;
  uint32_t position = 0;
  const std::string tree = dir + "/tree/pack/";
  for (uint32_t i = 0; i < count; ++i) {
    const int directory =
        static_cast<int>(uint64_t{i} * top_directories * subdirectories / count);
    const std::string folder = "d" + std::to_string(directory / subdirectories) + "/s" +
                               std::to_string(directory % subdirectories) + "/";
    const std::string path = one_name ? "one/r.bin" : folder + "r" + std::to_string(i) + ".bin";
    // One resource in a hundred is large (256 KiB to 4 MiB), the rest small.
    const uint32_t size = random() % 100 == 0 ? LogUniform(&random, 256 << 10, 4 << 20)
                                              : LogUniform(&random, 4, 64 << 10);

    const uint32_t offset = PlacedOffset(position, size);
    while (data.size() < offset) data.push_back(GapByte(data.size()));
    const uint64_t seed = random();
    for (uint32_t k = 0; k < size; ++k) data.push_back(static_cast<uint8_t>((seed >> (k % 57)) + k));
    position = static_cast<uint32_t>(AlignUp(offset + size));
    while (data.size() < position) data.push_back(GapByte(data.size()));

    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, size, offset, i, static_cast<uint16_t>(path.size()), 1);
    records.insert(records.end(), head, head + sizeof head);
    records.insert(records.end(), path.begin(), path.end());

    std::filesystem::create_directories(std::filesystem::path(tree + path).parent_path());
    if (!WriteFile(tree + path, data.data() + offset, size)) {
      std::fprintf(stderr, "cannot write %s%s\n", tree.c_str(), path.c_str());
      return 1;
    }
  }

  const uint32_t chunks = static_cast<uint32_t>(ChunkCount(data.size()));
  std::vector<uint8_t> toc(kMagic, kMagic + 4);
  AppendU32(&toc, kTocVersion);
  AppendU32(&toc, count);
  AppendU32(&toc, static_cast<uint32_t>(data.size()));
  toc.insert(toc.end(), 16, 0);
  AppendU32(&toc, chunks);
  AppendU32(&toc, static_cast<uint32_t>(records.size()));
  toc.insert(toc.end(), kOffsetMagic, kOffsetMagic + 4);
  toc.insert(toc.end(), 2 * kHashEntrySize * chunks, 0);  // HashTypeA, ItemB
  toc.insert(toc.end(), records.begin(), records.end());
  toc.insert(toc.end(), kSignatureSize + kHash2Size + kZeroPadding1Size, 0);
  AppendU32(&toc, 0);  // NumofHashTypeD
  toc.insert(toc.end(), kSignatureSize, 0xEC);

  if (!WriteFile(dir + "/pack.toc", toc.data(), toc.size()) ||
      !WriteFile(dir + "/pack.data", data.data(), data.size())) {
    std::fprintf(stderr, "cannot write the package in %s\n", dir.c_str());
    return 1;
  }
  std::printf("%u resources, %.1f MiB of DATA, TOC %zu bytes\n", count,
              static_cast<double>(data.size()) / (1 << 20), toc.size());
  return 0;
}
