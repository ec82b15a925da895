// The BC7 block decoder: eight modes of one to three subsets, each a pair
// of endpoints in RGB or RGBA with optional low bits (p-bits), indices of 2
// to 4 bits into the palette between them, and in two modes a second index
// set for alpha and a swap of alpha with a colour channel.
#include "block_decoding.h"

#include <utility>

namespace morvale::browser {

namespace {

struct Bc7Mode {
  int subsets;
  int partition_bits;
  int rotation_bits;
  int index_selection_bits;
  int color_bits;
  int alpha_bits;         // 0: no alpha (255)
  bool endpoint_pbits;    // one low bit for each endpoint
  bool shared_pbits;      // one low bit for both endpoints of a subset
  int index_bits;
  int second_index_bits;  // 0: one index set for all four channels
};

constexpr Bc7Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0}, {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0}, {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3}, {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},  {2, 6, 0, 0, 5, 5, true, false, 2, 0},
};

// The subset of each pixel for the 64 partitions of two subsets: bit i is
// pixel i's subset.
constexpr uint16_t kTwoSubsets[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// The same for three subsets: bits 2i and 2i + 1 are pixel i's subset.
constexpr uint32_t kThreeSubsets[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050,
    0x5555A0A0, 0x5A5A5050, 0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, 0xA5945040, 0x0A425054,
    0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414,
    0x50A4A450, 0x6A5A0200, 0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, 0x500AA550, 0xAAAA4444,
    0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580,
    0xAA141414, 0x96960000, 0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The anchor pixel of subset 1 for each partition of two subsets, and of
// subsets 1 and 2 for three (subset 0's is pixel 0): its index is stored
// with one bit less, its top bit 0.
constexpr uint8_t kTwoSubsetAnchors[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
    15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
    6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15,
};
constexpr uint8_t kThreeSubsetAnchors[64][2] = {
    {3, 15},  {3, 8},   {15, 8},  {15, 3},  {8, 15},  {3, 15},  {15, 3},  {15, 8},
    {8, 15},  {8, 15},  {6, 15},  {6, 15},  {6, 15},  {5, 15},  {3, 15},  {3, 8},
    {3, 15},  {3, 8},   {8, 15},  {15, 3},  {3, 15},  {3, 8},   {6, 15},  {10, 8},
    {5, 3},   {8, 15},  {8, 6},   {6, 10},  {8, 15},  {5, 15},  {15, 10}, {15, 8},
    {8, 15},  {15, 3},  {3, 15},  {5, 10},  {6, 10},  {10, 8},  {8, 9},   {15, 10},
    {15, 6},  {3, 15},  {15, 8},  {5, 15},  {15, 3},  {15, 6},  {15, 6},  {15, 8},
    {3, 15},  {15, 3},  {5, 15},  {5, 15},  {5, 15},  {8, 15},  {5, 15},  {10, 15},
    {5, 15},  {10, 15}, {8, 15},  {13, 15}, {15, 3},  {12, 15}, {3, 15},  {3, 8},
};

// The weights, out of 64, of the second endpoint for indices of 2, 3 and 4 bits.
constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

int Weight(int bits, int index) {
  return bits == 2 ? kWeights2[index] : bits == 3 ? kWeights3[index] : kWeights4[index];
}

// Reads the block's 128 bits from the lowest up.
class BitReader {
 public:
  explicit BitReader(const uint8_t block[16]) : block_(block) {}
  int Read(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      value |= (block_[position_ / 8] >> (position_ % 8) & 1) << i;
    }
    return value;
  }
  void Skip(int count) { position_ += count; }

 private:
  const uint8_t* block_;
  int position_ = 0;
};

// A channel of `bits` bits widened to 8, its top bits repeated below.
int Unquantize(int value, int bits) {
  value <<= 8 - bits;
  return value | value >> bits;
}

int SubsetOf(const Bc7Mode& mode, int partition, int pixel) {
  if (mode.subsets == 2) return kTwoSubsets[partition] >> pixel & 1;
  if (mode.subsets == 3) return static_cast<int>(kThreeSubsets[partition] >> (2 * pixel) & 3);
  return 0;
}

bool IsAnchor(const Bc7Mode& mode, int partition, int pixel) {
  if (pixel == 0) return true;
  if (mode.subsets == 2) return pixel == kTwoSubsetAnchors[partition];
  if (mode.subsets == 3) {
    return pixel == kThreeSubsetAnchors[partition][0] || pixel == kThreeSubsetAnchors[partition][1];
  }
  return false;
}

}  // namespace

