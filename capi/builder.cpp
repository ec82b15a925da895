// Building packages through the C interface: resources added from memory
// (copied), from files, from a directory or from a listing, or the records
// of a package replaced, removed and added to; written to files or to memory
// that the caller frees with morvale_free.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "handles.h"

using morvale::capi::Guarded;
using morvale::capi::Refuse;

namespace {

// The C++ options of the caller's `given` (NULL: the defaults).
morvale_status OptionsOf(const char* function, const morvale_build_options* given,
                         morvale::BuildOptions* cpp) {
  // The caller's `cpp` keeps the values it was constructed with.
  if (given == nullptr) return MORVALE_OK;
  morvale_build_options options;
  // `options` holds the defaults before TakeOptions gets it together with the caller's struct.
  // From there on only `options` is read, never `given`, whose size may differ from the struct
  // known here.
  morvale_build_options_init(&options);
  const morvale_status status = morvale::capi::TakeOptions(function, *given, &options);
  if (status != MORVALE_OK) return status;
  cpp->keys = morvale::capi::KeysOf(options.keys);
  cpp->jobs = options.jobs;
  cpp->progress = morvale::capi::ProgressOf(options.progress, options.progress_user);
  cpp->messages = morvale::capi::MessagesOf(options.messages, options.messages_user);
  // Without a callback from the caller, messages go to a function that drops them, so `messages`
  // is never left empty once options were given.
  if (!cpp->messages) cpp->messages = [](std::string_view) {};
  cpp->cancel = morvale::capi::CancelOf(options.cancel);
  return MORVALE_OK;
}

// Turns a build's outcome into the status a C caller gets; a failure's error goes through Fail.
// Only the error is looked at here, so the counts in the result have to be taken out before it.
morvale_status StatusOf(const morvale::BuildResult& result) {
  return result.ok() ? MORVALE_OK : morvale::capi::Fail(result.error);
}

morvale_status StatusOf(const morvale::Error& error) {
  return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
}

// `bytes` in memory of the C library's allocator; NULL for none.
void* CopyOut(const std::vector<uint8_t>& bytes) {
  // malloc(0) may return either NULL or a pointer, depending on the C library. Returning early
  // makes an empty result NULL everywhere.
  if (bytes.empty()) return nullptr;
  void* copy = std::malloc(bytes.size());
  // Thrown rather than returned as NULL, which already stands for an empty result. The callers run
  // inside Guarded, so the exception reaches it and not the C code directly.
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

// The checks shared by the calls that give a resource's bytes from memory
// (add, replace): `take` hands the bytes to the builder.
template <typename Take>
morvale_status FromMemory(const char* function, morvale_builder* builder, const char* name,
                          const void* bytes, size_t size, Take take) {
  // The checks and the call of `take` both run inside Guarded, so the copying of the bytes, which
  // can throw, is covered too.
  return Guarded([&] {
    if (builder == nullptr || name == nullptr) return Refuse(function, "builder or name is NULL");
    // NULL with a size of 0 is allowed and adds an empty resource: `first + 0` on a null pointer
    // is valid and gives an empty vector.
    if (bytes == nullptr && size != 0) return Refuse(function, "the bytes are NULL");
    const auto* first = static_cast<const uint8_t*>(bytes);
    // The vector is a copy made before `take` runs, so the caller may free or change its bytes as
    // soon as the call returns.
    return StatusOf(take(morvale::capi::Held(builder)->builder,
                         std::vector<uint8_t>(first, first + size)));
  });
}

// The same for the calls that name a file of the bytes (add_file,
// replace_file).
template <typename Take>
morvale_status FromFile(const char* function, morvale_builder* builder, const char* name,
                        const char* path, Take take) {
  // Only the builder and the name are checked here. The path goes to PathOf, whose refusal is
  // returned as it stands, and `take` is not called then, so the builder is left as it was.
  return Guarded([&] {
    if (builder == nullptr || name == nullptr) return Refuse(function, "builder or name is NULL");
    std::filesystem::path file;
    const morvale_status status = morvale::capi::PathOf(function, "resource file", path, &file);
    if (status != MORVALE_OK) return status;
    return StatusOf(take(morvale::capi::Held(builder)->builder, std::move(file)));
  });
}

}  // namespace

extern "C" {

// The caller's own size of the struct goes along with the defaults, because a C program may have
// been compiled with another size of it than this library.
void morvale_build_options_init_sized(morvale_build_options* options, size_t options_size) {
  morvale::capi::InitOptions(options, options_size, morvale_build_options{});
}

morvale_status morvale_builder_create(morvale_builder** out) {
  return Guarded([&] {
    // Checked before the holder is allocated, as there would be nowhere to put the handle. The
    // caller owns the handle and gives it back with morvale_builder_free.
    if (out == nullptr) return Refuse("morvale_builder_create", "out is NULL");
    *out = morvale::capi::HandleOf<morvale_builder>(new morvale::capi::BuilderHolder);
    return MORVALE_OK;
  });
}

void morvale_builder_free(morvale_builder* builder) { morvale::capi::Free(builder); }

morvale_status morvale_builder_add(morvale_builder* builder, const char* name, const void* bytes,
                                   size_t size, uint64_t node, uint8_t flag) {
  // The lambda captures by reference, which holds because FromMemory calls it before returning. It
  // runs only after the NULL checks, so `name` can be used in it unchecked.
  return FromMemory("morvale_builder_add", builder, name, bytes, size,
                    [&](morvale::PackageBuilder& held, std::vector<uint8_t> resource) {
                      return held.Add(name, std::move(resource), node, flag);
                    });
}

morvale_status morvale_builder_add_file(morvale_builder* builder, const char* name,
                                        const char* path, uint64_t node, uint8_t flag) {
  // As with the bytes above, the lambda sees `name` only after FromFile has checked it, and gets a
  // path that PathOf has accepted.
  return FromFile("morvale_builder_add_file", builder, name, path,
                  [&](morvale::PackageBuilder& held, std::filesystem::path file) {
                    return held.AddFile(name, std::move(file), node, flag);
                  });
}

// PathOf comes before the builder is touched, so a refused path adds nothing.
morvale_status morvale_builder_add_listing(morvale_builder* builder, const char* listing) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_add_listing";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    std::filesystem::path path;
    const morvale_status status = morvale::capi::PathOf(kFunction, "listing", listing, &path);
    if (status != MORVALE_OK) return status;
    return StatusOf(morvale::capi::Held(builder)->builder.AddListing(std::move(path)));
  });
}

