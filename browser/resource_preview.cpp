// Reading a resource for its preview through the library, a range at a time
// (Package::ReadAt), and answering with its facts, its bytes, its digest or
// its decoded picture.
#include "resource_preview.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "dds_image.h"
#include "json_text.h"
#include "resource_kind.h"

namespace morvale::browser {

namespace {

// Any other value, an entry without a refusal included, gives the empty string, which Facts writes
// as it is.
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
  // Two hex digits and the NUL that snprintf adds.
  char digits[3];
  for (const char c : bytes) {
    // Where char is signed, 0xe9 would be widened to 0xffffffe9 without the cast and come out cut
    // to "ff".
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    hex += digits;
  }
  return hex;
}

Reply BytesReply(std::string body, const char* type) { return {200, std::move(body), type}; }

// What the kind of a resource is told by: its first bytes.
constexpr size_t kSniffBytes = 64 * 1024;

// Up to `length` bytes of `entry` from `offset`, through the library's
// partial read.
Error ReadRange(const Package& package, const Entry& entry, uint64_t offset, size_t length,
                std::string* bytes) {
  // An offset at or past the end leaves 0 rather than a wrapped difference. For an entry of 100
  // bytes, offset 90 and length 64 ask for 10 bytes.
  const uint64_t left = offset < entry.size ? entry.size - offset : 0;
  bytes->resize(static_cast<size_t>(std::min<uint64_t>(length, left)));
  size_t got = 0;
  const Error error = package.ReadAt(entry, offset, bytes->data(), bytes->size(), &got);
  // The buffer is cut to what was really read, and emptied on an error, so a caller never sees the
  // zeros that resize put there.
  bytes->resize(error.ok() ? got : 0);
  return error;
}

}  // namespace

// Exactly one of `entry` and `error` is set, so callers test `entry` alone. The entry belongs to
// the package held in the same Record, which must be kept while the entry is used.
ResourcePreview::Record ResourcePreview::Find(uint32_t ordinal) {
  Record record;
  record.package = view_->package();
  if (!record.package) {
    record.error = "No package is open.";
    return record;
  }
  const std::vector<Entry>& entries = record.package->entries();
  // Ordinals count from 1, so 0 is refused before `ordinal - 1` can wrap.
  if (ordinal == 0 || ordinal > entries.size()) {
    record.error = "No such record.";
    return record;
  }
  record.entry = &entries[ordinal - 1];
  return record;
}

Reply ResourcePreview::Facts(uint32_t ordinal) {
  const Record record = Find(ordinal);
  if (record.entry == nullptr) return ErrorReply(404, record.error);
  const Entry& entry = *record.entry;
  JsonWriter json;
  json.BeginObject();
  json.Key("ordinal").Number(entry.ordinal);
  json.Key("name").String(DisplayText(entry.name));
  // Hex lets bytes that are not UTF-8 pass through the JSON unchanged.
  if (entry.raw_path != entry.name) json.Key("raw_name").String(HexBytes(entry.raw_path));
  json.Key("size").Number(entry.size);
  json.Key("offset").Number(entry.offset);
  // "0x", 16 digits and the NUL take 19 bytes. The node goes out as a string because a JavaScript
  // number is exact only up to 2^53.
  char node[24];
  std::snprintf(node, sizeof node, "0x%016llx",
                static_cast<unsigned long long>(entry.class_object_type_node));
  json.Key("node").String(node);
  json.Key("flag").Number(entry.flag);
  json.Key("refusal").String(RefusalText(entry.refusal));
  std::string head;
  // A failed read still answers 200, unlike in the calls below: the record's own facts hold, and
  // the kind "none" with the message tells the page that the bytes cannot be had.
  const Error error = ReadRange(*record.package, entry, 0, kSniffBytes, &head);
  if (error.ok()) {
    const ResourceKind kind = SniffResource(
        entry.name, reinterpret_cast<const uint8_t*>(head.data()), head.size());
    json.Key("kind").String(kind.kind);
    json.Key("error").String("");
  } else {
    json.Key("kind").String("none");
    json.Key("error").String(error.message);
  }
  json.EndObject();
  return {200, json.text()};
}

