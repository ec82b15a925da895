// What a resource is, for its preview: told by its first bytes (the
// signatures of PNG, JPEG, GIF, BMP, WebP, WAV, Ogg and DDS), else as text
// when its name or its bytes say so, else binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvale::browser {

struct ResourceKind {
  const char* kind;  // "image", "audio", "dds", "text" or "binary"
  // The type the resource is served with: one the browser shows as a
  // picture or plays, never one it would run as a page or a script.
  const char* mime;
};

ResourceKind SniffResource(std::string_view name, const uint8_t* bytes, size_t size);

}  // namespace morvale::browser
