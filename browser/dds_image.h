// DDS textures: what the header says (format, size, mip levels) and the
// picture of the first level, decoded to RGBA for the uncompressed formats
// and BC1 to BC5 and BC7. Every range is checked before it is read: a file
// that lies about its size gives an error, never a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvale::browser {

struct DdsFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;       // slices of a volume texture
  uint32_t mip_levels = 1;
  uint32_t array_size = 1;  // images of an array (DX10 header)
  bool cubemap = false;
  std::string format;       // such as "BC1 (DXT1)", "A8R8G8B8", "DXGI 95 (BC6H_UF16)"
  bool can_show = false;
  std::string cannot_show;  // why not, when it cannot: "BC6H textures are not shown."
};

struct DdsPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height pixels, row by row
};

// The facts of the DDS file of `size` bytes at `bytes`; nothing, with
// `error` saying why, when it is not one (no "DDS " at its start, a header
// cut short or of another size).
std::optional<DdsFacts> ReadDdsFacts(const uint8_t* bytes, size_t size, std::string* error);

// The first image of its first level; nothing, with `error` saying why,
// for a format it cannot show or data that ends before that image does.
std::optional<DdsPicture> DecodeDds(const uint8_t* bytes, size_t size, std::string* error);

// The largest picture decoded, in pixels (8192 x 8192).
constexpr uint64_t kMaxDdsPixels = uint64_t{8192} * 8192;

}  // namespace morvale::browser