// There is no status to return here, so NULL counts as 0 and cannot be told from an empty builder.
size_t morvale_builder_size(const morvale_builder* builder) {
  return builder != nullptr ? morvale::capi::Held(builder)->builder.size() : 0;
}

morvale_status morvale_builder_write(const morvale_builder* builder, const char* toc_path,
                                     const char* data_path, const morvale_build_options* options) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_write";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    std::filesystem::path toc;
    std::filesystem::path data;
    // Each step runs only while the status is still MORVALE_OK, so the first failure is the one
    // reported: with both paths bad, the caller hears about the TOC. Nothing is written until the
    // paths and the options have all passed.
    morvale_status status = morvale::capi::PathOf(kFunction, "TOC", toc_path, &toc);
    if (status == MORVALE_OK) status = morvale::capi::PathOf(kFunction, "DATA", data_path, &data);
    morvale::BuildOptions cpp;
    if (status == MORVALE_OK) status = OptionsOf(kFunction, options, &cpp);
    if (status != MORVALE_OK) return status;
    return StatusOf(morvale::capi::Held(builder)->builder.Write(toc, data, cpp));
  });
}

// The same write as morvale_builder_write, with the counts of what was done given back as well.
// `result` may be NULL, and `result_size` is then not looked at.
morvale_status morvale_builder_write_sized(const morvale_builder* builder, const char* toc_path,
                                           const char* data_path,
                                           const morvale_build_options* options,
                                           morvale_build_result* result, size_t result_size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_write_sized";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    // Checked before the build, so that a struct too small for the counts is refused while no file
    // has been written yet.
    if (result != nullptr && result_size < morvale::capi::FirstSize<morvale_build_result>()) {
      return morvale::capi::RefuseSize(kFunction, "result", result_size,
                                       morvale::capi::FirstSize<morvale_build_result>());
    }
    std::filesystem::path toc;
    std::filesystem::path data;
    morvale_status status = morvale::capi::PathOf(kFunction, "TOC", toc_path, &toc);
    if (status == MORVALE_OK) status = morvale::capi::PathOf(kFunction, "DATA", data_path, &data);
    morvale::BuildOptions cpp;
    if (status == MORVALE_OK) status = OptionsOf(kFunction, options, &cpp);
    if (status != MORVALE_OK) return status;
    const morvale::BuildResult built = morvale::capi::Held(builder)->builder.Write(toc, data, cpp);
    // On a failure the caller's struct is left untouched, so its numbers mean something only after
    // MORVALE_OK.
    if (built.ok() && result != nullptr) {
      // The result is filled in a local struct that starts as zeros, then handed over with the
      // caller's size, so this code never writes straight into a struct whose size may differ from
      // its own.
      morvale_build_result out{};
      out.resources_written = built.resources_written;
      out.resources_replaced = built.resources_replaced;
      out.resources_added = built.resources_added;
      out.resources_removed = built.resources_removed;
      out.unchanged = built.unchanged ? 1 : 0;
      morvale::capi::GiveStruct(out, result, result_size);
    }
    return StatusOf(built);
  });
}

