// Builds a package of two resources made in memory and one file.
// Usage: build_package OUT.toc OUT.data FILE
#include <cstdio>
#include <string>

#include "morvale/morvale.h"

int main(int argc, char** argv) {
  if (argc != 4) return std::fputs("usage: build_package OUT.toc OUT.data FILE\n", stderr), 2;
  const std::string text = "made in memory\n";
  morvale::PackageBuilder builder;
  builder.Add("notes/hello.txt", {text.begin(), text.end()}, 0xA2, 1);
  builder.Add("empty.bin", {});
  builder.AddFile("copied/file.bin", argv[3]);
  const morvale::BuildResult result = builder.Write(argv[1], argv[2]);
  if (!result.ok()) return std::fputs(result.error.message.c_str(), stderr), 1;
  std::printf("wrote %zu resources\n", builder.size());
  return 0;
}
