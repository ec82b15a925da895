// The preview of one resource: its record's facts and kind, its bytes (a
// range of them for the hex and text views, all of them streamed with the
// type of a picture or a sound), its SHA-256, and the header and picture of
// a DDS texture. Only what a view shows is read (Package::ReadAt), but for a
// DDS picture, which the program decodes from the whole resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package_view.h"
#include "reply.h"

namespace morvale::browser {

// Resources read whole (a DDS picture) or shown whole by the browser (a
// picture) are up to this size.
constexpr uint64_t kPreviewLimit = uint64_t{256} << 20;
// The most bytes one request for a range gets.
constexpr uint64_t kRangeLimit = uint64_t{16} << 20;

class ResourcePreview {
 public:
  explicit ResourcePreview(PackageView* view) : view_(view) {}

  // {"ordinal", "name", "raw_name" (hex, when it differs), "size", "offset",
  //  "node", "flag", "refusal", "kind", "error"}: "error" is the library's
  // message when the resource cannot be read. Reads its first bytes only.
  Reply Facts(uint32_t ordinal);
  // Up to `length` bytes (at most kRangeLimit) from `offset`, as
  // application/octet-stream.
  Reply Bytes(uint32_t ordinal, uint64_t offset, uint64_t length);
  // All of it, streamed, typed as the picture or sound it is (else as
  // bytes); a picture only up to kPreviewLimit.
  Reply Raw(uint32_t ordinal);
  // {"sha256"}: 64 hex digits, as sha256sum gives them for the extracted
  // file; or the library's error.
  Reply Digest(uint32_t ordinal);
  // {"format", "width", "height", "depth", "mip_levels", "array_size",
  //  "cubemap", "can_show", "cannot_show"}, or the error.
  Reply Dds(uint32_t ordinal);
  // The first level's picture as RGBA bytes, row by row.
  Reply DdsPixels(uint32_t ordinal);

 private:
  // The record `ordinal` of the package shown; `error` when there is none.
  struct Record {
    std::optional<Package> package;
    const Entry* entry = nullptr;
    std::string error;
  };
  Record Find(uint32_t ordinal);

  PackageView* view_;
};

}  // namespace morvale::browser
