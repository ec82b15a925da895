// Packages through the C interface: opening from files or memory, the
// entries by index, lookup by name, selection by pattern, and reads into
// the library's memory or the caller's.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "handles.h"

using morvale::capi::Guarded;
using morvale::capi::GuardedValue;
using morvale::capi::Refuse;

namespace {

// The entry at `index`, or null after the last error.
const morvale::Entry* EntryAt(const char* function, const morvale_package* package,
                              size_t index) {
  if (package == nullptr) {
    Refuse(function, "no package was given");
    return nullptr;
  }
  const std::vector<morvale::Entry>& entries = package->package.entries();
  if (index >= entries.size()) {
    Refuse(function, "entry index " + std::to_string(index) + " is not below the package's " +
                         std::to_string(entries.size()) + " entries");
    return nullptr;
  }
  return &entries[index];
}

morvale_status Opened(std::optional<morvale::Package> package, const morvale::Error& error,
                      morvale_package** out) {
  if (!package) return morvale::capi::Fail(error);
  *out = new morvale_package{std::move(*package)};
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

void morvale_package_free(morvale_package* package) { delete package; }

void morvale_package_get_info(const morvale_package* package, morvale_package_info* out) {
  if (out == nullptr) return;
  *out = morvale_package_info{};
  if (package == nullptr) return;
  const morvale::Package& p = package->package;
  out->toc = p.toc_bytes();
  out->toc_size = p.toc_size();
  out->has_data = p.has_data() ? 1 : 0;
  out->data_size = p.data_size();
  GuardedValue(0, [&] {
    out->record_count = p.record_count();
    out->stopped_at = p.stopped_at();
    out->walk_message_count = p.walk_messages().size();
    return 0;
  });
}

const char* morvale_package_walk_message(const morvale_package* package, size_t index) {
  if (package == nullptr) return nullptr;
  return GuardedValue<const char*>(nullptr, [&]() -> const char* {
    const std::vector<std::string>& messages = package->package.walk_messages();
    return index < messages.size() ? messages[index].c_str() : nullptr;
  });
}

size_t morvale_package_entry_count(const morvale_package* package) {
  if (package == nullptr) return 0;
  return GuardedValue<size_t>(0, [&] { return package->package.entries().size(); });
}

morvale_status morvale_package_entry(const morvale_package* package, size_t index,
                                     morvale_entry* out) {
  return morvale_package_entries(package, index, 1, out);
}

morvale_status morvale_package_entries(const morvale_package* package, size_t first, size_t count,
                                       morvale_entry* out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_entries";
    if (count == 0) return MORVALE_OK;
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    if (EntryAt(kFunction, package, first) == nullptr ||
        (count > 1 && EntryAt(kFunction, package, first + count - 1) == nullptr)) {
      return morvale_last_error_kind();
    }
    const std::vector<morvale::Entry>& entries = package->package.entries();
    for (size_t i = 0; i < count; ++i) out[i] = morvale::capi::EntryOf(entries[first + i]);
    return MORVALE_OK;
  });
}

int64_t morvale_package_find(const morvale_package* package, const char* name,
                             size_t name_length) {
  if (package == nullptr || (name == nullptr && name_length != 0)) return -1;
  return GuardedValue<int64_t>(-1, [&]() -> int64_t {
    const morvale::Entry* entry =
        package->package.Find(std::string_view(name == nullptr ? "" : name, name_length));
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
    const std::vector<const morvale::Entry*> picked = package->package.Select(list);
    size_t* array = nullptr;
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
    const morvale::Entry* entry = EntryAt(kFunction, package, index);
    if (entry == nullptr) return morvale_last_error_kind();
    void* buffer = nullptr;
    if (entry->size != 0) {
      buffer = std::malloc(entry->size);
      if (buffer == nullptr) throw std::bad_alloc();
    }
    uint8_t none = 0;  // somewhere to point for an empty resource
    const morvale::Error error =
        package->package.ReadInto(*entry, buffer != nullptr ? buffer : &none, entry->size);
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
    const morvale::Entry* entry = EntryAt(kFunction, package, index);
    if (entry == nullptr) return morvale_last_error_kind();
    if (buffer == nullptr && entry->size != 0) return Refuse(kFunction, "the buffer is NULL");
    uint8_t none = 0;
    const morvale::Error error =
        package->package.ReadInto(*entry, buffer != nullptr ? buffer : &none, buffer_size);
    return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
  });
}

}  // extern "C"
