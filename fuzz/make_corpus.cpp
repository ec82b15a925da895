// Writes the seed corpora under fuzz/corpus/<target>/: small signed and
// unsigned packages built by the tests' own package builder, listings,
// resource paths, argument vectors and the key files of tests/data.
// Usage: fuzz_make_corpus DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/package_builder.h"

using namespace morvale;

namespace fs = std::filesystem;

namespace {

void WriteSeed(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), bytes.size());
}

std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                     static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Switch byte, TOC length, TOC, DATA: the input layout of fuzz_verify and
// fuzz_extract (whose switch byte also picks threads and a DATA file).
std::string PackageInput(uint8_t switches, const TestPackage& package) {
  std::string input(1, static_cast<char>(switches));
  input += U32(static_cast<uint32_t>(package.toc.size()));
  input.append(package.toc.begin(), package.toc.end());
  input.append(package.data.begin(), package.data.end());
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];

  const std::vector<std::pair<std::string, std::vector<TestResource>>> packages = {
      {"empty", {}},
      {"two", {{"a.txt", "hello", 0x2b, 3}, {"dir/b.bin", std::string(32, 'b'), 7, 0}}},
      {"paths",
       {{"../../x.dat", "x", 1, 1},
        {"a/../b", "bb", 2, 2},
        {"a?b.dds", "q", 3, 9},
        {"./", "", 4, 4},
        {"a/..", "z", 5, 5},
        {std::string("cut\0here", 8), "n", 6, 6}}},
      {"meeting",
       {{"x/a?b", "1"}, {"x/a*b", "22"}, {"f", "3"}, {"f/x", "4"}, {"g/y", "5"}, {"g", "6"},
        {"Case/A", "7"}, {"case/a.", "8"}, {"lf\nname", "9"}, {"cr\rname", "10"}}},
  };
  for (const auto& [name, resources] : packages) {
    const TestPackage signed_package = BuildTestPackage(resources, true);
    const TestPackage unsigned_package = BuildTestPackage(resources, false);
    WriteSeed(root / "fuzz_verify", name + "-signed", PackageInput(3, signed_package));
    WriteSeed(root / "fuzz_verify", name + "-nosig", PackageInput(1, unsigned_package));
    WriteSeed(root / "fuzz_verify", name + "-nodata", PackageInput(2, signed_package));
    WriteSeed(root / "fuzz_extract", name, PackageInput(0, unsigned_package));
    // Four threads; and four threads reading the DATA from a file.
    WriteSeed(root / "fuzz_extract", name + "-threads", PackageInput(0x0C, unsigned_package));
    WriteSeed(root / "fuzz_extract", name + "-file", PackageInput(0x1C, unsigned_package));
  }
  // Several threads (bits 2 to 4 of the switches) over a DATA of a few chunks.
  const TestPackage chunks = BuildTestPackage(
      {{"a", std::string(0x50000 - 7, 'a'), 1, 1}, {"b", std::string(9, 'b'), 2, 2}},
      false);
  WriteSeed(root / "fuzz_verify", "chunks-4-threads", PackageInput(1 | (3 << 2), chunks));
  WriteSeed(root / "fuzz_verify", "two-8-threads",
            PackageInput(1 | (7 << 2), BuildTestPackage(packages[1].second, false)));

  const std::vector<std::string> listings = {
      "",
      "0x000000000000002b,0x03,a.txt\n0x0000000000000007,0x00,dir/b.bin\n",
      "0x1,0x2,a,b\r\n0x1,0x2, a \n\n0x1,0x2,\n",
      " 0x1,0x2,a\n0x1,0X2,a\nzz,yy,\n0xAbC,0x09,p\n0x-1,0x1ff,q\rlast",
      "0x1,0x2,x\n\r0x3,0x4,y",
  };
  // Fed whole, then in pieces of 1, 0, 3 and 7 bytes before the rest.
  for (size_t i = 0; i < listings.size(); ++i) {
    WriteSeed(root / "fuzz_listing", "listing-" + std::to_string(i), '\0' + listings[i]);
    WriteSeed(root / "fuzz_listing", "listing-" + std::to_string(i) + "-pieces",
              std::string("\4\1\0\3\7", 5) + listings[i]);
  }

  const std::vector<std::string> paths = {
      "../a/b", "a/../b", "./x",      "a/./b", ".\\x",   "a\\..\\b",
      "../../x", "a/b/../../c", "x/..\\y", "./a/./b/./", "/../x", "a//./b",
      "..",      "a/..",   "...x/",    ".../x", "",
  };
  for (size_t i = 0; i < paths.size(); ++i) {
    WriteSeed(root / "fuzz_dot_segments", "path-" + std::to_string(i), paths[i]);
  }

  // Patterns, each a name too, separated by NUL bytes.
  const std::vector<std::vector<std::string>> selections = {
      {"ui/**.dds", "ui/icon.DDS", "*.dds", "ui\\?con.dds"},
      {"a*b*c", "aXbYc", "a/b/c", "**/c", "a?b?c"},
      {"\xC3\xA9?", "\xC3\xA9x", "??", "\xE9\xE8", "?", "\xC3*"},
      {std::string(34 * 2, '?'), "?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?",
       std::string(66, 'x')},
      {"levels/**", "LEVELS\\one/map.cfg", "**", "", "*"},
  };
  for (size_t i = 0; i < selections.size(); ++i) {
    std::string input;
    for (size_t k = 0; k < selections[i].size(); ++k) {
      if (k > 0) input.push_back('\0');
      input += selections[i][k];
    }
    WriteSeed(root / "fuzz_name_pattern", "patterns-" + std::to_string(i), input);
  }

  // Arguments separated by NUL bytes.
  const std::vector<std::string> command_lines = {
      std::string("-I\0-E=out/\0-T=pack.toc\0-D=pack.data", 35),
      std::string("-P=out/pack.toc.data.csv", 24),
      std::string("--ver\0-x", 8),
      std::string("-IES\0-I=yes\0-T=\0--toc", 21),
      std::string("-E=out\0-P=x\0/?", 14),
      std::string("--ignore-encryption-signature\0--integrity\0--toc=a", 49),
      std::string("-P=x.toc.data.csv\0-K=keys.txt\0--sign=key.pem", 44),
      std::string("--diff=b.toc\0--diff-d=b.data\0-T=a\0-D=a\0-O=*\0--json", 50),
      std::string("-L\0--digest\0--di\0-T=a.toc\0-D=a.data\0--js", 40),
      std::string("-U=m.toc.data.csv\0-R=a/**\0--rem=b\0-T=p.toc\0-D=p.data\0-S=k.pem", 61),
  };
  for (size_t i = 0; i < command_lines.size(); ++i) {
    WriteSeed(root / "fuzz_command_line", "args-" + std::to_string(i), command_lines[i]);
  }

  const std::string data_dir = MORVALE_TEST_DATA_DIR;
  for (const char* name : {"other-keys.txt", "test-signing-key.pem", "other-signing-key.pem",
                           "ec-key.pem", "rsa-exponent-3-key.pem"}) {
    std::ifstream in(data_dir + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteSeed(root / "fuzz_key_files", name, bytes);
  }
  return 0;
}
