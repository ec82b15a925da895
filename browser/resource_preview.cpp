// Reading a resource for its preview through the library, and answering
// with its facts, its bytes or its decoded picture.
#include "resource_preview.h"

#include <algorithm>
#include <cstdio>

#include "dds_image.h"
#include "json_text.h"
#include "resource_kind.h"

namespace morvale::browser {

namespace {

const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kOutsideData: return "its offset and size do not lie inside the DATA";
    case Refusal::kLineEnd: return "its name holds a line end";
    case Refusal::kNamesDirectory: return "its name names a directory";
    default: return "";
  }
}

std::string HexBytes(std::string_view bytes) {
  std::string hex;
  char digits[3];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    hex += digits;
  }
  return hex;
}

Reply BytesReply(std::string body, const char* type) { return {200, std::move(body), type}; }

}  // namespace

ResourcePreview::Read ResourcePreview::ReadResource(uint32_t ordinal) {
  Read read;
  uint64_t serial = 0;
  read.package = view_->package(&serial);
  if (!read.package) {
    read.error = "No package is open.";
    return read;
  }
  const std::vector<Entry>& entries = read.package->entries();
  if (ordinal == 0 || ordinal > entries.size()) {
    read.error = "No such record.";
    return read;
  }
  read.entry = &entries[ordinal - 1];
  if (read.entry->size > kPreviewLimit) {
    read.error = "The resource is too large to preview here (" + std::to_string(read.entry->size) +
                 " bytes; up to " + std::to_string(kPreviewLimit) + ").";
    return read;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cached_ && cached_serial_ == serial && cached_ordinal_ == ordinal) {
      read.bytes = cached_;
      return read;
    }
  }
  Error error;
  std::vector<uint8_t> bytes = read.package->Read(*read.entry, &error);
  if (!error.ok()) {
    read.error = error.message;
    return read;
  }
  read.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  std::lock_guard<std::mutex> lock(mutex_);
  cached_serial_ = serial;
  cached_ordinal_ = ordinal;
  cached_ = read.bytes;
  return read;
}

Reply ResourcePreview::Facts(uint32_t ordinal) {
  const Read read = ReadResource(ordinal);
  if (read.entry == nullptr) return ErrorReply(404, read.error);
  const Entry& entry = *read.entry;
  JsonWriter json;
  json.BeginObject();
  json.Key("ordinal").Number(entry.ordinal);
  json.Key("name").String(DisplayText(entry.name));
  if (entry.raw_path != entry.name) json.Key("raw_name").String(HexBytes(entry.raw_path));
  json.Key("size").Number(entry.size);
  json.Key("offset").Number(entry.offset);
  char node[24];
  std::snprintf(node, sizeof node, "0x%016llx",
                static_cast<unsigned long long>(entry.class_object_type_node));
  json.Key("node").String(node);
  json.Key("flag").Number(entry.flag);
  json.Key("refusal").String(RefusalText(entry.refusal));
  if (read.bytes) {
    const ResourceKind kind = SniffResource(entry.name, read.bytes->data(), read.bytes->size());
    json.Key("kind").String(kind.kind);
    json.Key("error").String("");
  } else {
    json.Key("kind").String("none");
    json.Key("error").String(read.error);
  }
  json.EndObject();
  return {200, json.text()};
}

Reply ResourcePreview::Bytes(uint32_t ordinal, uint64_t offset, uint64_t length) {
  const Read read = ReadResource(ordinal);
  if (!read.bytes) return ErrorReply(read.entry == nullptr ? 404 : 422, read.error);
  const std::vector<uint8_t>& bytes = *read.bytes;
  const uint64_t start = std::min<uint64_t>(offset, bytes.size());
  const uint64_t count = std::min<uint64_t>(length, bytes.size() - start);
  return BytesReply(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                bytes.begin() + static_cast<std::ptrdiff_t>(start + count)),
                    "application/octet-stream");
}

Reply ResourcePreview::Raw(uint32_t ordinal) {
  const Read read = ReadResource(ordinal);
  if (!read.bytes) return ErrorReply(read.entry == nullptr ? 404 : 422, read.error);
  const std::vector<uint8_t>& bytes = *read.bytes;
  const ResourceKind kind = SniffResource(read.entry->name, bytes.data(), bytes.size());
  return BytesReply(std::string(bytes.begin(), bytes.end()), kind.mime);
}

Reply ResourcePreview::Dds(uint32_t ordinal) {
  const Read read = ReadResource(ordinal);
  if (!read.bytes) return ErrorReply(read.entry == nullptr ? 404 : 422, read.error);
  std::string error;
  const std::optional<DdsFacts> facts = ReadDdsFacts(read.bytes->data(), read.bytes->size(), &error);
  if (!facts) return ErrorReply(422, error);
  JsonWriter json;
  json.BeginObject();
  json.Key("format").String(facts->format);
  json.Key("width").Number(facts->width);
  json.Key("height").Number(facts->height);
  json.Key("depth").Number(facts->depth);
  json.Key("mip_levels").Number(facts->mip_levels);
  json.Key("array_size").Number(facts->array_size);
  json.Key("cubemap").Bool(facts->cubemap);
  json.Key("can_show").Bool(facts->can_show);
  json.Key("cannot_show").String(facts->cannot_show);
  json.EndObject();
  return {200, json.text()};
}

Reply ResourcePreview::DdsPixels(uint32_t ordinal) {
  const Read read = ReadResource(ordinal);
  if (!read.bytes) return ErrorReply(read.entry == nullptr ? 404 : 422, read.error);
  std::string error;
  std::optional<DdsPicture> picture = DecodeDds(read.bytes->data(), read.bytes->size(), &error);
  if (!picture) return ErrorReply(422, error);
  return BytesReply(std::string(picture->rgba.begin(), picture->rgba.end()),
                    "application/octet-stream");
}

}  // namespace morvale::browser
