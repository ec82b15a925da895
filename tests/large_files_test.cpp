// Packages whose DATA file is 2 GiB or larger, up to the largest length an
// image can have (4 GiB - 1), and files of 4 GiB or more, which cannot be
// read whole. The DATA files are sparse: zeros except for two 16-byte
// resources, one at each end, so every chunk digest but those of the chunks
// holding them is the digest of a zero chunk. Run by scripts/test_large.sh
// (CTest label "large"); each case verifies a DATA file of several GiB read
// whole and extracts it by position.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "morvale/extract.h"
#include "morvale/format/bytes.h"
#include "morvale/format/package_layout.h"
#include "morvale/package.h"
#include "morvale/support/digest.h"
#include "morvale/support/files.h"
#include "tests/package_builder.h"
#include "tests/test_support.h"
#include "tests/verify_damage_cases.h"

namespace morvale {

namespace {

const char kFirstBytes[] = "first resource..";   // 16 bytes at offset 0
const char kLastBytes[] = "last resource...";    // 16 bytes just before the end

struct Record {
  std::string path;
  uint32_t size;
  uint32_t offset;
};

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A sparse DATA file of `length` bytes holding kFirstBytes at 0 and kLastBytes
// at `last_offset`, and the signed TOC that describes its three resources:
// the first, the zeros from 0xFF0000 up to `last_offset`, and the last.
std::vector<uint8_t> MakeLargePackage(const std::string& data_path, uint64_t length,
                                      uint32_t last_offset) {
  const int fd = open(data_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(0, ftruncate(fd, static_cast<off_t>(length)));
  EXPECT_EQ(16, pwrite(fd, kFirstBytes, 16, 0));
  EXPECT_EQ(16, pwrite(fd, kLastBytes, 16, last_offset));

  const std::vector<Record> records = {
      {"first.bin", 16, 0},
      {"zeros/big.bin", last_offset - kDataBlockSize, kDataBlockSize},
      {"last.bin", 16, last_offset},
  };
  std::vector<uint8_t> array;
  for (const Record& r : records) {
    uint8_t head[kItemResourceHeadSize];
    StoreItemResourceHead(head, r.size, r.offset, 0x2b, static_cast<uint16_t>(r.path.size()), 1);
    array.insert(array.end(), head, head + sizeof head);
    array.insert(array.end(), r.path.begin(), r.path.end());
  }

  const uint32_t chunks = static_cast<uint32_t>(ChunkCount(length));
  std::vector<uint8_t> toc(kMagic, kMagic + 4);
  AppendU32(&toc, kTocVersion);
  AppendU32(&toc, static_cast<uint32_t>(records.size()));
  AppendU32(&toc, last_offset + 16);  // sizeofResourceArrayInData
  toc.insert(toc.end(), 16, 0);
  AppendU32(&toc, chunks);
  AppendU32(&toc, static_cast<uint32_t>(array.size()));
  toc.insert(toc.end(), kOffsetMagic, kOffsetMagic + 4);

  // Chunks that hold a marker are read from the file; the rest are zeros.
  const std::vector<uint8_t> zeros(kDataChunkSize, 0);
  uint8_t zero_digest[kDigestSize];
  EXPECT_TRUE(SaltedSha1(BuiltinKeys(), zeros.data(), kDataChunkSize, zero_digest));
  std::vector<uint8_t> chunk(kDataChunkSize);
  for (uint32_t i = 0; i < chunks; ++i) {
    const uint64_t start = uint64_t{i} * kDataChunkSize;
    const uint32_t chunk_length = ChunkOf(length, chunks, i).length;
    const uint64_t end = start + chunk_length;
    uint8_t digest[kDigestSize];
    if (start < 16 || (start < last_offset + 16u && end > last_offset) ||
        chunk_length != kDataChunkSize) {
      EXPECT_EQ(static_cast<ssize_t>(chunk_length),
                pread(fd, chunk.data(), chunk_length, static_cast<off_t>(start)));
      EXPECT_TRUE(SaltedSha1(BuiltinKeys(), chunk.data(), chunk_length, digest));
    } else {
      std::memcpy(digest, zero_digest, kDigestSize);
    }
    toc.insert(toc.end(), digest, digest + kDigestSize);
    toc.insert(toc.end(), 12, 0);
  }
  close(fd);
  toc.insert(toc.end(), kHashEntrySize * chunks, 0);  // ItemB
  toc.insert(toc.end(), array.begin(), array.end());
  toc.insert(toc.end(), kSignatureSize, 0);
  toc.insert(toc.end(), kHash2Size + kZeroPadding1Size, 0);
  AppendU32(&toc, 0);  // NumofHashTypeD
  toc.insert(toc.end(), kSignatureSize, 0);
  ResignToc(&toc);
  return toc;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string ReadAt(const std::string& path, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  const ssize_t got = fd < 0 ? -1 : pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  if (fd >= 0) close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes;
}

struct LargeCase {
  const char* name;
  uint64_t length;       // DATA file length
  uint32_t last_offset;  // where the last 16-byte resource starts
};

class LargeDataTest : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeDataTest, VerifiesAndExtracts) {
  const LargeCase& c = GetParam();
  ScopedTempDir dir;
  const std::string data_path = dir.Join("big.data");
  const std::vector<uint8_t> toc = MakeLargePackage(data_path, c.length, c.last_offset);
  ASSERT_FALSE(HasFailure());

  MessageCapture capture;
  {
    // Read by position, on one thread and on several.
    DataSource source;
    ASSERT_TRUE(OpenDataSource(capture.reporter(), Wide(data_path), &source).ok()) << capture.text();
    ASSERT_EQ(c.length, source.size);
    for (const unsigned jobs : {1u, 8u}) {
      EXPECT_TRUE(CheckImages(capture.reporter(), toc.data(),
                                        static_cast<uint32_t>(toc.size()), &source, true, jobs));
      EXPECT_EQ("", capture.Take());
    }

    FileImage data;
    ASSERT_TRUE(ReadWholeFile(capture.reporter(), Wide(data_path), &data).ok()) << capture.text();
    ASSERT_EQ(c.length, data.length);

  }
  {
    // Extraction reads the DATA file by position, as the program does.
    ASSERT_TRUE(WriteBytes(dir.Join("big.toc"), toc));
    Error error;
    const std::optional<Package> package = Package::Open(dir.Join("big.toc"), data_path, &error);
    ASSERT_TRUE(package) << error.message;
    ASSERT_EQ(c.length, package->data_size());
    ExtractOptions options;
    options.directory = dir.Join("out/");
    options.jobs = 4;
    const ExtractResult extracted = Extract(*package, options);
    EXPECT_TRUE(extracted.ok()) << extracted.error.message;
    EXPECT_EQ("", Joined(extracted.messages));
  }
  unlink(data_path.c_str());

  EXPECT_EQ(std::string(kFirstBytes, 16), ReadBytes(dir.Join("out/big/first.bin")));
  EXPECT_EQ(std::string(kLastBytes, 16), ReadBytes(dir.Join("out/big/last.bin")));
  const std::string big = dir.Join("out/big/zeros/big.bin");
  EXPECT_EQ(uint64_t{c.last_offset} - kDataBlockSize, FileSize(big));
  EXPECT_EQ(std::string(16, '\0'), ReadAt(big, FileSize(big) - 16, 16));
  EXPECT_EQ("0x000000000000002b,0x01,first.bin\n"
            "0x000000000000002b,0x01,zeros/big.bin\n"
            "0x000000000000002b,0x01,last.bin\n",
            ReadBytes(dir.Join("out/big.toc.data.csv")));
}

// Lengths around the two limits: 2 GiB, where a signed 32-bit length or
// file position turns negative, and 4 GiB - 1, the largest image.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeDataTest,
    testing::Values(LargeCase{"TwoGiB", 0x80000000u, 0x80000000u - 16},
                    LargeCase{"TwoGiBPlus", 0x80000011u, 0x80000000u},
                    LargeCase{"FourGiBLessOne", 0xFFFFFFFFu, 0xFFFFFFE0u}),
    [](const testing::TestParamInfo<LargeCase>& param_info) { return param_info.param.name; });

// A file of 4 GiB or more would wrap a 32-bit image length; it is refused
// with its true size, and the image stays untouched.
TEST(LargeFileTest, FourGiBOrMoreIsRefusedWithItsSize) {
  ScopedTempDir dir;
  for (const uint64_t length : {uint64_t{0x100000000}, uint64_t{0x100000005}, uint64_t{0x500000000}}) {
    SCOPED_TRACE(length);
    const std::string path = dir.Join("huge.data");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(length)));
    close(fd);

    MessageCapture capture;
    FileImage image;
    EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(path), &image).ok());
    EXPECT_EQ(nullptr, image.bytes);
    EXPECT_EQ(0u, image.length);
    char size_text[32];
    std::snprintf(size_text, sizeof size_text, "0x%llx", static_cast<unsigned long long>(length));
    EXPECT_EQ("ReadWholeFile error file is 4 GiB or larger (size " + std::string(size_text) +
                  ") and cannot be read whole (file \"" + path + "\").\n",
              capture.text());
  }
}

}  // namespace

}  // namespace morvale
