// Extraction and the listing through the C interface: their options
// struct made into the C++ options, the counts and the records' fates they
// give back; one entry to a file, and the name of an entry's file.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "handles.h"

using morvale::capi::Guarded;
using morvale::capi::Refuse;

namespace {

void CopyCounts(const std::vector<uint64_t>& counts, size_t expected, uint64_t* out) {
  if (out == nullptr) return;
  std::fill(out, out + expected, 0);
  std::copy_n(counts.begin(), std::min(counts.size(), expected), out);
}

}  // namespace

extern "C" {

void morvale_extract_options_init_sized(morvale_extract_options* options, size_t options_size) {
  morvale_extract_options defaults{};
  defaults.write_listing = 1;
  defaults.base_directory = 1;
  morvale::capi::InitOptions(options, options_size, defaults);
}

morvale_status morvale_extract(const morvale_package* package,
                               const morvale_extract_options* given, uint64_t* files_written,
                               uint64_t* pattern_matches) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_extract";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    if (given == nullptr) return Refuse(kFunction, "no options were given");
    morvale_extract_options taken;
    morvale_extract_options_init(&taken);
    morvale_status status = morvale::capi::TakeOptions(kFunction, *given, &taken);
    if (status != MORVALE_OK) return status;
    const morvale_extract_options* options = &taken;
    morvale::ExtractOptions cpp;
    status =
        morvale::capi::PathOf(kFunction, "extract directory", options->directory, &cpp.directory);
    if (status != MORVALE_OK) return status;
    if (options->base_name != nullptr) cpp.base_name = options->base_name;
    cpp.write_listing = options->write_listing != 0;
    status = morvale::capi::PatternsOf(kFunction, options->only, options->only_count, &cpp.only);
    if (status != MORVALE_OK) return status;
    if (options->filter != nullptr) {
      cpp.predicate = [filter = options->filter, user = options->filter_user](
                          const morvale::Entry& entry) {
        const morvale_entry c = morvale::capi::EntryOf(entry);
        return filter(&c, user) != 0;
      };
    }
    cpp.jobs = options->jobs;
    cpp.progress = morvale::capi::ProgressOf(options->progress, options->progress_user);
    // Messages go to the caller's callback or nowhere: the C interface keeps
    // none, and a failure's message is the last error.
    cpp.messages = morvale::capi::MessagesOf(options->messages, options->messages_user);
    if (!cpp.messages) cpp.messages = [](std::string_view) {};
    cpp.cancel = morvale::capi::CancelOf(options->cancel);
    cpp.base_directory = options->base_directory != 0;
    if (options->on_entry != nullptr) {
      cpp.on_entry = [on_entry = options->on_entry, user = options->on_entry_user](
                         const morvale::Entry& entry, const std::filesystem::path& path,
                         const morvale::Error& error) {
        const morvale_entry c = morvale::capi::EntryOf(entry);
        const std::string text = morvale::capi::Utf8Of(path);
        morvale_extracted extracted;
        extracted.struct_size = sizeof extracted;
        extracted.entry = &c;
        extracted.path = text.c_str();
        extracted.path_length = text.size();
        extracted.status = morvale::capi::StatusOf(error.kind);
        extracted.code = error.system_code;
        extracted.system_category = static_cast<int>(error.system_category);
        extracted.message = error.message.c_str();
        extracted.message_length = error.message.size();
        on_entry(&extracted, user);
      };
    }
    const morvale::ExtractResult result = morvale::Extract(morvale::capi::PackageOf(package), cpp);
    if (files_written != nullptr) *files_written = result.files_written;
    CopyCounts(result.pattern_matches, options->only_count, pattern_matches);
    return result.ok() ? MORVALE_OK : morvale::capi::Fail(result.error);
  });
}

morvale_status morvale_extracted_path(const morvale_package* package, size_t index,
                                      char** path) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_extracted_path";
    if (package == nullptr || path == nullptr) return Refuse(kFunction, "package or path is NULL");
    const morvale::Package held = morvale::capi::PackageOf(package);
    const morvale::Entry* entry = morvale::capi::EntryAt(kFunction, held, index);
    if (entry == nullptr) return morvale_last_error_kind();
    const std::string text = morvale::capi::Utf8Of(morvale::ExtractedPath(*entry));
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *path = copy;
    return MORVALE_OK;
  });
}

morvale_status morvale_extract_entry(const morvale_package* package, size_t index,
                                     const char* path, const morvale_cancel* cancel) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_extract_entry";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    std::filesystem::path file;
    const morvale_status status = morvale::capi::PathOf(kFunction, "file", path, &file);
    if (status != MORVALE_OK) return status;
    const morvale::Package held = morvale::capi::PackageOf(package);
    const morvale::Entry* entry = morvale::capi::EntryAt(kFunction, held, index);
    if (entry == nullptr) return morvale_last_error_kind();
    const morvale::Error error =
        morvale::ExtractEntry(held, *entry, file, morvale::capi::CancelOf(cancel));
    return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
  });
}

void morvale_list_options_init_sized(morvale_list_options* options, size_t options_size) {
  morvale::capi::InitOptions(options, options_size, morvale_list_options{});
}

morvale_status morvale_list(const morvale_package* package, const morvale_list_options* given,
                            uint64_t* pattern_matches) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_list";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    if (given == nullptr) return Refuse(kFunction, "no options were given");
    morvale_list_options taken;
    morvale_list_options_init(&taken);
    morvale_status status = morvale::capi::TakeOptions(kFunction, *given, &taken);
    if (status != MORVALE_OK) return status;
    const morvale_list_options* options = &taken;
    morvale::ListOptions cpp;
    status =
        morvale::capi::PatternsOf(kFunction, options->only, options->only_count, &cpp.only);
    if (status != MORVALE_OK) return status;
    cpp.jobs = options->jobs;
    cpp.cancel = morvale::capi::CancelOf(options->cancel);
    if (options->lines != nullptr) {
      cpp.lines = [lines = options->lines, user = options->lines_user](std::string_view text) {
        lines(text.data(), text.size(), user);
      };
    }
    cpp.messages = morvale::capi::MessagesOf(options->messages, options->messages_user);
    if (!cpp.messages) cpp.messages = [](std::string_view) {};
    const morvale::ListResult result = morvale::List(morvale::capi::PackageOf(package), cpp);
    CopyCounts(result.pattern_matches, options->only_count, pattern_matches);
    return result.ok() ? MORVALE_OK : morvale::capi::Fail(result.error);
  });
}

}  // extern "C"