void DecodeBc7Block(const uint8_t block[16], uint8_t rgba[kBlockPixels * 4]) {
  int mode_number = 0;
  while (mode_number < 8 && (block[0] >> mode_number & 1) == 0) ++mode_number;
  if (mode_number == 8) {
    for (int i = 0; i < kBlockPixels * 4; ++i) rgba[i] = 0;
    return;
  }
  const Bc7Mode& mode = kModes[mode_number];
  BitReader bits(block);
  bits.Skip(mode_number + 1);
  const int partition = bits.Read(mode.partition_bits);
  const int rotation = bits.Read(mode.rotation_bits);
  const int index_selection = bits.Read(mode.index_selection_bits);

  // endpoints[2 * subset + k][channel], read channel by channel.
  int endpoints[6][4] = {};
  const int endpoint_count = 2 * mode.subsets;
  for (int channel = 0; channel < 3; ++channel) {
    for (int e = 0; e < endpoint_count; ++e) endpoints[e][channel] = bits.Read(mode.color_bits);
  }
  for (int e = 0; e < endpoint_count; ++e) {
    endpoints[e][3] = mode.alpha_bits > 0 ? bits.Read(mode.alpha_bits) : 255;
  }
  int color_bits = mode.color_bits, alpha_bits = mode.alpha_bits;
  if (mode.endpoint_pbits || mode.shared_pbits) {
    int pbits[6] = {};
    if (mode.endpoint_pbits) {
      for (int e = 0; e < endpoint_count; ++e) pbits[e] = bits.Read(1);
    } else {
      for (int s = 0; s < mode.subsets; ++s) pbits[2 * s] = pbits[2 * s + 1] = bits.Read(1);
    }
    for (int e = 0; e < endpoint_count; ++e) {
      for (int channel = 0; channel < (alpha_bits > 0 ? 4 : 3); ++channel) {
        endpoints[e][channel] = endpoints[e][channel] << 1 | pbits[e];
      }
    }
    ++color_bits;
    if (alpha_bits > 0) ++alpha_bits;
  }
  for (int e = 0; e < endpoint_count; ++e) {
    for (int channel = 0; channel < 3; ++channel) {
      endpoints[e][channel] = Unquantize(endpoints[e][channel], color_bits);
    }
    if (alpha_bits > 0) endpoints[e][3] = Unquantize(endpoints[e][3], alpha_bits);
  }

  int indices[kBlockPixels], second_indices[kBlockPixels] = {};
  for (int i = 0; i < kBlockPixels; ++i) {
    indices[i] = bits.Read(mode.index_bits - (IsAnchor(mode, partition, i) ? 1 : 0));
  }
  if (mode.second_index_bits > 0) {
    for (int i = 0; i < kBlockPixels; ++i) second_indices[i] = bits.Read(mode.second_index_bits - (i == 0 ? 1 : 0));
  }

  for (int i = 0; i < kBlockPixels; ++i) {
    const int subset = SubsetOf(mode, partition, i);
    const int* e0 = endpoints[2 * subset];
    const int* e1 = endpoints[2 * subset + 1];
    int color_weight = Weight(mode.index_bits, indices[i]);
    int alpha_weight = color_weight;
    if (mode.second_index_bits > 0) {
      const int second = Weight(mode.second_index_bits, second_indices[i]);
      if (index_selection == 0) {
        alpha_weight = second;
      } else {
        alpha_weight = color_weight;
        color_weight = second;
      }
    }
    int pixel[4];
    for (int channel = 0; channel < 4; ++channel) {
      const int weight = channel == 3 ? alpha_weight : color_weight;
      pixel[channel] = ((64 - weight) * e0[channel] + weight * e1[channel] + 32) >> 6;
    }
    if (rotation > 0) std::swap(pixel[3], pixel[rotation - 1]);
    for (int channel = 0; channel < 4; ++channel) {
      rgba[4 * i + channel] = static_cast<uint8_t>(pixel[channel]);
    }
  }
}

}  // namespace morvale::browser