Reply ResourcePreview::Bytes(uint32_t ordinal, uint64_t offset, uint64_t length) {
  const Record record = Find(ordinal);
  if (record.entry == nullptr) return ErrorReply(404, record.error);
  std::string bytes;
  // The limit is applied in 64 bits before the cast, so a huge length cannot be cut to a wrong
  // small one where size_t has 32 bits. A request for 1 GiB gets at most 16 MiB.
  const Error error = ReadRange(*record.package, *record.entry, offset,
                                static_cast<size_t>(std::min(length, kRangeLimit)), &bytes);
  if (!error.ok()) return ErrorReply(422, error.message);
  return BytesReply(std::move(bytes), "application/octet-stream");
}

Reply ResourcePreview::Raw(uint32_t ordinal) {
  const Record record = Find(ordinal);
  if (record.entry == nullptr) return ErrorReply(404, record.error);
  std::string head;
  const Error error = ReadRange(*record.package, *record.entry, 0, kSniffBytes, &head);
  if (!error.ok()) return ErrorReply(422, error.message);
  const ResourceKind kind = SniffResource(
      record.entry->name, reinterpret_cast<const uint8_t*>(head.data()), head.size());
  // The string_view makes this a comparison of text, not of addresses. Only pictures are limited,
  // and one of exactly kPreviewLimit bytes still passes; sounds and other bytes are streamed at
  // any size.
  if (std::string_view(kind.kind) == "image" && record.entry->size > kPreviewLimit) {
    return ErrorReply(422, "The picture is too large to show here (" +
                               std::to_string(record.entry->size) + " bytes; up to " +
                               std::to_string(kPreviewLimit) + ").");
  }
  Reply reply;
  reply.type = kind.mime;
  reply.streamed_size = record.entry->size;
  // The package (a shared value) and its entry live as long as the stream.
  auto package = std::make_shared<const Package>(*record.package);
  // The entry is taken again from the shared package, since `record` ends with this call while the
  // stream runs later. Find has already checked the ordinal.
  const Entry* entry = &package->entries()[ordinal - 1];
  // std::function copies its callable; with a shared_ptr captured, all copies use one package and
  // `entry` stays valid in each. A false result cuts the answer off, as the status has been chosen
  // by then.
  reply.stream = [package, entry](uint64_t offset, size_t length, std::string* piece) {
    return ReadRange(*package, *entry, offset, length, piece).ok();
  };
  return reply;
}

Reply ResourcePreview::Digest(uint32_t ordinal) {
  const Record record = Find(ordinal);
  if (record.entry == nullptr) return ErrorReply(404, record.error);
  Error error;
  // The digest means something only when `error` is ok, so the error is checked before it is
  // written out.
  const Sha256Digest digest = record.package->Digest(*record.entry, &error);
  if (!error.ok()) return ErrorReply(422, error.message);
  JsonWriter json;
  json.BeginObject().Key("sha256").String(DigestHex(digest)).EndObject();
  return {200, json.text()};
}

Reply ResourcePreview::Dds(uint32_t ordinal) {
  const Record record = Find(ordinal);
  if (record.entry == nullptr) return ErrorReply(404, record.error);
  std::string head;
  // The facts are read from the first 64 KiB, so a texture over kPreviewLimit still gets them
  // although DdsPixels refuses it.
  Error read = ReadRange(*record.package, *record.entry, 0, kSniffBytes, &head);
  if (!read.ok()) return ErrorReply(422, read.message);
  std::string error;
  const std::optional<DdsFacts> facts =
      ReadDdsFacts(reinterpret_cast<const uint8_t*>(head.data()), head.size(), &error);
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
  const Record record = Find(ordinal);
  if (record.entry == nullptr) return ErrorReply(404, record.error);
  // Checked before Read, which brings the whole resource into memory.
  if (record.entry->size > kPreviewLimit) {
    return ErrorReply(422, "The texture is too large to show here (" +
                               std::to_string(record.entry->size) + " bytes; up to " +
                               std::to_string(kPreviewLimit) + ").");
  }
  Error read;
  const std::vector<uint8_t> bytes = record.package->Read(*record.entry, &read);
  if (!read.ok()) return ErrorReply(422, read.message);
  std::string error;
  std::optional<DdsPicture> picture = DecodeDds(bytes.data(), bytes.size(), &error);
  if (!picture) return ErrorReply(422, error);
  // The body is pixels alone, without width or height; those have to come from Dds.
  return BytesReply(std::string(picture->rgba.begin(), picture->rgba.end()),
                    "application/octet-stream");
}

}  // namespace morvale::browser
