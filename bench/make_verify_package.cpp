// Writes a well-formed, signed package with a DATA file of a given size for
// the integrity-check benchmark: resources of assorted sizes placed by the
// placement rule, gap bytes, chunk digests, both signatures made with a PEM
// private key.
// Usage: make_verify_package TOC DATA KEY.pem [DATA_BYTES (default 1 GiB)]
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/digest.h"

using namespace morvale;

namespace {

bool Fail(const char* what) {
  std::fprintf(stderr, "make_verify_package: %s\n", what);
  return false;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Fail("cannot create an output file");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return (std::fclose(file) == 0 && ok) || Fail("cannot write an output file");
}

// The key's signature over `size` bytes, least significant byte first.
bool Sign(EVP_PKEY* key, const uint8_t* data, size_t size, uint8_t* out) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                              EVP_MD_CTX_free);
  uint8_t signature[512];
  size_t length = sizeof signature;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), signature, &length, data, size) != 1 ||
      length != kSignatureSize) {
    return Fail("signing failed");
  }
  for (size_t i = 0; i < kSignatureSize; ++i) out[i] = signature[kSignatureSize - 1 - i];
  return true;
}

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[4];
  StoreU32Le(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

bool Run(const char* toc_path, const char* data_path, const char* key_path,
         uint64_t data_bytes) {
  if (data_bytes == 0 || data_bytes > 0xFFFF0000ull || data_bytes % kDataAlignment != 0) {
    return Fail("DATA_BYTES must be a positive multiple of 16 below 4 GiB");
  }
  std::FILE* key_file = std::fopen(key_path, "rb");
  if (key_file == nullptr) return Fail("cannot open the key");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(key_file, nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::fclose(key_file);
  if (!key) return Fail("cannot read the key");

  const uint32_t total = static_cast<uint32_t>(data_bytes);
  std::vector<uint8_t> data(total);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    StoreU64Le(&data[i], state);
  }

  // Resources of 1 byte to 1 MiB until 2 MiB short of the end, then one
  // that ends exactly there.
  std::vector<uint8_t> records;
  uint32_t count = 0;
  uint32_t position = 0;
  uint32_t next_size = 1;
  while (position < total) {
    const bool last = total - position <= (2u << 20);
    const uint32_t size = last ? total - position : next_size;
    const uint32_t offset = PlacedOffset(position, size);
    if (last && offset != position) return Fail("the last resource moved");
    for (uint32_t x = position; x < offset; ++x) data[x] = GapByte(x);
    if (offset > total || size > total - offset) return Fail("a resource overshoots the end");
    const uint32_t end = offset + size;
    position = static_cast<uint32_t>(AlignUp(end));
    for (uint32_t x = end; x < position; ++x) data[x] = GapByte(x);

    const std::string path = "bench/resource" + std::to_string(count) + ".bin";
    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, size, offset, count, static_cast<uint16_t>(path.size()),
                          static_cast<uint8_t>(count % 10));
    records.insert(records.end(), head, head + sizeof head);
    records.insert(records.end(), path.begin(), path.end());
    ++count;
    next_size = (next_size * 2654435761u) % (1u << 20) + 1;
  }
  if (position != total) return Fail("the resources do not fill the DATA file");

  const uint32_t chunks = static_cast<uint32_t>(ChunkCount(total));
  std::vector<uint8_t> toc;
  toc.insert(toc.end(), kMagic, kMagic + 4);
  AppendU32(&toc, kTocVersion);
  AppendU32(&toc, count);
  AppendU32(&toc, total);
  toc.insert(toc.end(), 16, 0);
  AppendU32(&toc, chunks);
  AppendU32(&toc, static_cast<uint32_t>(records.size()));
  toc.insert(toc.end(), kOffsetMagic, kOffsetMagic + 4);
  for (uint32_t i = 0; i < chunks; ++i) {
    const uint32_t length = ChunkOf(total, chunks, i).length;
    uint8_t digest[kDigestSize];
    if (!SaltedSha1(BuiltinKeys(), &data[uint64_t{i} * kDataChunkSize], length, digest)) {
      return Fail("digest failed");
    }
    toc.insert(toc.end(), digest, digest + kDigestSize);
    toc.insert(toc.end(), kHashEntrySize - kDigestSize, 0);
  }
  toc.insert(toc.end(), kHashEntrySize * chunks, 0);
  toc.insert(toc.end(), records.begin(), records.end());
  const TocAreas areas = ComputeTocAreas(chunks, static_cast<uint32_t>(records.size()), 0);
  toc.resize(areas.end, 0);
  if (!Sign(key.get(), toc.data(), areas.encryption_signature1,
            &toc[areas.encryption_signature1]) ||
      !Sign(key.get(), toc.data(), areas.encryption_signature2,
            &toc[areas.encryption_signature2])) {
    return false;
  }
  return WriteFile(toc_path, toc) && WriteFile(data_path, data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_verify_package TOC DATA KEY.pem [DATA_BYTES]\n");
    return 2;
  }
  const uint64_t data_bytes = argc == 5 ? std::strtoull(argv[4], nullptr, 0) : 1ull << 30;
  return Run(argv[1], argv[2], argv[3], data_bytes) ? 0 : 1;
}
