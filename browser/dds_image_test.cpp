// DDS textures: the header's facts, the uncompressed formats by their masks,
// BC1 to BC5 block by block, BC7 in each of its eight modes against the
// pixels an independent decoder gives, the pixels of blocks at the edges
// of a picture that is not a multiple of 4, and headers and data that lie.
#include "dds_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_decoding.h"

namespace morvale::browser {

namespace {

// Writes the lowest byte first, at an offset from the start of the vector. The vector must already
// hold `at` + 4 bytes, as nothing here makes it grow.
void PutU32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A null four_cc leaves that field zero. Otherwise it must point to at least four bytes, because
// Dds copies exactly four.
struct PixelFormat {
  uint32_t flags = 0;
  const char* four_cc = nullptr;
  uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
};

// A DDS file: the 128-byte header, a DX10 extension when `dxgi` is set
// (FourCC "DX10"), then `data`.
std::vector<uint8_t> Dds(uint32_t width, uint32_t height, PixelFormat format,
                         const std::vector<uint8_t>& data, uint32_t dxgi = 0, uint32_t mips = 0) {
  // Offsets here count from the start of the file, so each is 4 more than the one ReadLayout uses:
  // the width is at 16 here and at header + 12 there.
  std::vector<uint8_t> file(128, 0);
  std::memcpy(file.data(), "DDS ", 4);
  PutU32(&file, 4, 124);
  // The mip flag is set only with a count, because ReadLayout ignores the count without it. A call
  // that leaves `mips` at 0 therefore tests the default of one level.
  PutU32(&file, 8, 0x1007 | (mips != 0 ? 0x20000 : 0));
  PutU32(&file, 12, height);
  PutU32(&file, 16, width);
  PutU32(&file, 28, mips);
  PutU32(&file, 76, 32);
  // A DXGI number overrides the flags and FourCC passed in, so such calls can give an empty
  // format.
  if (dxgi != 0) {
    format.flags = 0x4;
    format.four_cc = "DX10";
  }
  PutU32(&file, 80, format.flags);
  // Four characters without the terminator, as the field has no room for it.
  if (format.four_cc != nullptr) std::memcpy(file.data() + 84, format.four_cc, 4);
  PutU32(&file, 88, format.bits);
  PutU32(&file, 92, format.r);
  PutU32(&file, 96, format.g);
  PutU32(&file, 100, format.b);
  PutU32(&file, 104, format.a);
  PutU32(&file, 108, 0x1000);
  if (dxgi != 0) {
    std::vector<uint8_t> dx10(20, 0);
    PutU32(&dx10, 0, dxgi);
    PutU32(&dx10, 4, 3);
    // The array size. The misc flags at 8 stay 0, so the texture is not a cubemap.
    PutU32(&dx10, 12, 1);
    file.insert(file.end(), dx10.begin(), dx10.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Two digits make a byte. An odd digit at the end is dropped, and a pair that does not begin with
// a hex digit makes std::stoul throw.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// For files that are expected to decode. A failure is recorded with the decoder's message and an
// empty picture is returned, since the ASSERT macros cannot be used in a function that returns a
// value.
DdsPicture Decode(const std::vector<uint8_t>& file) {
  std::string error;
  std::optional<DdsPicture> picture = DecodeDds(file.data(), file.size(), &error);
  EXPECT_TRUE(picture) << error;
  return picture.value_or(DdsPicture{});
}

// The four bytes R, G, B, A of one pixel. In a picture 5 wide, pixel (3, 2) starts at (2 * 5 + 3)
// * 4 = 52. The coordinates must lie inside the picture.
std::vector<uint8_t> Pixel(const DdsPicture& picture, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * picture.width + x) * 4;
  return std::vector<uint8_t>(picture.rgba.begin() + at, picture.rgba.begin() + at + 4);
}

using Rgba = std::vector<uint8_t>;

TEST(DdsImage, TheHeadersFacts) {
  std::string error;
  // There is no pixel data after this header, which shows that the facts do not depend on it.
  std::vector<uint8_t> file = Dds(256, 128, {0x4, "DXT5"}, {}, 0, 9);
  std::optional<DdsFacts> facts = ReadDdsFacts(file.data(), file.size(), &error);
  ASSERT_TRUE(facts) << error;
  EXPECT_EQ(facts->format, "BC3 (DXT5)");
  EXPECT_EQ(facts->width, 256u);
  EXPECT_EQ(facts->height, 128u);
  EXPECT_EQ(facts->mip_levels, 9u);
  EXPECT_TRUE(facts->can_show);

  file = Dds(64, 64, {}, {}, 98);
  facts = ReadDdsFacts(file.data(), file.size(), &error);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->format, "DXGI 98 (BC7_UNORM)");
  // No count was given, so the flag is unset and the level count falls back to 1.
  EXPECT_EQ(facts->mip_levels, 1u);

  // The ways a sound header can still name a format that is not decoded: a DXGI number known by
  // name, an unknown one, a FourCC that is text, one that is a number, and a bit count without
  // whole bytes.
  const struct {
    PixelFormat format;
    uint32_t dxgi;
    const char* name;
    const char* why;
  } kCannotShow[] = {
      {{}, 95, "DXGI 95 (BC6H_UF16)", "Textures of the format DXGI 95 (BC6H_UF16) are not shown."},
      {{}, 200, "DXGI 200", "Textures of the format DXGI 200 are not shown."},
      {{0x4, "RXGB"}, 0, "FourCC 'RXGB'", "Textures of the format FourCC 'RXGB' are not shown."},
      {{0x4, "q\0\0\0"}, 0, "D3DFMT 113", "Textures of the format D3DFMT 113 are not shown."},
      {{0x40, nullptr, 12, 0xF00, 0xF0, 0xF}, 0, "12 bits per pixel",
       "Textures of the format 12 bits per pixel are not shown."},
  };
  // For each case reading the facts succeeds while decoding fails, and both must give the same
  // reason.
  for (const auto& c : kCannotShow) {
    file = Dds(4, 4, c.format, std::vector<uint8_t>(64, 0), c.dxgi);
    facts = ReadDdsFacts(file.data(), file.size(), &error);
    ASSERT_TRUE(facts) << c.name;
    EXPECT_EQ(facts->format, c.name);
    EXPECT_FALSE(facts->can_show);
    EXPECT_EQ(facts->cannot_show, c.why);
    EXPECT_FALSE(DecodeDds(file.data(), file.size(), &error));
    EXPECT_EQ(error, c.why);
  }
  // 40000 x 40000 is 1,600,000,000 pixels, above the limit of 67,108,864. The limit is applied
  // while the header is read, so no data is needed to see it.
  file = Dds(40000, 40000, {0x4, "DXT1"}, {});
  facts = ReadDdsFacts(file.data(), file.size(), &error);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->cannot_show, "The texture is too large to show: 40000 x 40000 pixels.");
}

TEST(DdsImage, RefusesWhatIsNoDdsOrEndsEarly) {
  std::string error;
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(ReadDdsFacts(png.data(), png.size(), &error));
  EXPECT_EQ(error, "The resource is not a DDS texture: it does not begin with \"DDS \".");
  std::vector<uint8_t> file = Dds(4, 4, {0x4, "DXT1"}, {});
  // The vector holds 128 bytes, but the reader must go by the size it is told.
  EXPECT_FALSE(ReadDdsFacts(file.data(), 100, &error));
  EXPECT_EQ(error, "The DDS header is cut short: the resource has 100 bytes, the header needs 128.");
  PutU32(&file, 4, 128);
  EXPECT_FALSE(ReadDdsFacts(file.data(), file.size(), &error));
  EXPECT_EQ(error, "The DDS header is damaged: its size field says 128 bytes, not 124.");
  // Put right again, because the header's size is checked before the pixel format's and would hide
  // the next error.
  PutU32(&file, 4, 124);
  PutU32(&file, 76, 0);
  EXPECT_FALSE(ReadDdsFacts(file.data(), file.size(), &error));
  EXPECT_EQ(error, "The DDS header is damaged: its pixel format's size field says 0 bytes, not 32.");
  file = Dds(4, 4, {}, {}, 98);
  // The whole file is 148 bytes. With 140, only 12 of the extension's 20 bytes are there.
  EXPECT_FALSE(ReadDdsFacts(file.data(), 140, &error));
  EXPECT_EQ(error, "The DDS header is cut short: its DX10 extension is missing.");
  // A BC1 texture of 8 x 8 pixels needs four blocks of 8 bytes.
  file = Dds(8, 8, {0x4, "DXT1"}, std::vector<uint8_t>(31, 0));
  // One byte short of 2 x 2 blocks of 8 bytes.
  EXPECT_FALSE(DecodeDds(file.data(), file.size(), &error));
  EXPECT_EQ(error, "The DDS texture ends early: its first level needs 32 bytes, and 31 follow the header.");
  // The missing byte makes the data exactly long enough, which must be accepted.
  file.push_back(0);
  EXPECT_TRUE(DecodeDds(file.data(), file.size(), &error)) << error;
}

TEST(DdsImage, UncompressedFormatsByTheirMasks) {
  // A8R8G8B8: bytes B, G, R, A.
  DdsPicture picture = Decode(Dds(2, 1, {0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                  {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x7F}));
  // The bytes make the pixel 0x40302010, so the red mask 0xFF0000 picks 0x30 and the blue mask
  // 0xFF picks 0x10.
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{0x30, 0x20, 0x10, 0x40}));
  EXPECT_EQ(Pixel(picture, 1, 0), (Rgba{0x80, 0x00, 0xFF, 0x7F}));
  // X8R8G8B8 without alpha is opaque; its name says so.
  std::vector<uint8_t> file =
      Dds(1, 1, {0x40, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 4});
  std::string error;
  EXPECT_EQ(ReadDdsFacts(file.data(), file.size(), &error)->format, "X8R8G8B8");
  // The fourth byte, 4, lies under no mask and must not show up as alpha.
  EXPECT_EQ(Pixel(Decode(file), 0, 0), (Rgba{3, 2, 1, 255}));
  // R5G6B5: 5 and 6 bits widened to 8.
  picture = Decode(Dds(2, 1, {0x40, nullptr, 16, 0xF800, 0x7E0, 0x1F, 0}, {0x00, 0xF8, 0xFF, 0x07}));
  // The bytes 00 F8 make 0xF800, red 31 of 31, which must become 255 and not 248 as a plain shift
  // would give.
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{255, 0, 0, 255}));
  // The bytes FF 07 make 0x07FF: green 63 of 63 and blue 31 of 31.
  EXPECT_EQ(Pixel(picture, 1, 0), (Rgba{0, 255, 255, 255}));
  // 24-bit R8G8B8, L8 (grey), A8L8, and the DXGI B8G8R8A8.
  picture = Decode(Dds(1, 1, {0x40, nullptr, 24, 0xFF0000, 0xFF00, 0xFF, 0}, {7, 8, 9}));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{9, 8, 7, 255}));
  picture = Decode(Dds(1, 1, {0x20000, nullptr, 8, 0xFF}, {0x5A}));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{0x5A, 0x5A, 0x5A, 255}));
  // Luminance with alpha pixels. The bytes make 0x2211, so the grey level is the low byte and
  // alpha the high one.
  picture = Decode(Dds(1, 1, {0x20001, nullptr, 16, 0xFF, 0, 0, 0xFF00}, {0x11, 0x22}));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{0x11, 0x11, 0x11, 0x22}));
  // The masks come from the table of DXGI formats here, as the header's own mask fields are all 0.
  picture = Decode(Dds(1, 1, {}, {1, 2, 3, 4}, 87));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{3, 2, 1, 4}));
}

