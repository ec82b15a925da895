// Packages through the C interface: opening from files or memory, the
// entries by index, lookup by name, selection by pattern, reads, whole or
// in part, into the library's memory or the caller's, and digests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "handles.h"

using morvale::capi::EntryAt;
using morvale::capi::Guarded;
using morvale::capi::GuardedValue;
using morvale::capi::Refuse;

namespace morvale::capi {

const Entry* EntryAt(const char* function, const Package& package, size_t index) {
  const std::vector<Entry>& entries = package.entries();
  if (index >= entries.size()) {
    Refuse(function, "entry index " + std::to_string(index) + " is not below the package's " +
                         std::to_string(entries.size()) + " entries");
    return nullptr;
  }
  return &entries[index];
}

}  // namespace morvale::capi

namespace {

morvale_status Opened(std::optional<morvale::Package> package, const morvale::Error& error,
                      morvale_package** out) {
  if (!package) return morvale::capi::Fail(error);
  *out = morvale::capi::HandleOf<morvale_package>(
      new morvale::capi::PackageHolder{std::move(*package)});
  return MORVALE_OK;
}

}  // namespace

extern "C" {

morvale_status morvale_package_open(const char* toc_path, const char* data_path,
                                    morvale_package** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_open";
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    std::filesystem::path toc;
    morvale_status status = morvale::capi::PathOf(kFunction, "TOC", toc_path, &toc);
    if (status != MORVALE_OK) return status;
    morvale::Error error;
    if (data_path == nullptr) return Opened(morvale::Package::Open(toc, &error), error, out);
    std::filesystem::path data;
    status = morvale::capi::PathOf(kFunction, "DATA", data_path, &data);
    if (status != MORVALE_OK) return status;
    return Opened(morvale::Package::Open(toc, data, &error), error, out);
  });
}

morvale_status morvale_package_from_memory(const void* toc, size_t toc_size, const void* data,
                                           size_t data_size, morvale_package** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_from_memory";
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    if (toc == nullptr && toc_size != 0) return Refuse(kFunction, "the TOC is NULL");
    const auto* toc_bytes = static_cast<const uint8_t*>(toc);
    std::vector<uint8_t> toc_copy(toc_bytes, toc_bytes + toc_size);
    morvale::Error error;
    if (data == nullptr) {
      return Opened(morvale::Package::FromMemory(std::move(toc_copy), &error), error, out);
    }
    const auto* data_bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> data_copy(data_bytes, data_bytes + data_size);
    return Opened(morvale::Package::FromMemory(std::move(toc_copy), std::move(data_copy), &error),
                  error, out);
  });
}

void morvale_package_free(morvale_package* package) { morvale::capi::Free(package); }

void morvale_package_get_info_sized(const morvale_package* package, morvale_package_info* out,
                                    size_t out_size) {
  if (out == nullptr || out_size < morvale::capi::FirstSize<morvale_package_info>()) return;
  morvale_package_info info{};
  if (package != nullptr) {
    const morvale::Package p = morvale::capi::PackageOf(package);
    info.toc = p.toc_bytes();
    info.toc_size = p.toc_size();
    info.has_data = p.has_data() ? 1 : 0;
    info.data_size = p.data_size();
    info.is_signed = p.is_signed() ? 1 : 0;
    GuardedValue(0, [&] {
      info.record_count = p.record_count();
      info.stopped_at = p.stopped_at();
      info.walk_message_count = p.walk_messages().size();
      return 0;
    });
  }
  morvale::capi::GiveStruct(info, out, out_size);
}

const char* morvale_package_walk_message(const morvale_package* package, size_t index) {
  if (package == nullptr) return nullptr;
  return GuardedValue<const char*>(nullptr, [&]() -> const char* {
    const std::vector<std::string>& messages = morvale::capi::PackageOf(package).walk_messages();
    return index < messages.size() ? messages[index].c_str() : nullptr;
  });
}

size_t morvale_package_entry_count(const morvale_package* package) {
  if (package == nullptr) return 0;
  return GuardedValue<size_t>(0, [&] { return morvale::capi::PackageOf(package).entries().size(); });
}

morvale_status morvale_package_entries_sized(const morvale_package* package, size_t first,
                                             size_t count, void* out, size_t entry_size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_entries";
    if (count == 0) return MORVALE_OK;
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    if (entry_size < morvale::capi::FirstSize<morvale_entry>()) {
      return morvale::capi::RefuseSize(kFunction, "entries", entry_size,
                                       morvale::capi::FirstSize<morvale_entry>());
    }
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    const morvale::Package held = morvale::capi::PackageOf(package);
    if (EntryAt(kFunction, held, first) == nullptr) return morvale_last_error_kind();
    // The range by subtraction: first is below the count, and no more than
    // the entries after it are asked for.
    const std::vector<morvale::Entry>& entries = held.entries();
    if (count > entries.size() - first) {
      return Refuse(kFunction, std::to_string(count) + " entries from index " +
                                   std::to_string(first) + " are more than the package's " +
                                   std::to_string(entries.size() - first) + " from there");
    }
    if (count > SIZE_MAX / entry_size) {
      return Refuse(kFunction, std::to_string(count) + " entries of " +
                                   std::to_string(entry_size) + " bytes exceed the address space");
    }
    auto* bytes = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < count; ++i) {
      morvale::capi::GiveStruct(morvale::capi::EntryOf(entries[first + i]), bytes + i * entry_size,
                                entry_size);
    }
    return MORVALE_OK;
  });
}

