// Reading a DDS header (and its DX10 extension) into the layout of the first
// level's data, and decoding that level block by block or pixel by pixel.
#include "dds_image.h"

#include <algorithm>
#include <cstdio>

#include "block_decoding.h"

namespace morvale::browser {

namespace {

// The header: "DDS ", then 124 bytes; the pixel format at 76; the DX10
// extension, where the format's FourCC is "DX10", 20 bytes after it.
constexpr size_t kMagicSize = 4;
constexpr uint32_t kHeaderSize = 124;
constexpr size_t kHeaderEnd = kMagicSize + kHeaderSize;  // 128
constexpr size_t kDx10Size = 20;
constexpr uint32_t kPixelFormatSize = 32;

constexpr uint32_t kFlagMipMapCount = 0x20000;  // DDSD_MIPMAPCOUNT
constexpr uint32_t kFlagDepth = 0x800000;       // DDSD_DEPTH
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kDx10MiscCube = 0x4;

// kNone stands for a format that may be known by name but is not decoded. The signed forms of BC4
// and BC5 have values of their own because DecodeBlock must tell DecodeBc4Values how to read the
// endpoints.
enum class Coding { kNone, kMasked, kBc1, kBc2, kBc3, kBc4, kBc4Signed, kBc5, kBc5Signed, kBc7 };

// The masks apply to a pixel assembled with its first byte lowest, so 0xFF0000 selects the third
// byte of a pixel in memory. A mask of 0 means the channel is absent: Channel then gives 0 for a
// colour and 255 for alpha.
struct Masks {
  uint32_t bits = 0;  // per pixel: 8, 16, 24 or 32
  uint32_t r = 0, g = 0, b = 0, a = 0;
  bool luminance = false;  // r is a grey level
};

// What ReadLayout hands to both public functions. When facts.can_show is true, coding is not
// kNone, both sides are at least 1, their product is at most kMaxDdsPixels, and a masked format
// has 8, 16, 24 or 32 bits. DecodeDds relies on all of this. data_offset is 128, or 148 with the
// DX10 extension.
struct Layout {
  DdsFacts facts;
  Coding coding = Coding::kNone;
  Masks masks;
  size_t data_offset = 0;
};

// Little-endian whatever the machine, and with no need for alignment. The bytes are made uint32_t
// before the shift, since shifting a promoted int by 24 could reach its sign bit.
uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The array of five is four characters and the terminator, which is not read. The first character
// lands in the lowest byte, just as LoadU32 reads the field from a file, so the two numbers can be
// compared: "DXT1" gives 0x31545844.
uint32_t FourCc(const char (&text)[5]) {
  return LoadU32(reinterpret_cast<const uint8_t*>(text));
}

// Clearing the lowest set bit on each turn makes the loop run once per set bit: 0x7E0 gives 6.
int CountBits(uint32_t value) {
  int count = 0;
  for (; value != 0; value &= value - 1) ++count;
  return count;
}

// Gives 5 for 0x7E0, and 32 for 0. The bound is tested before the shift because shifting a 32-bit
// value by 32 is undefined.
int LowestBit(uint32_t value) {
  int shift = 0;
  while (shift < 32 && (value >> shift & 1) == 0) ++shift;
  return shift;
}

// A name for a masked format, channels from the most significant: such as
// "A8R8G8B8", "X8R8G8B8", "R5G6B5", "L8", "A8L8".
std::string MaskedName(const Masks& masks) {
  struct Channel {
    char letter;
    uint32_t mask;
  };
  // Sorted by mask below, so the fixed order of insertion does not decide the name.
  std::vector<Channel> channels;
  if (masks.luminance) {
    channels.push_back({'L', masks.r});
  } else {
    channels.push_back({'R', masks.r});
    channels.push_back({'G', masks.g});
    channels.push_back({'B', masks.b});
  }
  channels.push_back({'A', masks.a});
  channels.erase(std::remove_if(channels.begin(), channels.end(),
                                [](const Channel& c) { return c.mask == 0; }),
                 channels.end());
  // For masks that do not overlap, the larger number is the one that lies higher in the pixel, so
  // comparing the masks as numbers orders the channels by position.
  std::sort(channels.begin(), channels.end(),
            [](const Channel& x, const Channel& y) { return x.mask > y.mask; });
  std::string name;
  int used = 0;
  for (const Channel& channel : channels) {
    name += channel.letter;
    name += std::to_string(CountBits(channel.mask));
    used += CountBits(channel.mask);
  }
  // Bits that no mask covers are named X when there is no alpha: 32 bits with three masks of 8
  // leave 32 - 24 = 8, hence "X8R8G8B8". The X goes to the front wherever the spare bits lie.
  if (masks.a == 0 && used < static_cast<int>(masks.bits)) {
    name = "X" + std::to_string(masks.bits - used) + name;
  }
  // The name is empty when all the masks are 0 and no X part was added, as with a bit count of 0.
  return name.empty() ? std::to_string(masks.bits) + "-bit" : name;
}

// The TYPELESS, UNORM and UNORM_SRGB forms of a format share one coding in the table, so the
// stored values are passed on with no conversion from sRGB. The masks matter only for kMasked.
struct DxgiFormat {
  uint32_t number;
  const char* name;
  Coding coding;
  Masks masks;
};

// The DXGI formats shown, and others named in what cannot be shown.
constexpr DxgiFormat kDxgiFormats[] = {
    {2, "R32G32B32A32_FLOAT", Coding::kNone, {}},
    {10, "R16G16B16A16_FLOAT", Coding::kNone, {}},
    {11, "R16G16B16A16_UNORM", Coding::kNone, {}},
    {24, "R10G10B10A2_UNORM", Coding::kMasked, {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, false}},
    {26, "R11G11B10_FLOAT", Coding::kNone, {}},
    {27, "R8G8B8A8_TYPELESS", Coding::kMasked, {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false}},
    {28, "R8G8B8A8_UNORM", Coding::kMasked, {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false}},
    {29, "R8G8B8A8_UNORM_SRGB", Coding::kMasked, {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false}},
    {41, "R32_FLOAT", Coding::kNone, {}},
    {49, "R8G8_UNORM", Coding::kMasked, {16, 0xFF, 0xFF00, 0, 0, false}},
    {54, "R16_FLOAT", Coding::kNone, {}},
    {56, "R16_UNORM", Coding::kNone, {}},
    {61, "R8_UNORM", Coding::kMasked, {8, 0xFF, 0, 0, 0, true}},
    {65, "A8_UNORM", Coding::kMasked, {8, 0, 0, 0, 0xFF, false}},
    {70, "BC1_TYPELESS", Coding::kBc1, {}},
    {71, "BC1_UNORM", Coding::kBc1, {}},
    {72, "BC1_UNORM_SRGB", Coding::kBc1, {}},
    {73, "BC2_TYPELESS", Coding::kBc2, {}},
    {74, "BC2_UNORM", Coding::kBc2, {}},
    {75, "BC2_UNORM_SRGB", Coding::kBc2, {}},
    {76, "BC3_TYPELESS", Coding::kBc3, {}},
    {77, "BC3_UNORM", Coding::kBc3, {}},
    {78, "BC3_UNORM_SRGB", Coding::kBc3, {}},
    {79, "BC4_TYPELESS", Coding::kBc4, {}},
    {80, "BC4_UNORM", Coding::kBc4, {}},
    {81, "BC4_SNORM", Coding::kBc4Signed, {}},
    {82, "BC5_TYPELESS", Coding::kBc5, {}},
    {83, "BC5_UNORM", Coding::kBc5, {}},
    {84, "BC5_SNORM", Coding::kBc5Signed, {}},
    {85, "B5G6R5_UNORM", Coding::kMasked, {16, 0xF800, 0x7E0, 0x1F, 0, false}},
    {86, "B5G5R5A1_UNORM", Coding::kMasked, {16, 0x7C00, 0x3E0, 0x1F, 0x8000, false}},
    {87, "B8G8R8A8_UNORM", Coding::kMasked, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}},
    {88, "B8G8R8X8_UNORM", Coding::kMasked, {32, 0xFF0000, 0xFF00, 0xFF, 0, false}},
    {90, "B8G8R8A8_TYPELESS", Coding::kMasked, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}},
    {91, "B8G8R8A8_UNORM_SRGB", Coding::kMasked, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false}},
    {92, "B8G8R8X8_TYPELESS", Coding::kMasked, {32, 0xFF0000, 0xFF00, 0xFF, 0, false}},
    {93, "B8G8R8X8_UNORM_SRGB", Coding::kMasked, {32, 0xFF0000, 0xFF00, 0xFF, 0, false}},
    {94, "BC6H_TYPELESS", Coding::kNone, {}},
    {95, "BC6H_UF16", Coding::kNone, {}},
    {96, "BC6H_SF16", Coding::kNone, {}},
    {97, "BC7_TYPELESS", Coding::kBc7, {}},
    {98, "BC7_UNORM", Coding::kBc7, {}},
    {99, "BC7_UNORM_SRGB", Coding::kBc7, {}},
    {115, "B4G4R4A4_UNORM", Coding::kMasked, {16, 0xF00, 0xF0, 0xF, 0xF000, false}},
};