// The four outputs are set together at the very end, so a failure leaves them all as they were and
// the caller has nothing to free. After MORVALE_OK the caller owns both blocks and frees each on
// its own; an empty one is NULL with a size of 0.
morvale_status morvale_builder_write_to_memory(const morvale_builder* builder,
                                               const morvale_build_options* options, void** toc,
                                               size_t* toc_size, void** data, size_t* data_size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_write_to_memory";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    if (toc == nullptr || toc_size == nullptr || data == nullptr || data_size == nullptr) {
      return Refuse(kFunction, "an output pointer is NULL");
    }
    morvale::BuildOptions cpp;
    const morvale_status status = OptionsOf(kFunction, options, &cpp);
    if (status != MORVALE_OK) return status;
    std::vector<uint8_t> toc_bytes;
    std::vector<uint8_t> data_bytes;
    const morvale::BuildResult result = morvale::capi::Held(builder)->builder.WriteToMemory(&toc_bytes, &data_bytes, cpp);
    // Returned before any copy is made, so a failed build has no memory to give back.
    if (!result.ok()) return StatusOf(result);
    void* toc_copy = CopyOut(toc_bytes);
    void* data_copy = nullptr;
    // The second copy can throw when the first has already been made. Nobody else knows of that
    // block yet, so it is freed here and the exception goes on to Guarded. A NULL from an empty
    // TOC is fine for free.
    try {
      data_copy = CopyOut(data_bytes);
    } catch (...) {
      std::free(toc_copy);
      throw;
    }
    *toc = toc_copy;
    *toc_size = toc_bytes.size();
    *data = data_copy;
    *data_size = data_bytes.size();
    return MORVALE_OK;
  });
}

// Needs no builder handle: the listing's path and the options go straight to PackageListing. The
// path is checked first, so with both wrong its refusal is the one returned.
morvale_status morvale_package_listing(const char* listing, const morvale_build_options* options) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_package_listing";
    std::filesystem::path path;
    morvale::BuildOptions cpp;
    morvale_status status = morvale::capi::PathOf(kFunction, "listing", listing, &path);
    if (status == MORVALE_OK) status = OptionsOf(kFunction, options, &cpp);
    if (status != MORVALE_OK) return status;
    return StatusOf(morvale::PackageListing(path, cpp));
  });
}

morvale_status morvale_builder_from_package(const morvale_package* package,
                                            morvale_builder** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_from_package";
    // Both pointers are checked together, before PackageOf uses the package and before anything is
    // allocated.
    if (package == nullptr || out == nullptr) return Refuse(kFunction, "package or out is NULL");
    // `*out` is set only once the holder is complete, so when From throws, the caller's pointer is
    // unchanged. The new handle is freed with morvale_builder_free, apart from the package's own.
    auto* holder = new morvale::capi::BuilderHolder{
        morvale::PackageBuilder::From(morvale::capi::PackageOf(package))};
    *out = morvale::capi::HandleOf<morvale_builder>(holder);
    return MORVALE_OK;
  });
}

