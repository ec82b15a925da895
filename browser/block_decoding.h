// Decoders of the blocks of 4x4 pixels of the compressed texture formats
// BC1 to BC5 and BC7: each writes the block's 16 pixels as RGBA, 8 bits a
// channel, row by row. Integer arithmetic alone, so that every build gives
// the same bytes.
#pragma once

#include <cstdint>

namespace morvale::browser {

constexpr int kBlockPixels = 16;

// BC1 (DXT1): 8 bytes, two 5:6:5 colours and 2-bit indices. `four_colors`
// forces the four-colour form, as BC2 and BC3 use it; otherwise the colours'
// order picks it, and the three-colour form has a transparent black.
void DecodeBc1Block(const uint8_t block[8], bool four_colors, uint8_t rgba[kBlockPixels * 4]);
// BC2 (DXT3): 8 bytes of 4-bit alpha, then a BC1 block.
void DecodeBc2Block(const uint8_t block[16], uint8_t rgba[kBlockPixels * 4]);
// BC3 (DXT5): an 8-byte alpha block as BC4 has it, then a BC1 block.
void DecodeBc3Block(const uint8_t block[16], uint8_t rgba[kBlockPixels * 4]);
// BC4 (ATI1): one channel, 8 bytes, into `values` (16 of them, 0 to 255);
// a signed block's -127 to 127 spread over 0 to 255.
void DecodeBc4Values(const uint8_t block[8], bool is_signed, uint8_t values[kBlockPixels]);
// BC7: 16 bytes in one of eight modes; a block of no mode (its first byte
// 0) gives transparent black, as the format has it.
void DecodeBc7Block(const uint8_t block[16], uint8_t rgba[kBlockPixels * 4]);

}  // namespace morvale::browser
