// The preview of one resource: its record's facts and kind, its bytes (a
// range of them for the hex and text views, all of them with the type of a
// picture or a sound), and the header and picture of a DDS texture. The
// bytes of the last resource read are kept, so that the views of one
// resource read it once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package_view.h"
#include "reply.h"

namespace morvale::browser {

// Resources up to this size are read for a preview.
constexpr uint64_t kPreviewLimit = uint64_t{256} << 20;

class ResourcePreview {
 public:
  explicit ResourcePreview(PackageView* view) : view_(view) {}

  // {"ordinal", "name", "raw_name" (hex, when it differs), "size", "offset",
  //  "node", "flag", "refusal", "kind", "error"}: "error" is the library's
  // message when the resource cannot be read.
  Reply Facts(uint32_t ordinal);
  // Up to `length` bytes from `offset`, as application/octet-stream.
  Reply Bytes(uint32_t ordinal, uint64_t offset, uint64_t length);
  // All of it, typed as the picture or sound it is (else as bytes).
  Reply Raw(uint32_t ordinal);
  // {"format", "width", "height", "depth", "mip_levels", "array_size",
  //  "cubemap", "can_show", "cannot_show"}, or the error.
  Reply Dds(uint32_t ordinal);
  // The first level's picture as RGBA bytes, row by row.
  Reply DdsPixels(uint32_t ordinal);

 private:
  struct Read {
    std::optional<Package> package;
    const Entry* entry = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::string error;  // when the entry or its bytes could not be had
  };
  // The record `ordinal` of the package shown, and its bytes.
  Read ReadResource(uint32_t ordinal);

  PackageView* view_;
  std::mutex mutex_;
  uint64_t cached_serial_ = 0;   // guarded by mutex_
  uint32_t cached_ordinal_ = 0;  // guarded by mutex_
  std::shared_ptr<const std::vector<uint8_t>> cached_;  // guarded by mutex_
};

}  // namespace morvale::browser