// The code is an array of five, not a pointer, so that it can be passed to FourCc, which takes
// exactly that type.
struct FourCcFormat {
  char code[5];
  const char* name;
  Coding coding;
};

constexpr FourCcFormat kFourCcFormats[] = {
    {"DXT1", "BC1 (DXT1)", Coding::kBc1},
    {"DXT2", "BC2 (DXT2, premultiplied alpha)", Coding::kBc2},
    {"DXT3", "BC2 (DXT3)", Coding::kBc2},
    {"DXT4", "BC3 (DXT4, premultiplied alpha)", Coding::kBc3},
    {"DXT5", "BC3 (DXT5)", Coding::kBc3},
    {"ATI1", "BC4 (ATI1)", Coding::kBc4},
    {"BC4U", "BC4 (BC4U)", Coding::kBc4},
    {"BC4S", "BC4 signed (BC4S)", Coding::kBc4Signed},
    {"ATI2", "BC5 (ATI2)", Coding::kBc5},
    {"BC5U", "BC5 (BC5U)", Coding::kBc5},
    {"BC5S", "BC5 signed (BC5S)", Coding::kBc5Signed},
};

// A FourCC as text where it is printable ('RXGB'), else as the number the
// older headers store there for formats such as D3DFMT_A16B16G16R16F (113).
std::string FourCcName(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i) & 0xFF);
    // One unprintable byte is enough to choose the number: 113 is 'q' followed by three zero
    // bytes. Where char is signed, bytes from 0x80 up are negative and are caught by the first
    // comparison.
    if (c < 0x20 || c > 0x7E) return "D3DFMT " + std::to_string(code);
    text += c;
  }
  return "FourCC '" + text + "'";
}

