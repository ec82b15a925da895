// Writes a tree of resource files and its listing for the packaging benchmark:
//   make_resource_tree DIR NAME COUNT TOTAL_BYTES
// creates DIR/NAME/ with COUNT files of TOTAL_BYTES in all (sizes spread
// between 0 and twice the mean, a few of them empty, in 100 directories) and
// DIR/NAME.toc.data.csv naming them. Contents are pseudo-random, so nothing
// gains from compression; the same arguments always give the same tree.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvale/format/listing.h"

using namespace morvale;

namespace {

uint64_t g_state = 0x9E3779B97F4A7C15ull;

uint64_t Next() {  // xorshift64*
  g_state ^= g_state >> 12;
  g_state ^= g_state << 25;
  g_state ^= g_state >> 27;
  return g_state * 0x2545F4914F6CDD1Dull;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_resource_tree DIR NAME COUNT TOTAL_BYTES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string name = argv[2];
  const uint64_t count = std::strtoull(argv[3], nullptr, 10);
  const uint64_t total = std::strtoull(argv[4], nullptr, 10);
  if (count == 0) return 2;

  // Sizes around the mean, then adjusted so that they add up to `total`.
  std::vector<uint64_t> sizes(count);
  const uint64_t mean = total / count;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    sizes[i] = i % 97 == 0 ? 0 : Next() % (2 * mean + 1);
    sum += sizes[i];
  }
  for (uint64_t i = 0; sum != total; i = (i + 1) % count) {
    if (sizes[i] == 0 && i % 97 == 0) continue;
    if (sum < total) {
      const uint64_t add = std::min<uint64_t>(total - sum, mean / 4 + 1);
      sizes[i] += add;
      sum += add;
    } else {
      const uint64_t cut = std::min<uint64_t>({sum - total, mean / 4 + 1, sizes[i]});
      sizes[i] -= cut;
      sum -= cut;
    }
  }

  const std::string root = dir + "/" + name;
  mkdir(root.c_str(), 0755);
  std::string listing;
  std::vector<uint64_t> block(1 << 16);
  for (uint64_t i = 0; i < count; ++i) {
    const std::string sub = "group" + std::to_string(i % 100);
    const std::string relative = sub + "/resource" + std::to_string(i) + ".bin";
    mkdir((root + "/" + sub).c_str(), 0755);
    std::FILE* file = std::fopen((root + "/" + relative).c_str(), "wb");
    if (file == nullptr) {
      std::perror(relative.c_str());
      return 1;
    }
    for (uint64_t left = sizes[i]; left > 0;) {
      const uint64_t piece = std::min<uint64_t>(left, block.size() * 8);
      for (uint64_t w = 0; w < (piece + 7) / 8; ++w) block[w] = Next();
      std::fwrite(block.data(), 1, piece, file);
      left -= piece;
    }
    std::fclose(file);
    listing += FormatListingLine(i, static_cast<uint8_t>(i % 10), relative.c_str());
  }
  std::FILE* file = std::fopen((dir + "/" + name + ".toc.data.csv").c_str(), "wb");
  if (file == nullptr) return 1;
  std::fwrite(listing.data(), 1, listing.size(), file);
  std::fclose(file);
  uint64_t largest = 0;
  for (uint64_t s : sizes) largest = std::max(largest, s);
  std::printf("%llu\n", static_cast<unsigned long long>(largest));
  return 0;
}
