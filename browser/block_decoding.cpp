// The BC1 to BC4 block decoders (BC5 is two BC4 blocks); BC7 has a file of
// its own (bc7_block.cpp).
#include "block_decoding.h"

#include <algorithm>

namespace morvale::browser {

namespace {

uint32_t LoadU16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t LoadU32(const uint8_t* p) { return LoadU16(p) | LoadU16(p + 2) << 16; }
uint64_t LoadU48(const uint8_t* p) { return uint64_t{LoadU32(p)} | uint64_t{LoadU16(p + 4)} << 32; }

// The nearest whole number to numerator / denominator, both non-negative.
int RoundedQuotient(int numerator, int denominator) {
  return (numerator + denominator / 2) / denominator;
}

struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
};

Rgba Expand565(uint32_t color) {
  const int r = static_cast<int>(color >> 11 & 0x1F), g = static_cast<int>(color >> 5 & 0x3F),
            b = static_cast<int>(color & 0x1F);
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
}

// (wa * a + wb * b) / (wa + wb), channel by channel, rounded.
Rgba Mix(const Rgba& a, int wa, const Rgba& b, int wb) {
  const int sum = wa + wb;
  return {RoundedQuotient(wa * a.r + wb * b.r, sum), RoundedQuotient(wa * a.g + wb * b.g, sum),
          RoundedQuotient(wa * a.b + wb * b.b, sum), 255};
}

}  // namespace

void DecodeBc1Block(const uint8_t block[8], bool four_colors, uint8_t rgba[kBlockPixels * 4]) {
  const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
  Rgba palette[4] = {Expand565(c0), Expand565(c1)};
  if (four_colors || c0 > c1) {
    palette[2] = Mix(palette[0], 2, palette[1], 1);
    palette[3] = Mix(palette[0], 1, palette[1], 2);
  } else {
    palette[2] = Mix(palette[0], 1, palette[1], 1);
    palette[3] = {0, 0, 0, 0};
  }
  const uint32_t indices = LoadU32(block + 4);
  for (int i = 0; i < kBlockPixels; ++i) {
    const Rgba& color = palette[indices >> (2 * i) & 3];
    uint8_t* out = rgba + 4 * i;
    out[0] = static_cast<uint8_t>(color.r);
    out[1] = static_cast<uint8_t>(color.g);
    out[2] = static_cast<uint8_t>(color.b);
    out[3] = static_cast<uint8_t>(color.a);
  }
}

void DecodeBc2Block(const uint8_t block[16], uint8_t rgba[kBlockPixels * 4]) {
  DecodeBc1Block(block + 8, true, rgba);
  for (int i = 0; i < kBlockPixels; ++i) {
    const int alpha = block[i / 2] >> (4 * (i % 2)) & 0xF;
    rgba[4 * i + 3] = static_cast<uint8_t>(alpha * 17);
  }
}

void DecodeBc4Values(const uint8_t block[8], bool is_signed, uint8_t values[kBlockPixels]) {
  // A signed block's endpoints, -127 to 127 (-128 is taken as -127), moved
  // up by 127, so that both kinds interpolate alike: the endpoints keep
  // their order, and the palette moves with them.
  const int top = is_signed ? 254 : 255;
  auto endpoint = [&](uint8_t byte) {
    return is_signed ? std::max(-127, static_cast<int>(static_cast<int8_t>(byte))) + 127
                     : static_cast<int>(byte);
  };
  const int e0 = endpoint(block[0]), e1 = endpoint(block[1]);
  int palette[8] = {e0, e1};
  if (e0 > e1) {
    for (int k = 1; k <= 6; ++k) palette[k + 1] = RoundedQuotient(e0 * (7 - k) + e1 * k, 7);
  } else {
    for (int k = 1; k <= 4; ++k) palette[k + 1] = RoundedQuotient(e0 * (5 - k) + e1 * k, 5);
    palette[6] = 0;
    palette[7] = top;
  }
  const uint64_t indices = LoadU48(block + 2);
  for (int i = 0; i < kBlockPixels; ++i) {
    const int value = palette[indices >> (3 * i) & 7];
    values[i] = static_cast<uint8_t>(is_signed ? RoundedQuotient(value * 255, top) : value);
  }
}

void DecodeBc3Block(const uint8_t block[16], uint8_t rgba[kBlockPixels * 4]) {
  DecodeBc1Block(block + 8, true, rgba);
  uint8_t alpha[kBlockPixels];
  DecodeBc4Values(block, false, alpha);
  for (int i = 0; i < kBlockPixels; ++i) rgba[4 * i + 3] = alpha[i];
}

}  // namespace morvale::browser