// The longest result is "0x" with eight digits and the terminator, 11 characters, so the buffer
// cannot cut it short.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

// Fails, and sets `error`, only when the header itself cannot be read. A sound header with a
// format that is not decoded, or with unsuitable dimensions, still gives a Layout, with the reason
// in facts.cannot_show, so that ReadDdsFacts can report on it. The size checks come before the
// reads they cover, and their order matters.
std::optional<Layout> ReadLayout(const uint8_t* bytes, size_t size, std::string* error) {
  // The length is tested first, so that fewer than four bytes are not read.
  if (size < kMagicSize || LoadU32(bytes) != FourCc("DDS ")) {
    *error = "The resource is not a DDS texture: it does not begin with \"DDS \".";
    return std::nullopt;
  }
  if (size < kHeaderEnd) {
    *error = "The DDS header is cut short: the resource has " + std::to_string(size) +
             " bytes, the header needs 128.";
    return std::nullopt;
  }
  // Offsets from here on are counted after the magic, 4 less than those from the start of the
  // file. Height comes before width.
  const uint8_t* header = bytes + kMagicSize;
  if (LoadU32(header) != kHeaderSize) {
    *error = "The DDS header is damaged: its size field says " + std::to_string(LoadU32(header)) +
             " bytes, not 124.";
    return std::nullopt;
  }
  if (LoadU32(header + 72) != kPixelFormatSize) {
    *error = "The DDS header is damaged: its pixel format's size field says " +
             std::to_string(LoadU32(header + 72)) + " bytes, not 32.";
    return std::nullopt;
  }
  Layout layout;
  DdsFacts& facts = layout.facts;
  const uint32_t flags = LoadU32(header + 4);
  facts.height = LoadU32(header + 8);
  facts.width = LoadU32(header + 12);
  const uint32_t depth = LoadU32(header + 20);
  // The depth and the mip count are taken only when their flag is set, and a count of 0 becomes 1,
  // so callers can rely on at least one slice and one level.
  facts.depth = (flags & kFlagDepth) != 0 && depth > 0 ? depth : 1;
  const uint32_t mips = LoadU32(header + 24);
  facts.mip_levels = (flags & kFlagMipMapCount) != 0 && mips > 0 ? mips : 1;
  const uint32_t pf_flags = LoadU32(header + 76);
  const uint32_t four_cc = LoadU32(header + 80);
  facts.cubemap = (LoadU32(header + 108) & kCaps2Cubemap) != 0;
  layout.data_offset = kHeaderEnd;

  // DX10 must be looked for before the other FourCCs: it names no format itself but says that the
  // real one is a DXGI number after the header.
  if ((pf_flags & kPfFourCc) != 0 && four_cc == FourCc("DX10")) {
    // The subtraction cannot wrap, because at least 128 bytes were established above.
    if (size - kHeaderEnd < kDx10Size) {
      *error = "The DDS header is cut short: its DX10 extension is missing.";
      return std::nullopt;
    }
    const uint8_t* dx10 = bytes + kHeaderEnd;
    const uint32_t number = LoadU32(dx10);
    // Either header may mark a cubemap: the caps of the old one or the misc flag of the extension.
    facts.cubemap = facts.cubemap || (LoadU32(dx10 + 8) & kDx10MiscCube) != 0;
    facts.array_size = std::max<uint32_t>(1, LoadU32(dx10 + 12));
    layout.data_offset = kHeaderEnd + kDx10Size;
    // An unknown number keeps this bare name and the coding kNone, so it ends as "DXGI 200" with a
    // reason in cannot_show. The numbers in the table are distinct, so the loop finds at most one
    // match and needs no break.
    facts.format = "DXGI " + std::to_string(number);
    for (const DxgiFormat& dxgi : kDxgiFormats) {
      if (dxgi.number != number) continue;
      facts.format += std::string(" (") + dxgi.name + ")";
      layout.coding = dxgi.coding;
      layout.masks = dxgi.masks;
    }
  } else if ((pf_flags & kPfFourCc) != 0) {
    // A fallback, replaced below when the code is in the table.
    facts.format = FourCcName(four_cc);
    for (const FourCcFormat& known : kFourCcFormats) {
      if (FourCc(known.code) != four_cc) continue;
      facts.format = known.name;
      layout.coding = known.coding;
    }
  } else if ((pf_flags & (kPfRgb | kPfLuminance | kPfAlpha)) != 0) {
    Masks& masks = layout.masks;
    masks.bits = LoadU32(header + 84);
    masks.luminance = (pf_flags & kPfLuminance) != 0;
    // A format with alpha alone skips the colour masks, which stay 0 and decode as black.
    if ((pf_flags & (kPfRgb | kPfLuminance)) != 0) {
      masks.r = LoadU32(header + 88);
      // For luminance the red mask holds the grey level and DecodeMasked copies it to green and
      // blue, so the other two masks are not needed.
      if (!masks.luminance) {
        masks.g = LoadU32(header + 92);
        masks.b = LoadU32(header + 96);
      }
    }
    // Without an alpha flag the field is ignored and the mask stays 0, which makes the picture
    // opaque.
    if ((pf_flags & (kPfAlphaPixels | kPfAlpha)) != 0) masks.a = LoadU32(header + 100);
    facts.format = MaskedName(masks);
    layout.coding = Coding::kMasked;
    // DecodeMasked steps by bits / 8 bytes and gathers them in 32 bits, so other sizes must be
    // turned away here. The name made from the masks is replaced too, so a 12-bit format reads "12
    // bits per pixel".
    if (masks.bits != 8 && masks.bits != 16 && masks.bits != 24 && masks.bits != 32) {
      layout.coding = Coding::kNone;
      facts.format = std::to_string(masks.bits) + " bits per pixel";
    }
  } else {
    facts.format = "pixel format flags " + Hex(pf_flags);
  }

  // The format is judged first, so an undecodable texture is reported as such whatever its size.
  // The zero test keeps empty pictures out of the decoders. The product is taken in 64 bits, since
  // 65536 x 65536 would wrap to 0 in 32 and pass the limit.
  if (layout.coding == Coding::kNone) {
    facts.cannot_show = "Textures of the format " + facts.format + " are not shown.";
  } else if (facts.width == 0 || facts.height == 0) {
    facts.cannot_show = "The texture has no pixels: its width or height is 0.";
  } else if (uint64_t{facts.width} * facts.height > kMaxDdsPixels) {
    facts.cannot_show = "The texture is too large to show: " + std::to_string(facts.width) + " x " +
                        std::to_string(facts.height) + " pixels.";
  } else {
    facts.can_show = true;
  }
  return layout;
}

