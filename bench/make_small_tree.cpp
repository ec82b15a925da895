// Writes a tree of many tiny resource files and its listing, for packaging
// at its per-file cost:
//   make_small_tree DIR NAME COUNT PER_DIRECTORY
// creates DIR/NAME/ with COUNT files of one byte each, PER_DIRECTORY of them
// in each directory, and DIR/NAME.toc.data.csv naming them directory by
// directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "morvale/format/listing.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_small_tree DIR NAME COUNT PER_DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string name = argv[2];
  const uint64_t count = std::strtoull(argv[3], nullptr, 10);
  const uint64_t per_directory = std::strtoull(argv[4], nullptr, 10);
  if (count == 0 || per_directory == 0) return 2;
  const std::string root = dir + "/" + name;
  mkdir(root.c_str(), 0755);
  std::string listing;
  std::string sub;
  for (uint64_t i = 0; i < count; ++i) {
    if (i % per_directory == 0) {
      sub = "d" + std::to_string(i / per_directory);
      mkdir((root + "/" + sub).c_str(), 0755);
    }
    const std::string relative = sub + "/" + std::to_string(i);
    const int fd = open((root + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char byte = static_cast<char>('a' + i % 26);
    if (fd < 0 || write(fd, &byte, 1) != 1) {
      std::perror(relative.c_str());
      return 1;
    }
    close(fd);
    listing += morvale::FormatListingLine(i, 0, relative);
  }
  std::FILE* file = std::fopen((dir + "/" + name + ".toc.data.csv").c_str(), "wb");
  if (file == nullptr) return 1;
  std::fwrite(listing.data(), 1, listing.size(), file);
  std::fclose(file);
  return 0;
}