// The order of a BC1 block's two colours chooses its mode: first greater than second gives four
// opaque colours, otherwise three and transparency. The index byte 0xE4 is 11 10 01 00 in binary,
// read from the low end, so the first row shows all four entries.
TEST(DdsImage, Bc1FourAndThreeColoursAndTheEdgesOfAPicture) {
  // Red (0xF800) and blue (0x001F); pixels 0 to 3 take indices 0 to 3.
  const std::vector<uint8_t> four = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  DdsPicture picture = Decode(Dds(4, 4, {0x4, "DXT1"}, four));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(picture, 1, 0), (Rgba{0, 0, 255, 255}));
  // Two thirds of the first colour and one third of the second: 2 * 255 / 3 = 170 and 255 / 3 =
  // 85.
  EXPECT_EQ(Pixel(picture, 2, 0), (Rgba{170, 0, 85, 255}));
  EXPECT_EQ(Pixel(picture, 3, 0), (Rgba{85, 0, 170, 255}));
  // The index bytes of the other rows are 0, so they show the first colour.
  EXPECT_EQ(Pixel(picture, 0, 1), (Rgba{255, 0, 0, 255}));
  // The colours the other way round: the half-way colour and transparency.
  const std::vector<uint8_t> three = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
  picture = Decode(Dds(4, 4, {0x4, "DXT1"}, three));
  // Half of 255 is 127.5, which is rounded up to 128.
  EXPECT_EQ(Pixel(picture, 2, 0), (Rgba{128, 0, 128, 255}));
  EXPECT_EQ(Pixel(picture, 3, 0), (Rgba{0, 0, 0, 0}));
  // 5 x 3 pixels: two blocks across, the second one's first column used.
  std::vector<uint8_t> blocks = four;
  // Both colours are the same green and the indices are 0, so any pixel taken from this block is
  // easy to recognise.
  blocks.insert(blocks.end(), {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0});  // green
  picture = Decode(Dds(5, 3, {0x4, "DXT1"}, blocks));
  // The picture keeps its own 15 pixels, not the 8 x 4 that the two blocks cover.
  ASSERT_EQ(picture.rgba.size(), 5u * 3 * 4);
  EXPECT_EQ(Pixel(picture, 3, 0), (Rgba{85, 0, 170, 255}));
  // The last row used of the first block. Its fourth row lies below the picture.
  EXPECT_EQ(Pixel(picture, 3, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(picture, 4, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(picture, 4, 2), (Rgba{0, 255, 0, 255}));
}

TEST(DdsImage, Bc2AndBc3Alpha) {
  // BC2 stores 4 bits of alpha per pixel, low half of the byte first: 0x10 gives pixels 0 and 1
  // the values 0 and 1, and 0xF0 gives pixels 2 and 3 the values 0 and 15.
  std::vector<uint8_t> block = {0x10, 0xF0, 0, 0, 0, 0, 0, 0};
  block.insert(block.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});  // white
  DdsPicture picture = Decode(Dds(4, 4, {0x4, "DXT3"}, block));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{255, 255, 255, 0}));
  // 4 bits widen to 8 by a factor of 17, so 1 becomes 17 and 15 becomes 255.
  EXPECT_EQ(Pixel(picture, 1, 0), (Rgba{255, 255, 255, 17}));
  EXPECT_EQ(Pixel(picture, 3, 0), (Rgba{255, 255, 255, 255}));
  // Alpha 255 and 0 with 3-bit indices 0, 1, 2, 7 in pixels 0 to 3: 255,
  // 0, then 6/7 and 1/7 of the way.
  block = {255, 0, 0x88, 0x0E, 0, 0, 0, 0};
  block.insert(block.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  picture = Decode(Dds(4, 4, {0x4, "DXT5"}, block));
  EXPECT_EQ(Pixel(picture, 0, 0)[3], 255);
  EXPECT_EQ(Pixel(picture, 1, 0)[3], 0);
  // 6 * 255 / 7 is 218.6 and 255 / 7 is 36.4, each rounded to the nearest whole number.
  EXPECT_EQ(Pixel(picture, 2, 0)[3], 219);
  EXPECT_EQ(Pixel(picture, 3, 0)[3], 36);
  // Six steps: indices 6 and 7 are 0 and 255.
  block[0] = 0;
  // The first endpoint is now not greater than the second, which is what selects the mode with
  // fixed 0 and 255.
  block[1] = 200;
  block[2] = 0xB6;  // pixels 0 to 3: indices 6, 6, 6, 7
  block[3] = 0x0F;
  picture = Decode(Dds(4, 4, {0x4, "DXT5"}, block));
  EXPECT_EQ(Pixel(picture, 0, 0)[3], 0);
  EXPECT_EQ(Pixel(picture, 2, 0)[3], 0);
  EXPECT_EQ(Pixel(picture, 3, 0)[3], 255);
}

