// The C structs' sizes and their fields' offsets as the library was
// compiled with them, by name, for bindings that repeat the layouts in
// another language (Python's ctypes) and check them when they load.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "handles.h"

namespace {

// One member of a C struct. The name is a string literal made by MORVALE_FIELD, so it lives as
// long as the library and nobody frees it.
struct Field {
  const char* name;
  size_t offset;
};

// Ties a struct's name and size to its table of fields. The fields pointer refers to one of the
// static arrays below and carries no length of its own, so field_count must be the exact length of
// that array: the offset lookup trusts it as its loop bound.
struct Layout {
  const char* name;
  size_t size;
  const Field* fields;
  size_t field_count;
};

// The # operator turns the member's own spelling into the lookup string, so name and offset can't
// drift apart: a member renamed in the header stops this from compiling until the entry follows. A
// member added to the header gives no such error. It changes the struct's size, but asking for its
// offset yields -1 until an entry is added here.
#define MORVALE_FIELD(type, field) Field{#field, offsetof(type, field)}

constexpr Field kProgress[] = {
    MORVALE_FIELD(morvale_progress, struct_size), MORVALE_FIELD(morvale_progress, activity),
    MORVALE_FIELD(morvale_progress, records_done), MORVALE_FIELD(morvale_progress, records_total),
    MORVALE_FIELD(morvale_progress, bytes_done), MORVALE_FIELD(morvale_progress, bytes_total)};
// Field names are searched only within one struct's table, so names such as struct_size can recur
// from table to table without clashing.
constexpr Field kEntry[] = {
    MORVALE_FIELD(morvale_entry, struct_size), MORVALE_FIELD(morvale_entry, ordinal),
    MORVALE_FIELD(morvale_entry, name), MORVALE_FIELD(morvale_entry, name_length),
    MORVALE_FIELD(morvale_entry, raw_name), MORVALE_FIELD(morvale_entry, raw_name_length),
    MORVALE_FIELD(morvale_entry, size), MORVALE_FIELD(morvale_entry, offset),
    MORVALE_FIELD(morvale_entry, node), MORVALE_FIELD(morvale_entry, flag),
    MORVALE_FIELD(morvale_entry, refusal)};
constexpr Field kPackageInfo[] = {
    MORVALE_FIELD(morvale_package_info, struct_size),
    MORVALE_FIELD(morvale_package_info, toc),
    MORVALE_FIELD(morvale_package_info, toc_size),
    MORVALE_FIELD(morvale_package_info, has_data),
    MORVALE_FIELD(morvale_package_info, data_size),
    MORVALE_FIELD(morvale_package_info, record_count),
    MORVALE_FIELD(morvale_package_info, stopped_at),
    MORVALE_FIELD(morvale_package_info, walk_message_count),
    MORVALE_FIELD(morvale_package_info, is_signed)};
constexpr Field kVerifyOptions[] = {
    MORVALE_FIELD(morvale_verify_options, struct_size),
    MORVALE_FIELD(morvale_verify_options, check_signatures),
    MORVALE_FIELD(morvale_verify_options, keys),
    MORVALE_FIELD(morvale_verify_options, jobs),
    MORVALE_FIELD(morvale_verify_options, progress),
    MORVALE_FIELD(morvale_verify_options, progress_user),
    MORVALE_FIELD(morvale_verify_options, messages),
    MORVALE_FIELD(morvale_verify_options, messages_user),
    MORVALE_FIELD(morvale_verify_options, cancel)};
constexpr Field kDefect[] = {
    MORVALE_FIELD(morvale_defect, struct_size), MORVALE_FIELD(morvale_defect, check),
    MORVALE_FIELD(morvale_defect, check_name), MORVALE_FIELD(morvale_defect, chunk),
    MORVALE_FIELD(morvale_defect, record), MORVALE_FIELD(morvale_defect, hash_type_d),
    MORVALE_FIELD(morvale_defect, message), MORVALE_FIELD(morvale_defect, message_length)};
// The order of entries doesn't affect the answers, since each offset comes from offsetof and not
// from the position in the table. Keeping the header's order merely makes a left-out member easier
// to spot.
constexpr Field kExtractOptions[] = {
    MORVALE_FIELD(morvale_extract_options, struct_size),
    MORVALE_FIELD(morvale_extract_options, directory),
    MORVALE_FIELD(morvale_extract_options, base_name),
    MORVALE_FIELD(morvale_extract_options, write_listing),
    MORVALE_FIELD(morvale_extract_options, only),
    MORVALE_FIELD(morvale_extract_options, only_count),
    MORVALE_FIELD(morvale_extract_options, filter),
    MORVALE_FIELD(morvale_extract_options, filter_user),
    MORVALE_FIELD(morvale_extract_options, jobs),
    MORVALE_FIELD(morvale_extract_options, progress),
    MORVALE_FIELD(morvale_extract_options, progress_user),
    MORVALE_FIELD(morvale_extract_options, messages),
    MORVALE_FIELD(morvale_extract_options, messages_user),
    MORVALE_FIELD(morvale_extract_options, cancel),
    MORVALE_FIELD(morvale_extract_options, base_directory),
    MORVALE_FIELD(morvale_extract_options, on_entry),
    MORVALE_FIELD(morvale_extract_options, on_entry_user)};
constexpr Field kExtracted[] = {
    MORVALE_FIELD(morvale_extracted, struct_size), MORVALE_FIELD(morvale_extracted, entry),
    MORVALE_FIELD(morvale_extracted, path), MORVALE_FIELD(morvale_extracted, path_length),
    MORVALE_FIELD(morvale_extracted, status), MORVALE_FIELD(morvale_extracted, code),
    MORVALE_FIELD(morvale_extracted, system_category),
    MORVALE_FIELD(morvale_extracted, message), MORVALE_FIELD(morvale_extracted, message_length)};
constexpr Field kListOptions[] = {
    MORVALE_FIELD(morvale_list_options, struct_size),
    MORVALE_FIELD(morvale_list_options, only),
    MORVALE_FIELD(morvale_list_options, only_count),
    MORVALE_FIELD(morvale_list_options, jobs),
    MORVALE_FIELD(morvale_list_options, lines),
    MORVALE_FIELD(morvale_list_options, lines_user),
    MORVALE_FIELD(morvale_list_options, messages),
    MORVALE_FIELD(morvale_list_options, messages_user),
    MORVALE_FIELD(morvale_list_options, cancel)};
// Several of these names also occur in the other option structs, at offsets that may differ. When
// copying entries between tables, change the type in each one: a leftover type that has a member
// of the same name still compiles and reports the wrong struct's offset.
constexpr Field kBuildOptions[] = {
    MORVALE_FIELD(morvale_build_options, struct_size),
    MORVALE_FIELD(morvale_build_options, keys),
    MORVALE_FIELD(morvale_build_options, jobs),
    MORVALE_FIELD(morvale_build_options, progress),
    MORVALE_FIELD(morvale_build_options, progress_user),
    MORVALE_FIELD(morvale_build_options, messages),
    MORVALE_FIELD(morvale_build_options, messages_user),
    MORVALE_FIELD(morvale_build_options, cancel)};

constexpr Field kDiffOptions[] = {
    MORVALE_FIELD(morvale_diff_options, struct_size),
    MORVALE_FIELD(morvale_diff_options, only),
    MORVALE_FIELD(morvale_diff_options, only_count),
    MORVALE_FIELD(morvale_diff_options, jobs),
    MORVALE_FIELD(morvale_diff_options, messages),
    MORVALE_FIELD(morvale_diff_options, messages_user),
    MORVALE_FIELD(morvale_diff_options, cancel)};
constexpr Field kChange[] = {
    MORVALE_FIELD(morvale_change, struct_size), MORVALE_FIELD(morvale_change, kind),
    MORVALE_FIELD(morvale_change, kind_name), MORVALE_FIELD(morvale_change, name),
    MORVALE_FIELD(morvale_change, name_length), MORVALE_FIELD(morvale_change, first),
    MORVALE_FIELD(morvale_change, second), MORVALE_FIELD(morvale_change, first_sha256),
    MORVALE_FIELD(morvale_change, second_sha256)};
constexpr Field kBuildResult[] = {
    MORVALE_FIELD(morvale_build_result, struct_size),
    MORVALE_FIELD(morvale_build_result, resources_written),
    MORVALE_FIELD(morvale_build_result, resources_replaced),
    MORVALE_FIELD(morvale_build_result, resources_added),
    MORVALE_FIELD(morvale_build_result, resources_removed),
    MORVALE_FIELD(morvale_build_result, unchanged)};

// The count is the array's bytes divided by one element's bytes, so kProgress with its six entries
// gives 6. This needs the array itself: a pointer would compile too, but give a meaningless count.
// Nothing checks that the type and the table belong together, so each pair below has to be matched
// by hand.
#define MORVALE_LAYOUT(type, fields) \
  Layout { #type, sizeof(type), fields, sizeof fields / sizeof fields[0] }

// The structs that can be looked up by name. A field table that isn't listed here can't be
// reached, and its struct is answered as unknown.
constexpr Layout kLayouts[] = {
    MORVALE_LAYOUT(morvale_progress, kProgress),
    MORVALE_LAYOUT(morvale_entry, kEntry),
    MORVALE_LAYOUT(morvale_package_info, kPackageInfo),
    MORVALE_LAYOUT(morvale_verify_options, kVerifyOptions),
    MORVALE_LAYOUT(morvale_defect, kDefect),
    MORVALE_LAYOUT(morvale_extract_options, kExtractOptions),
    MORVALE_LAYOUT(morvale_extracted, kExtracted),
    MORVALE_LAYOUT(morvale_list_options, kListOptions),
    MORVALE_LAYOUT(morvale_build_options, kBuildOptions),
    MORVALE_LAYOUT(morvale_diff_options, kDiffOptions),
    MORVALE_LAYOUT(morvale_change, kChange),
    MORVALE_LAYOUT(morvale_build_result, kBuildResult),
};

// Finds a struct by exact, case-sensitive name, written as the bare type name, such as
// "morvale_entry" without "struct". The result points into the static table, so callers must not
// free it.
const Layout* LayoutNamed(const char* name) {
  // strcmp must not be given a null pointer, so null is treated as an unknown name. Both exported
  // functions rely on this for their name argument.
  if (name == nullptr) return nullptr;
  // Iterating by reference matters, because the address of the element is returned; a copy would
  // be gone after the loop.
  for (const Layout& layout : kLayouts) {
    if (std::strcmp(layout.name, name) == 0) return &layout;
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Returns 0 for a null or unknown name. That can't be confused with a real answer, since sizeof is
// never 0 in C++. The size includes any padding the compiler added.
size_t morvale_struct_size(const char* name) {
  const Layout* layout = LayoutNamed(name);
  return layout != nullptr ? layout->size : 0;
}

// Returns the offset in bytes, or -1 if either name is null or unknown, without telling which. The
// type is signed because 0 is a valid offset, that of a struct's first member, and so can't mean
// failure. For "morvale_progress" and "records_done", the loop matches at i = 2 and returns that
// entry's offset.
int64_t morvale_struct_field_offset(const char* name, const char* field) {
  const Layout* layout = LayoutNamed(name);
  if (layout == nullptr || field == nullptr) return -1;
  for (size_t i = 0; i < layout->field_count; ++i) {
    if (std::strcmp(layout->fields[i].name, field) == 0) {
      return static_cast<int64_t>(layout->fields[i].offset);
    }
  }
  return -1;
}

}  // extern "C"
