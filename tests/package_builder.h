// Builds packages for tests, independently of the program's packaging: the
// layout the game expects, with both signatures made with the test key pair
// in tests/data, so that tests can damage one field and check one outcome.
// Also writes resource trees with their listing, as packaging reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_crypto.h"  // SignWithTestKey

namespace morvale {

struct TestResource {
  std::string path;   // ResourcePath bytes
  std::string bytes;  // the resource's contents
  uint64_t class_object_type_node = 0;
  uint8_t flag = 0;
};

// A resource of `size` bytes whose pattern depends on its path, so that
// resources swapped or cut show; every byte value occurs (line ends and NUL
// among them) once the size reaches 256.
TestResource Resource(const std::string& path, size_t size, uint64_t node = 0x2b,
                      uint8_t flag = 1);

struct TestPackage {
  std::vector<uint8_t> toc;
  std::vector<uint8_t> data;
};

// Lays out `resources` by the placement rule with gap bytes, digests every
// chunk, and signs both signatures with the test key when `sign` is true
// (otherwise they hold 0xEC fill, as the program's packaging writes).
TestPackage BuildTestPackage(const std::vector<TestResource>& resources, bool sign = true);

// Recomputes both signatures of a well-formed TOC in place (after a test
// changed a field that they cover). Leaves it alone if it is too short.
void ResignToc(std::vector<uint8_t>* toc);

// The byte offset of the head of record `ordinal` (counted from 1) in a TOC
// laid out as BuildTestPackage does.
size_t RecordOffset(const std::vector<uint8_t>& toc, uint32_t ordinal);

// Writes each resource's bytes to root/name/<its path> (or to
// root/name/<file_paths[i]> where given), creating directories as needed,
// and the listing root/name.toc.data.csv of their lines followed by
// `extra_lines`. False when anything could not be written.
bool WriteTree(const std::string& root, const std::string& name,
               const std::vector<TestResource>& resources,
               const std::vector<std::string>& file_paths = {},
               const std::string& extra_lines = "");

// Bytes of a TOC field, little-endian, for tests that damage one.
void PutU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace morvale