// The bytes of one 4x4 block, or 0 for a masked format.
uint32_t BlockBytes(Coding coding) {
  switch (coding) {
    case Coding::kBc1:
    case Coding::kBc4:
    case Coding::kBc4Signed: return 8;
    case Coding::kMasked:
    case Coding::kNone: return 0;
    // BC2, BC3, both forms of BC5, and BC7. A new coding with blocks of 8 bytes needs a case
    // above.
    default: return 16;
  }
}

// A channel of the pixel value under `mask`, widened or narrowed to 8 bits.
int Channel(uint32_t pixel, uint32_t mask, int absent) {
  if (mask == 0) return absent;
  const int shift = LowestBit(mask);
  const int bits = std::min(CountBits(mask), 32 - shift);
  const uint64_t value = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<int>(value >> (bits - 8) & 0xFF);
  const uint64_t top = (uint64_t{1} << bits) - 1;
  return static_cast<int>((value * 255 + top / 2) / top) & 0xFF;
}

// Reads the rows as tightly packed, with no padding between them, which matches the level size
// DecodeDds computes. The caller must have checked that many bytes and sized rgba to 4 per pixel.
void DecodeMasked(const Masks& masks, const uint8_t* data, DdsPicture* picture) {
  const uint32_t pixel_bytes = masks.bits / 8;
  uint8_t* out = picture->rgba.data();
  const uint64_t pixels = uint64_t{picture->width} * picture->height;
  for (uint64_t i = 0; i < pixels; ++i, data += pixel_bytes, out += 4) {
    uint32_t pixel = 0;
    // The pixel is put together byte by byte, so 3-byte pixels work and nothing past the last one
    // is touched.
    for (uint32_t k = 0; k < pixel_bytes; ++k) pixel |= uint32_t{data[k]} << (8 * k);
    const int r = Channel(pixel, masks.r, 0);
    out[0] = static_cast<uint8_t>(r);
    out[1] = static_cast<uint8_t>(masks.luminance ? r : Channel(pixel, masks.g, 0));
    out[2] = static_cast<uint8_t>(masks.luminance ? r : Channel(pixel, masks.b, 0));
    out[3] = static_cast<uint8_t>(Channel(pixel, masks.a, 255));
  }
}