int64_t morvale_package_find(const morvale_package* package, const char* name,
                             size_t name_length) {
  if (package == nullptr || (name == nullptr && name_length != 0)) return -1;
  return GuardedValue<int64_t>(-1, [&]() -> int64_t {
    const morvale::Entry* entry = morvale::capi::PackageOf(package).Find(
        std::string_view(name == nullptr ? "" : name, name_length));
    return entry == nullptr ? -1 : static_cast<int64_t>(entry->ordinal) - 1;
  });
}

morvale_status morvale_package_select(const morvale_package* package,
                                      const char* const* patterns, size_t count, size_t** indexes,
                                      size_t* index_count) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_select";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    if (indexes == nullptr || index_count == nullptr) {
      return Refuse(kFunction, "indexes or index_count is NULL");
    }
    std::vector<std::string> list;
    const morvale_status status = morvale::capi::PatternsOf(kFunction, patterns, count, &list);
    if (status != MORVALE_OK) return status;
    const std::vector<const morvale::Entry*> picked =
        morvale::capi::PackageOf(package).Select(list);
    size_t* array = nullptr;
    if (picked.size() > SIZE_MAX / sizeof(size_t)) throw std::bad_alloc();
    if (!picked.empty()) {
      array = static_cast<size_t*>(std::malloc(picked.size() * sizeof(size_t)));
      if (array == nullptr) throw std::bad_alloc();
      for (size_t i = 0; i < picked.size(); ++i) array[i] = picked[i]->ordinal - 1;
    }
    *indexes = array;
    *index_count = picked.size();
    return MORVALE_OK;
  });
}

morvale_status morvale_package_read(const morvale_package* package, size_t index, void** bytes,
                                    size_t* size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_read";
    if (bytes == nullptr || size == nullptr) return Refuse(kFunction, "bytes or size is NULL");
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    const morvale::Package held = morvale::capi::PackageOf(package);
    const morvale::Entry* entry = EntryAt(kFunction, held, index);
    if (entry == nullptr) return morvale_last_error_kind();
    // Whether the resource can be read at all, before its size, which a
    // refused record may claim as anything up to 4 GiB, is allocated: a read
    // of no bytes checks the record as a whole read does.
    size_t none = 0;
    morvale::Error error = held.ReadAt(*entry, 0, nullptr, 0, &none);
    if (!error.ok()) return morvale::capi::Fail(error);
    void* buffer = nullptr;
    if (entry->size != 0) {
      buffer = std::malloc(entry->size);
      if (buffer == nullptr) throw std::bad_alloc();
    }
    uint8_t nothing = 0;  // somewhere to point for an empty resource
    error = held.ReadInto(*entry, buffer != nullptr ? buffer : &nothing, entry->size);
    if (!error.ok()) {
      std::free(buffer);
      return morvale::capi::Fail(error);
    }
    *bytes = buffer;
    *size = entry->size;
    return MORVALE_OK;
  });
}

morvale_status morvale_package_read_into(const morvale_package* package, size_t index,
                                         void* buffer, size_t buffer_size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_read_into";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    const morvale::Package held = morvale::capi::PackageOf(package);
    const morvale::Entry* entry = EntryAt(kFunction, held, index);
    if (entry == nullptr) return morvale_last_error_kind();
    if (buffer == nullptr && entry->size != 0) return Refuse(kFunction, "the buffer is NULL");
    uint8_t none = 0;
    const morvale::Error error =
        held.ReadInto(*entry, buffer != nullptr ? buffer : &none, buffer_size);
    return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
  });
}

morvale_status morvale_package_read_at(const morvale_package* package, size_t index,
                                       uint64_t offset, void* buffer, size_t size, size_t* got) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_read_at";
    if (got == nullptr) return Refuse(kFunction, "got is NULL");
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    const morvale::Package held = morvale::capi::PackageOf(package);
    const morvale::Entry* entry = EntryAt(kFunction, held, index);
    if (entry == nullptr) return morvale_last_error_kind();
    if (buffer == nullptr && size != 0) return Refuse(kFunction, "the buffer is NULL");
    size_t read = 0;
    const morvale::Error error = held.ReadAt(*entry, offset, buffer, size, &read);
    if (!error.ok()) return morvale::capi::Fail(error);
    *got = read;
    return MORVALE_OK;
  });
}

morvale_status morvale_package_digest(const morvale_package* package, size_t index,
                                      uint8_t sha256[32]) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_digest";
    if (sha256 == nullptr) return Refuse(kFunction, "sha256 is NULL");
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    const morvale::Package held = morvale::capi::PackageOf(package);
    const morvale::Entry* entry = EntryAt(kFunction, held, index);
    if (entry == nullptr) return morvale_last_error_kind();
    morvale::Error error;
    const morvale::Sha256Digest digest = held.Digest(*entry, &error);
    if (!error.ok()) return morvale::capi::Fail(error);
    std::memcpy(sha256, digest.data(), digest.size());
    return MORVALE_OK;
  });
}

}  // extern "C"