// DecodeBc4Values is called directly first, to check the values themselves, then through whole
// files, to check how one or two channels are spread over RGBA.
TEST(DdsImage, Bc4AndBc5UnsignedAndSigned) {
  uint8_t values[kBlockPixels];
  // Endpoints 200 and 100, indices 0, 1, 2 in pixels 0 to 2.
  const uint8_t unsigned_block[8] = {200, 100, 0x88, 0, 0, 0, 0, 0};
  DecodeBc4Values(unsigned_block, false, values);
  EXPECT_EQ(values[0], 200);
  EXPECT_EQ(values[1], 100);
  // Index 2 is six parts of the first endpoint and one of the second: (6 * 200 + 100) / 7 = 185.7,
  // rounded to 186.
  EXPECT_EQ(values[2], 186);
  // Signed -127 and 127: the ends of 0 to 255, and -128 taken as -127.
  const uint8_t signed_block[8] = {0x81, 0x7F, 0x08, 0, 0, 0, 0, 0};
  // 0x81 is -127 as a signed byte. The index byte 0x08 gives pixel 0 index 0 and pixel 1 index 1,
  // so both endpoints are seen.
  DecodeBc4Values(signed_block, true, values);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 255);
  const uint8_t lowest[8] = {0x80, 0x7F, 0, 0, 0, 0, 0, 0};
  DecodeBc4Values(lowest, true, values);
  EXPECT_EQ(values[0], 0);

  DdsPicture picture = Decode(Dds(4, 4, {0x4, "ATI1"}, {200, 100, 0x88, 0, 0, 0, 0, 0}));
  // The value 186 from above, now repeated in red, green and blue with full alpha.
  EXPECT_EQ(Pixel(picture, 2, 0), (Rgba{186, 186, 186, 255}));
  // In each half the endpoints are equal and the indices 0, so red is 10 and green 250 throughout.
  // Different values show that the halves are not swapped.
  std::vector<uint8_t> bc5 = {10, 10, 0, 0, 0, 0, 0, 0, 250, 250, 0, 0, 0, 0, 0, 0};
  picture = Decode(Dds(4, 4, {0x4, "ATI2"}, bc5));
  EXPECT_EQ(Pixel(picture, 0, 0), (Rgba{10, 250, 0, 255}));
}