// Writes the block's pixels row by row, 4 bytes each, whatever the coding. The default case stands
// for the two forms of BC5 alone: DecodeBlocks is not called for kMasked or kNone.
void DecodeBlock(Coding coding, const uint8_t* block, uint8_t rgba[kBlockPixels * 4]) {
  uint8_t red[kBlockPixels], green[kBlockPixels];
  switch (coding) {
    case Coding::kBc1: DecodeBc1Block(block, false, rgba); return;
    case Coding::kBc2: DecodeBc2Block(block, rgba); return;
    case Coding::kBc3: DecodeBc3Block(block, rgba); return;
    case Coding::kBc7: DecodeBc7Block(block, rgba); return;
    case Coding::kBc4:
    case Coding::kBc4Signed:
      // One channel: a grey picture.
      DecodeBc4Values(block, coding == Coding::kBc4Signed, red);
      for (int i = 0; i < kBlockPixels; ++i) {
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = red[i];
        rgba[4 * i + 3] = 255;
      }
      return;
    default:
      // BC5: red, then green; no blue.
      DecodeBc4Values(block, coding == Coding::kBc5Signed, red);
      // The second half of the 16 bytes is a complete block of the same kind as the first, holding
      // green.
      DecodeBc4Values(block + 8, coding == Coding::kBc5Signed, green);
      for (int i = 0; i < kBlockPixels; ++i) {
        rgba[4 * i] = red[i];
        rgba[4 * i + 1] = green[i];
        rgba[4 * i + 2] = 0;
        rgba[4 * i + 3] = 255;
      }
      return;
  }
}