// Shares its checks and its copy of the bytes with morvale_builder_add; only the builder's method
// differs. An error from Replace comes back as the status.
morvale_status morvale_builder_replace(morvale_builder* builder, const char* name,
                                       const void* bytes, size_t size, uint64_t node,
                                       uint8_t flag) {
  return FromMemory("morvale_builder_replace", builder, name, bytes, size,
                    [&](morvale::PackageBuilder& held, std::vector<uint8_t> resource) {
                      return held.Replace(name, std::move(resource), node, flag);
                    });
}

morvale_status morvale_builder_replace_file(morvale_builder* builder, const char* name,
                                            const char* path, uint64_t node, uint8_t flag) {
  // The file counterpart of morvale_builder_replace, with the path checked by FromFile before
  // ReplaceFile gets it.
  return FromFile("morvale_builder_replace_file", builder, name, path,
                  [&](morvale::PackageBuilder& held, std::filesystem::path file) {
                    return held.ReplaceFile(name, std::move(file), node, flag);
                  });
}

morvale_status morvale_builder_remove(morvale_builder* builder, const char* name,
                                      uint64_t* removed) {
  return Guarded([&] {
    if (builder == nullptr || name == nullptr) {
      return Refuse("morvale_builder_remove", "builder or name is NULL");
    }
    // A name that matches nothing is no failure: the status is MORVALE_OK all the same, and only
    // the count of 0 tells. A caller who cares must pass `removed`.
    const uint64_t count = morvale::capi::Held(builder)->builder.Remove(name);
    if (removed != nullptr) *removed = count;
    return MORVALE_OK;
  });
}

morvale_status morvale_builder_remove_matching(morvale_builder* builder,
                                               const char* const* patterns, size_t count,
                                               uint64_t* matched) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_remove_matching";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    std::vector<std::string> cpp;
    const morvale_status status = morvale::capi::PatternsOf(kFunction, patterns, count, &cpp);
    // The patterns are all taken over before RemoveMatching runs, so when they are refused no
    // record has been removed.
    if (status != MORVALE_OK) return status;
    const std::vector<uint64_t> counts = morvale::capi::Held(builder)->builder.RemoveMatching(cpp);
    // All the counts RemoveMatching returns are copied, and `matched` carries no size of its own,
    // so the caller's array must have room for them. NULL means the counts are not wanted.
    if (matched != nullptr) std::copy(counts.begin(), counts.end(), matched);
    return MORVALE_OK;
  });
}

morvale_status morvale_builder_add_directory(morvale_builder* builder, const char* directory,
                                             const char* prefix, uint64_t node, uint8_t flag) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_add_directory";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    std::filesystem::path path;
    const morvale_status status = morvale::capi::PathOf(kFunction, "directory", directory, &path);
    if (status != MORVALE_OK) return status;
    // One node and one flag are given for the whole directory; this call has no way to set them
    // file by file.
    morvale::ResourceAttributes attributes;
    attributes.class_object_type_node = node;
    attributes.flag = flag;
    // A NULL prefix is passed on as an empty one, since a std::string cannot be made from NULL.
    return StatusOf(morvale::capi::Held(builder)->builder.AddDirectory(
        std::move(path), prefix != nullptr ? prefix : "", attributes));
  });
}

morvale_status morvale_builder_update_from_listing(morvale_builder* builder,
                                                   const char* listing) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_builder_update_from_listing";
    if (builder == nullptr) return Refuse(kFunction, "no builder was given");
    std::filesystem::path path;
    const morvale_status status = morvale::capi::PathOf(kFunction, "listing", listing, &path);
    if (status != MORVALE_OK) return status;
    // Reached only with an accepted path, which is moved since it is not needed again. An error
    // from the update comes back as the status.
    return StatusOf(morvale::capi::Held(builder)->builder.UpdateFromListing(std::move(path)));
  });
}

}  // extern "C"
