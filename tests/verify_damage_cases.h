// Damaged test packages for the integrity check: two resources with one
// field of the TOC or DATA changed at a time, each with the messages the
// check prints for it, and the helpers that damage a TOC in place. Shared by
// the tests of the check itself and of its public interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"
#include "tests/package_builder.h"

namespace morvale {

// The check of the images `toc` and `data` (null: no DATA named) where they
// lie, each defect's message reported as -I prints it; true when the package
// is valid.
bool CheckImages(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                 const DataSource* data, bool check_signatures, unsigned jobs,
                 const KeySet& keys = BuiltinKeys(), const CancelToken* cancel = nullptr);

enum class Data { kPresent, kAbsent };
enum class Signatures { kChecked, kIgnored };

// The start of most of the check's messages.
extern const std::string kToc;
// The message of a TOC that ends before an area: its size, then what cannot be done.
std::string TooSmall(const char* size, const char* what);
extern const char kParseArrays[];

// Two resources of 5 and 32 bytes with paths of 5 and 9 bytes: a 548-byte
// TOC (HashTypeA at 44, ItemB at 76, records at 108 and 132, signature 1 at
// 160, Hash2 at 288, ZeroPadding1 at 320, NumofHashTypeD at 416, signature
// 2 at 420) and 0x30 bytes of DATA.
TestPackage TwoResources(bool sign = true);

void InsertBytes(std::vector<uint8_t>* bytes, uint64_t offset, size_t count, uint8_t value);
TocAreas AreasOf(const std::vector<uint8_t>& toc);
// Adds `count` HashTypeD entries (20 bytes of 0xAE, 12 zero bytes) in front
// of signature 2, without signing again.
void AddHashTypeD(std::vector<uint8_t>* toc, uint32_t count);
// Adds bytes after the last record that the array's size R covers.
void GrowItemArray(std::vector<uint8_t>* toc, uint32_t extra);
// Signs the second signature again, leaving the first as it stands.
void ResignSecond(std::vector<uint8_t>* toc);

struct DamageCase {
  const char* name;
  std::function<void(TestPackage*)> damage;  // applied to TwoResources()
  std::string messages;  // empty: the package still passes
  Data data = Data::kPresent;
  Signatures sigs = Signatures::kChecked;
};

std::vector<DamageCase> DamageCases();

}  // namespace morvale