// Blocks are stored left to right, then top to bottom. A block at the edge takes its full size in
// the data even when few of its pixels are used, so the count is rounded up: 5 x 3 pixels are 2 x
// 1 blocks.
void DecodeBlocks(Coding coding, const uint8_t* data, DdsPicture* picture) {
  const uint32_t blocks_wide = (picture->width + 3) / 4, blocks_high = (picture->height + 3) / 4;
  const uint32_t block_bytes = BlockBytes(coding);
  uint8_t rgba[kBlockPixels * 4];
  for (uint32_t by = 0; by < blocks_high; ++by) {
    for (uint32_t bx = 0; bx < blocks_wide; ++bx, data += block_bytes) {
      DecodeBlock(coding, data, rgba);
      // The pixels that lie inside the picture (a block at its edge may
      // reach past it).
      for (uint32_t y = 0; y < 4 && 4 * by + y < picture->height; ++y) {
        for (uint32_t x = 0; x < 4 && 4 * bx + x < picture->width; ++x) {
          // For a picture 5 wide, column 0 of row 2 in the second block is pixel (4, 2), which
          // starts at (2 * 5 + 4) * 4 = 56.
          const uint64_t at = (uint64_t{4 * by + y} * picture->width + 4 * bx + x) * 4;
          std::copy(rgba + 4 * (4 * y + x), rgba + 4 * (4 * y + x) + 4, picture->rgba.begin() + at);
        }
      }
    }
  }
}

}  // namespace

// Needs the header alone, so a file cut off after it still gives its facts. Success does not mean
// the texture can be decoded: facts.can_show tells that. `error` is written only on failure.
std::optional<DdsFacts> ReadDdsFacts(const uint8_t* bytes, size_t size, std::string* error) {
  std::optional<Layout> layout = ReadLayout(bytes, size, error);
  if (!layout) return std::nullopt;
  return layout->facts;
}

// Both steps that could refuse the file, the format and the length, come before the picture is
// allocated. Further mip levels, faces, slices and array images are not looked at: the first image
// begins at data_offset.
std::optional<DdsPicture> DecodeDds(const uint8_t* bytes, size_t size, std::string* error) {
  std::optional<Layout> layout = ReadLayout(bytes, size, error);
  if (!layout) return std::nullopt;
  const DdsFacts& facts = layout->facts;
  // The reason that the facts carry becomes the error, so both functions explain a refusal in the
  // same words.
  if (!facts.can_show) {
    *error = facts.cannot_show;
    return std::nullopt;
  }
  // A result of 0 means a masked format, both for the size here and for the choice of decoder
  // below.
  const uint32_t block_bytes = BlockBytes(layout->coding);
  // Below 2^26 pixels, so none of these products nears 2^64.
  const uint64_t level_bytes =
      block_bytes != 0
          ? uint64_t{(facts.width + 3) / 4} * ((facts.height + 3) / 4) * block_bytes
          : uint64_t{facts.width} * facts.height * (layout->masks.bits / 8);
  // Cannot wrap: ReadLayout succeeds only when the header, with its extension if there is one,
  // fits in `size`.
  const uint64_t available = size - layout->data_offset;
  // The one length check for the pixel data, as the decoders do none of their own. Data that is
  // exactly long enough passes, and extra bytes, such as further mip levels, are ignored.
  if (level_bytes > available) {
    *error = "The DDS texture ends early: its first level needs " + std::to_string(level_bytes) +
             " bytes, and " + std::to_string(available) + " follow the header.";
    return std::nullopt;
  }
  DdsPicture picture;
  picture.width = facts.width;
  picture.height = facts.height;
  // At the limit of 2^26 pixels this is 256 MiB.
  picture.rgba.assign(uint64_t{facts.width} * facts.height * 4, 0);
  const uint8_t* data = bytes + layout->data_offset;
  if (block_bytes == 0) {
    DecodeMasked(layout->masks, data, &picture);
  } else {
    DecodeBlocks(layout->coding, data, &picture);
  }
  return picture;
}

}  // namespace morvale::browser