TEST(DdsImage, Bc7EachModeAsAnIndependentDecoderGivesIt) {
  // One block of each mode (0 to 7) and its 16 pixels.
  const struct {
    const char* block;
    const char* pixels;
  } kBlocks[] = {
      {"e7dd8fdbecc7777382da96302fcd8379",
       "f565aeffd7d2a0ffceef4affd3e174fff664b1ffef6b9cffdacbb4ffd7d2a0fff06aa0fff268a7ff733110ffeff"
       "f39fff268a7ffdee233ff733110ffdee233ff"},
      {"869dcb2f18724d241789cfe3b1a20a98",
       "934785ff9e3d80ffbb2272ff766293ff2e4e8bffd75c50ff4a5081ffbc5a59ff80598eff89508affa8347bff895"
       "08afff35e46fff35e46ffa05763ffbc5a59ff"},
      {"dc65f673a7bd9da6289f03d487100f09",
       "94deceff94deceffbbde6aff94deceff94deceffa7de9dff94deceffcede39ffcede39ff94deceff94deceffa7d"
       "e9dff7b62c6fff77339fff77339ffdea552ff"},
      {"08e13d9907c776537097d732843ba34b",
       "b549adfff038b8fff038b8ff3c6c96ff2b50b7ff3c6c96ffb549adff775ba1ff2b50b7ff326eaeff2b50b7ff3c6"
       "c96ff2b50b7ff2b50b7ff2532c1ff326eaeff"},
      {"f001a91575a74768ff8dfeeed715b541",
       "20559cab425a75d62055c4ab425a75d63a5975cc425a9cd63258ebc13a59c4cc3258ebc11854eba12a57ebb7185"
       "4eba12055c4ab20559cab0852758c18549ca1"},
      {"20c23a8349071190c41b661bd84a6211",
       "a642b2048518e91aca6f770feb994024a642b21aeb99401a8518e9048518e90feb99401a8518e904eb99401aca6"
       "f770fa642b20feb9940048518e90f8518e904"},
      {"c004d8af003635ede90d7860fab5656b",
       "41bf8861b62499d1a93697c413fd81356f828f8d65908d8313fd81355a9f8c78886192a5c1159bdb4cb18a6b935"
       "394af4cb18a6b5a9f8c78935394af5a9f8c78"},
      {"8090a132c7ac4556164f5503f668c2ec",
       "559fa3827db67969a2cb5151559fa38292d3b2aa559fa382a2cb5151308acb9aa694b97692d3b2aabb53c040559"
       "fa382bb53c040a694b976cf14c70ca694b976"},
  };
  for (const auto& test : kBlocks) {
    uint8_t rgba[kBlockPixels * 4];
    // The temporary vector from Bytes lives until the end of this statement, so the pointer stays
    // valid during the call.
    DecodeBc7Block(Bytes(test.block).data(), rgba);
    // All 64 bytes are compared at once, and the block is printed on failure to show which mode is
    // wrong.
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + sizeof rgba), Bytes(test.pixels)) << test.block;
  }
  // A block of no mode is transparent black.
  uint8_t rgba[kBlockPixels * 4];
  // BC7 marks the mode by the lowest set bit of the first byte, and a zero byte has none.
  const std::vector<uint8_t> reserved(16, 0);
  DecodeBc7Block(reserved.data(), rgba);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + sizeof rgba), std::vector<uint8_t>(64, 0));
  // Through the DX10 header.
  const DdsPicture picture = Decode(Dds(4, 4, {}, Bytes(kBlocks[6].block), 99));
  EXPECT_EQ(picture.rgba, Bytes(kBlocks[6].pixels));
}

}  // namespace

}  // namespace morvale::browser
