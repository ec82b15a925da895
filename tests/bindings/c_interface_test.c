/* The C interface from C99, linked against the shared library (of the
 * build tree, or of an installed prefix): the version and its check, the
 * structs' sizes as the library states and honours them; a package built in
 * memory and on disk, read back by entry, name and pattern, whole and in
 * part; the check with its defects; signing under a loaded key; extraction
 * whole, by selection, stopped by a callback and by a cancel handle, told of
 * record by record, without its base directory, and one entry to a file of
 * its own; the names of entries' files; the listing; -P of an extracted
 * tree; a package changed in place; digests and the diff of two packages;
 * a package freed by a callback of a call that uses it; a refused resource
 * read under a small address space; and the errors of bad arguments and
 * missing files.
 * Usage (in an empty scratch directory): c_interface_test SIGNING_KEY.pem VERSION
 * Prints one line per failed check and ends with 0 when every check passed. */
#if defined(__linux__)
#define _POSIX_C_SOURCE 200809L /* getrlimit, setrlimit, sysconf */
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvale/morvale_c.h"

/* 1 when the build links a sanitizer's runtime in (CMake says so); 0 for a
 * program built on its own against an installed library. */
#ifndef MORVALE_TEST_SANITIZED
#define MORVALE_TEST_SANITIZED 0
#endif

static int failures = 0;

#define CHECK(condition)                                                  \
  do {                                                                    \
    if (!(condition)) {                                                   \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                         \
    }                                                                     \
  } while (0)
#define CHECK_OK(call)                                                                        \
  do {                                                                                        \
    morvale_status check_status_ = (call);                                                    \
    if (check_status_ != MORVALE_OK) {                                                        \
      printf("%s:%d: %s gave %s: %s", __FILE__, __LINE__, #call,                              \
             morvale_status_name(check_status_), morvale_last_error_message());               \
      ++failures;                                                                             \
    }                                                                                         \
  } while (0)

/* The resources every package of the test holds. */
typedef struct resource {
  const char* name;
  const char* bytes;
  uint64_t node;
  uint8_t flag;
} resource;
static const resource kResources[] = {
    {"readme.txt", "Read me first.\n", 0x1, 0},
    {"ui/menu.txt", "Start\nQuit\n", 0xa2, 1},
    {"levels/one/empty.dat", "", 0x10005, 9},
};
enum { kResourceCount = sizeof kResources / sizeof kResources[0] };

static morvale_builder* NewBuilder(void) {
  morvale_builder* builder = NULL;
  size_t i;
  CHECK_OK(morvale_builder_create(&builder));
  for (i = 0; i < kResourceCount; ++i) {
    CHECK_OK(morvale_builder_add(builder, kResources[i].name, kResources[i].bytes,
                                 strlen(kResources[i].bytes), kResources[i].node,
                                 kResources[i].flag));
  }
  CHECK(morvale_builder_size(builder) == kResourceCount);
  return builder;
}

static int WriteFile(const char* path, const void* bytes, size_t size) {
  FILE* file = fopen(path, "wb");
  size_t written;
  if (file == NULL) return 0;
  written = fwrite(bytes, 1, size, file);
  return fclose(file) == 0 && written == size;
}

/* The bytes of a file, NUL-terminated, in `buffer`; its size, or -1. */
static long ReadFile(const char* path, char* buffer, size_t buffer_size) {
  FILE* file = fopen(path, "rb");
  size_t got;
  if (file == NULL) return -1;
  got = fread(buffer, 1, buffer_size - 1, file);
  fclose(file);
  buffer[got] = '\0';
  return (long)got;
}

static void TestVersion(const char* expected) {
  int major = -1, minor = -1, patch = -1, tweak = -1;
  char text[64];
  CHECK(strcmp(morvale_version(), expected) == 0);
  morvale_version_numbers(&major, &minor, &patch, &tweak);
  sprintf(text, "%d.%d.%d.%d", major, minor, patch, tweak);
  CHECK(strcmp(text, expected) == 0);
  morvale_version_numbers(NULL, NULL, NULL, NULL);
  CHECK(strcmp(morvale_status_name(MORVALE_ERROR_INVALID_ARGUMENT), "invalid_argument") == 0);
  CHECK(strcmp(morvale_activity_name(MORVALE_ACTIVITY_EXTRACTING), "") != 0);
  CHECK(strcmp(morvale_activity_name(99), "") == 0);
  CHECK(strcmp(morvale_check_name(-1), "") == 0);
  CHECK(strcmp(morvale_check_name(256), "") == 0);
  CHECK(strcmp(morvale_check_name(MORVALE_CHECK_TOC_EMPTY), "toc_empty") == 0);
  CHECK(strcmp(morvale_check_name(MORVALE_CHECK_SIGNATURE1), "signature1") == 0);
  CHECK(strcmp(morvale_check_name(MORVALE_CHECK_TOC_LARGER_THAN_EXPECTED),
               "toc_larger_than_expected") == 0);
  CHECK(strcmp(morvale_refusal_name(MORVALE_REFUSAL_NONE), "none") == 0);
  CHECK(strcmp(morvale_refusal_name(MORVALE_REFUSAL_NAMES_DIRECTORY), "names_directory") == 0);
  CHECK(strcmp(morvale_refusal_name(4), "") == 0);
  CHECK(strcmp(morvale_verify_outcome_name(MORVALE_VERIFY_COULD_NOT_CHECK), "could_not_check") ==
        0);
  CHECK(strcmp(morvale_verify_outcome_name(-1), "") == 0);
  CHECK(strcmp(morvale_change_kind_name(MORVALE_CHANGE_ATTRIBUTES), "attributes") == 0);
  CHECK(strcmp(morvale_change_kind_name(MORVALE_CHANGE_ADDED), "added") == 0);
  CHECK(strcmp(morvale_change_kind_name(4), "") == 0);
}

/* The C interface's version and the check a program makes of it. */
static void TestInterfaceVersion(void) {
  int major = -1, minor = -1, patch = -1;
  morvale_c_version(&major, &minor, &patch);
  CHECK(major == MORVALE_C_VERSION_MAJOR && minor == MORVALE_C_VERSION_MINOR &&
        patch == MORVALE_C_VERSION_PATCH);
  morvale_c_version(NULL, NULL, NULL);
  CHECK_OK(MORVALE_C_VERSION_CHECK());
  CHECK_OK(morvale_c_version_check(MORVALE_C_VERSION_MAJOR, 0));
  CHECK(morvale_c_version_check(MORVALE_C_VERSION_MAJOR, MORVALE_C_VERSION_MINOR + 1) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "does not serve a program built for version") !=
        NULL);
  CHECK(morvale_c_version_check(MORVALE_C_VERSION_MAJOR - 1, 0) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_c_version_check(MORVALE_C_VERSION_MAJOR + 1, 0) == MORVALE_ERROR_INVALID_ARGUMENT);
}

/* Each struct's size and some of its fields' offsets, as the library
 * states them, are this header's. */
static void TestLayouts(void) {
#define CHECK_LAYOUT(type, field)                                                \
  do {                                                                           \
    CHECK(morvale_struct_size(#type) == sizeof(type));                           \
    CHECK(morvale_struct_field_offset(#type, "struct_size") == 0);               \
    CHECK(morvale_struct_field_offset(#type, #field) == (int64_t)offsetof(type, field)); \
  } while (0)
  CHECK_LAYOUT(morvale_progress, bytes_total);
  CHECK_LAYOUT(morvale_entry, refusal);
  CHECK_LAYOUT(morvale_package_info, is_signed);
  CHECK_LAYOUT(morvale_verify_options, cancel);
  CHECK_LAYOUT(morvale_defect, message_length);
  CHECK_LAYOUT(morvale_extract_options, filter_user);
  CHECK_LAYOUT(morvale_extract_options, on_entry_user);
  CHECK_LAYOUT(morvale_extracted, message_length);
  CHECK_LAYOUT(morvale_list_options, lines);
  CHECK_LAYOUT(morvale_build_options, keys);
  CHECK_LAYOUT(morvale_diff_options, cancel);
  CHECK_LAYOUT(morvale_change, second_sha256);
  CHECK_LAYOUT(morvale_build_result, unchanged);
#undef CHECK_LAYOUT
  CHECK(morvale_struct_size("morvale_nothing") == 0);
  CHECK(morvale_struct_size(NULL) == 0);
  CHECK(morvale_struct_field_offset("morvale_entry", "nothing") == -1);
  CHECK(morvale_struct_field_offset("morvale_nothing", "struct_size") == -1);
}

/* Ranges of entries: one that wraps (first + count - 1 past SIZE_MAX) or
 * ends past the last entry is refused and writes nothing; a stride wider
 * than the struct leaves the bytes between entries alone. */
static void CheckEntryRanges(const morvale_package* package) {
  struct wide_entry {
    morvale_entry entry;
    unsigned char after[24];
  } wide[kResourceCount + 1];
  morvale_entry canary[2];
  size_t i;
  memset(canary, 0x5a, sizeof canary);
  CHECK(morvale_package_entries(package, 2, SIZE_MAX, canary) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_package_entries(package, 1, SIZE_MAX, canary) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_package_entries(package, 1, kResourceCount, canary) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "from index 1") != NULL);
  CHECK(morvale_package_entries(package, kResourceCount, 1, canary) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(((const unsigned char*)canary)[0] == 0x5a &&
        ((const unsigned char*)canary)[sizeof canary - 1] == 0x5a);
  CHECK_OK(morvale_package_entries(package, kResourceCount, 0, canary));
  CHECK_OK(morvale_package_entries(package, 2, 1, canary));
  CHECK(canary[0].ordinal == 3 && ((const unsigned char*)&canary[1])[0] == 0x5a);

  memset(wide, 0x5a, sizeof wide);
  CHECK_OK(morvale_package_entries_sized(package, 0, kResourceCount, wide, sizeof wide[0]));
  for (i = 0; i < kResourceCount; ++i) {
    CHECK(wide[i].entry.struct_size == sizeof(morvale_entry));
    CHECK(wide[i].entry.ordinal == i + 1 && strcmp(wide[i].entry.name, kResources[i].name) == 0);
    CHECK(wide[i].after[0] == 0x5a && wide[i].after[sizeof wide[i].after - 1] == 0x5a);
  }
  CHECK(morvale_package_entries_sized(package, 0, 1, wide, sizeof(size_t)) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "first version") != NULL);
  CHECK(morvale_package_entries_sized(package, 0, 2, wide, SIZE_MAX / 2 + 1) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
}

/* Reads of part of a resource: from an offset, to the resource's end and
 * past it. */
static void CheckPartialReads(const morvale_package* package) {
  char buffer[32];
  size_t got = 99;
  memset(buffer, 'x', sizeof buffer);
  CHECK_OK(morvale_package_read_at(package, 1, 6, buffer, sizeof buffer, &got));
  CHECK(got == 5 && memcmp(buffer, "Quit\nx", 6) == 0);
  CHECK_OK(morvale_package_read_at(package, 1, 1, buffer, 3, &got));
  CHECK(got == 3 && memcmp(buffer, "tar", 3) == 0);
  CHECK_OK(morvale_package_read_at(package, 1, 11, buffer, sizeof buffer, &got));
  CHECK(got == 0);
  CHECK_OK(morvale_package_read_at(package, 1, UINT64_MAX, buffer, sizeof buffer, &got));
  CHECK(got == 0);
  CHECK_OK(morvale_package_read_at(package, 2, 0, NULL, 0, &got));
  CHECK(got == 0);
  CHECK(morvale_package_read_at(package, 0, 0, NULL, 4, &got) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_package_read_at(package, 0, 0, buffer, 4, NULL) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_package_read_at(package, kResourceCount, 0, buffer, 4, &got) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
}

/* Entries, lookup, selection and reads of a package of kResources. */
static void CheckPackage(const morvale_package* package) {
  morvale_package_info info;
  morvale_entry entries[kResourceCount];
  size_t i;
  morvale_package_get_info(package, &info);
  CHECK(info.struct_size == sizeof info);
  CHECK(info.is_signed == 0);
  CHECK(info.has_data == 1);
  CHECK(info.record_count == kResourceCount);
  CHECK(info.stopped_at == 0);
  CHECK(info.walk_message_count == 0);
  CHECK(morvale_package_entry_count(package) == kResourceCount);
  CHECK_OK(morvale_package_entries(package, 0, kResourceCount, entries));
  for (i = 0; i < kResourceCount; ++i) {
    const morvale_entry* e = &entries[i];
    size_t size = strlen(kResources[i].bytes);
    void* bytes = NULL;
    size_t got = 99;
    char buffer[64];
    CHECK(e->ordinal == i + 1);
    CHECK(e->name_length == strlen(kResources[i].name));
    CHECK(memcmp(e->name, kResources[i].name, e->name_length) == 0 && e->name[e->name_length] == 0);
    CHECK(e->raw_name_length == e->name_length);
    CHECK(e->size == size && e->node == kResources[i].node && e->flag == kResources[i].flag);
    CHECK(e->refusal == MORVALE_REFUSAL_NONE);
    CHECK(morvale_package_find(package, kResources[i].name, strlen(kResources[i].name)) ==
          (int64_t)i);
    CHECK_OK(morvale_package_read(package, i, &bytes, &got));
    CHECK(got == size && (size == 0 ? bytes == NULL : memcmp(bytes, kResources[i].bytes, size) == 0));
    morvale_free(bytes);
    memset(buffer, 'x', sizeof buffer);
    CHECK_OK(morvale_package_read_into(package, i, buffer, sizeof buffer));
    CHECK(memcmp(buffer, kResources[i].bytes, size) == 0 && buffer[size] == 'x');
  }
  CHECK(entries[1].offset == 16);
  CHECK(entries[0].struct_size == sizeof entries[0]);
  CheckEntryRanges(package);
  CheckPartialReads(package);
  CHECK(morvale_package_find(package, "UI/menu.txt", 11) == -1);
  CHECK(morvale_package_find(package, "ui/menu.txtx", 11) == 1); /* the length counts */
  {
    const char* patterns[] = {"UI/*", "**.dat"};
    size_t* indexes = NULL;
    size_t count = 0;
    CHECK_OK(morvale_package_select(package, patterns, 2, &indexes, &count));
    CHECK(count == 2 && indexes[0] == 1 && indexes[1] == 2);
    morvale_free(indexes);
    CHECK_OK(morvale_package_select(package, patterns + 1, 0, &indexes, &count));
    CHECK(count == 0 && indexes == NULL);
  }
}

static int StopAtSecond(const morvale_progress* progress, void* user) {
  int* calls = (int*)user;
  ++*calls;
  CHECK(progress->struct_size == sizeof *progress);
  CHECK(progress->activity == MORVALE_ACTIVITY_EXTRACTING);
  CHECK(progress->records_total == kResourceCount);
  return progress->records_done < 1;
}

static int KeepMenu(const morvale_entry* entry, void* user) {
  (void)user;
  CHECK(entry->struct_size == sizeof *entry);
  return strcmp(entry->name, "ui/menu.txt") == 0;
}

static void Collect(const char* text, size_t length, void* user) {
  char* into = (char*)user;
  CHECK(strlen(text) == length);
  strncat(into, text, 4096 - strlen(into) - 1);
}

static void TestExtract(const morvale_package* package) {
  morvale_extract_options options;
  uint64_t written = 0;
  uint64_t matches[1] = {0};
  const char* only[] = {"levels/**"};
  char buffer[4096];
  int calls = 0;
  morvale_cancel* cancel = NULL;

  morvale_extract_options_init(&options);
  CHECK(morvale_extract(package, &options, &written, NULL) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "extract directory") != NULL);

  options.directory = "whole";
  options.jobs = 1;
  CHECK_OK(morvale_extract(package, &options, &written, NULL));
  CHECK(written == kResourceCount);
  CHECK(ReadFile("whole/pack/ui/menu.txt", buffer, sizeof buffer) == 11);
  CHECK(strcmp(buffer, kResources[1].bytes) == 0);
  CHECK(ReadFile("whole/pack.toc.data.csv", buffer, sizeof buffer) > 0);
  CHECK(strstr(buffer, "\n0x00000000000000a2,0x01,ui/menu.txt\n") != NULL);

  morvale_extract_options_init(&options);
  options.directory = "some";
  options.only = only;
  options.only_count = 1;
  options.jobs = 4;
  CHECK_OK(morvale_extract(package, &options, &written, matches));
  CHECK(written == 1 && matches[0] == 1);
  CHECK(ReadFile("some/pack/levels/one/empty.dat", buffer, sizeof buffer) == 0);
  CHECK(ReadFile("some/pack/readme.txt", buffer, sizeof buffer) == -1);

  morvale_extract_options_init(&options);
  options.directory = "filtered";
  options.filter = KeepMenu;
  CHECK_OK(morvale_extract(package, &options, &written, NULL));
  CHECK(written == 1 && ReadFile("filtered/pack/ui/menu.txt", buffer, sizeof buffer) == 11);

  morvale_extract_options_init(&options);
  options.directory = "stopped";
  options.jobs = 1;
  options.progress = StopAtSecond;
  options.progress_user = &calls;
  CHECK(morvale_extract(package, &options, &written, NULL) == MORVALE_ERROR_CANCELLED);
  CHECK(morvale_last_error_kind() == MORVALE_ERROR_CANCELLED);
  CHECK(calls == 2 && written == 1);
  CHECK(ReadFile("stopped/pack.toc.data.csv", buffer, sizeof buffer) == -1);

  CHECK_OK(morvale_cancel_create(&cancel));
  CHECK(!morvale_cancel_requested(cancel));
  morvale_cancel_trigger(cancel);
  CHECK(morvale_cancel_requested(cancel));
  morvale_extract_options_init(&options);
  options.directory = "cancelled";
  options.cancel = cancel;
  CHECK(morvale_extract(package, &options, &written, NULL) == MORVALE_ERROR_CANCELLED);
  CHECK(written == 0);
  morvale_cancel_free(cancel);
}

/* What on_entry was told: each record's path (with '/' between names) and
 * status, one line each. */
static void Tell(const morvale_extracted* extracted, void* user) {
  char* into = (char*)user;
  char line[256];
  size_t i;
  CHECK(extracted->struct_size == sizeof *extracted);
  CHECK(strlen(extracted->path) == extracted->path_length);
  CHECK(strlen(extracted->message) == extracted->message_length);
  CHECK((extracted->status == MORVALE_OK) == (extracted->message_length == 0));
  CHECK(extracted->status != MORVALE_OK ||
        (extracted->code == 0 && extracted->system_category == MORVALE_SYSTEM_CATEGORY_NONE));
  sprintf(line, "%u %s %s\n", (unsigned)extracted->entry->ordinal, extracted->path,
          morvale_status_name(extracted->status));
  for (i = 0; line[i] != '\0'; ++i) {
    if (line[i] == '\\') line[i] = '/';
  }
  strncat(into, line, 4096 - strlen(into) - 1);
}

/* Extraction without the base directory, told of record by record; the
 * name of each entry's file; one entry written to a file of its own; and
 * options of the first version's size, whose base directory stays. */
static void TestExtractResults(const morvale_package* package) {
  morvale_extract_options options;
  uint64_t written = 0;
  char told[4096] = "";
  char buffer[64];
  char* path = NULL;

  morvale_extract_options_init(&options);
  CHECK(options.base_directory == 1 && options.on_entry == NULL);
  options.directory = "flat";
  options.base_directory = 0;
  options.on_entry = Tell;
  options.on_entry_user = told;
  CHECK_OK(morvale_extract(package, &options, &written, NULL));
  CHECK(written == kResourceCount);
  CHECK(strcmp(told, "1 flat/readme.txt ok\n2 flat/ui/menu.txt ok\n"
                     "3 flat/levels/one/empty.dat ok\n") == 0);
  CHECK(ReadFile("flat/ui/menu.txt", buffer, sizeof buffer) == 11);
  CHECK(ReadFile("flat/pack.toc.data.csv", buffer, sizeof buffer) == -1);

  CHECK_OK(morvale_extracted_path(package, 1, &path));
#if defined(_WIN32)
  CHECK(path != NULL && strcmp(path, "ui\\menu.txt") == 0);
#else
  CHECK(path != NULL && strcmp(path, "ui/menu.txt") == 0);
#endif
  morvale_free(path);
  CHECK(morvale_extracted_path(package, kResourceCount, &path) == MORVALE_ERROR_INVALID_ARGUMENT);

  CHECK_OK(morvale_extract_entry(package, 1, "alone/menu.out", NULL));
  CHECK(ReadFile("alone/menu.out", buffer, sizeof buffer) == 11);
  CHECK(strcmp(buffer, kResources[1].bytes) == 0);
  CHECK(morvale_extract_entry(package, 1, NULL, NULL) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_extract_entry(package, 1, "pack.data", NULL) == MORVALE_ERROR_IO);
  CHECK(strstr(morvale_last_error_message(), "is the DATA file being read") != NULL);

  morvale_extract_options_init(&options);
  options.struct_size = offsetof(morvale_extract_options, base_directory);
  options.directory = "first";
  options.base_directory = 0; /* past its size: not read */
  CHECK_OK(morvale_extract(package, &options, &written, NULL));
  CHECK(ReadFile("first/pack/ui/menu.txt", buffer, sizeof buffer) == 11);
}

/* Options without their struct_size are refused; a larger struct (a later
 * header's) is taken while its later fields are zero, refused once one is
 * set. */
static void TestOptionSizes(const morvale_package* package) {
  struct later_verify_options {
    morvale_verify_options options;
    uint64_t later;
  } later;
  morvale_verify_options verify;
  morvale_extract_options extract;
  morvale_list_options list;
  morvale_build_options build;
  morvale_verify_report* report = NULL;
  morvale_builder* builder = NULL;
  void* toc = NULL;
  void* data = NULL;
  size_t toc_size = 0, data_size = 0;

  memset(&verify, 0, sizeof verify);
  CHECK(morvale_verify(package, &verify, &report) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(report == NULL);
  CHECK(strstr(morvale_last_error_message(), "is struct_size set?") != NULL);
  memset(&extract, 0, sizeof extract);
  extract.directory = "unsized";
  CHECK(morvale_extract(package, &extract, NULL, NULL) == MORVALE_ERROR_INVALID_ARGUMENT);
  memset(&list, 0, sizeof list);
  CHECK(morvale_list(package, &list, NULL) == MORVALE_ERROR_INVALID_ARGUMENT);
  memset(&build, 0, sizeof build);
  CHECK_OK(morvale_builder_create(&builder));
  CHECK(morvale_builder_write_to_memory(builder, &build, &toc, &toc_size, &data, &data_size) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  morvale_builder_free(builder);

  memset(&later, 0x5a, sizeof later);
  morvale_verify_options_init_sized(&later.options, sizeof later);
  CHECK(later.options.struct_size == sizeof later.options && later.later == 0);
  later.options.struct_size = sizeof later;
  later.options.check_signatures = 0;
  CHECK_OK(morvale_verify(package, &later.options, &report));
  CHECK(morvale_verify_report_outcome(report) == MORVALE_VERIFY_VALID);
  morvale_verify_report_free(report);
  later.later = 1;
  report = NULL;
  CHECK(morvale_verify(package, &later.options, &report) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "later version") != NULL);
}

static void TestList(const morvale_package* package) {
  morvale_list_options options;
  char lines[4096] = "";
  morvale_list_options_init(&options);
  options.lines = Collect;
  options.lines_user = lines;
  CHECK_OK(morvale_list(package, &options, NULL));
  CHECK(strcmp(lines,
               "0x0000000f,0x00000000,0x0000000000000001,0x00,readme.txt\n"
               "0x0000000b,0x00000010,0x00000000000000a2,0x01,ui/menu.txt\n"
               "0x00000000,0x00000020,0x0000000000010005,0x09,levels/one/empty.dat\n") == 0);
}

/* Defects of an unsigned package, of one whose first chunk digest is
 * damaged, and the same package signed under a loaded key. */
static void TestVerify(morvale_builder* builder, const char* signing_key) {
  void* toc = NULL;
  void* data = NULL;
  size_t toc_size = 0, data_size = 0;
  morvale_package* package = NULL;
  morvale_verify_report* report = NULL;
  morvale_verify_options options;
  morvale_defect defect;
  morvale_keys* keys = NULL;
  morvale_build_options build;
  char messages[4096] = "";
  uint8_t salt[16];

  CHECK_OK(morvale_builder_write_to_memory(builder, NULL, &toc, &toc_size, &data, &data_size));
  CHECK_OK(morvale_package_from_memory(toc, toc_size, data, data_size, &package));
  CHECK_OK(morvale_verify(package, NULL, &report));
  CHECK(morvale_verify_report_outcome(report) == MORVALE_VERIFY_INVALID);
  CHECK(morvale_verify_report_defect_count(report) == 2);
  CHECK_OK(morvale_verify_report_defect(report, 0, &defect));
  CHECK(defect.struct_size == sizeof defect && defect.check == MORVALE_CHECK_SIGNATURE1);
  CHECK(strcmp(defect.check_name, "signature1") == 0 && defect.chunk == -1 && defect.record == -1);
  CHECK(strcmp(defect.message,
               "VerifyResourcePackage error TOC resource package EncryptionSignature1 is invalid.\n") == 0);
  CHECK(morvale_verify_report_defect(report, 2, &defect) == MORVALE_ERROR_INVALID_ARGUMENT);
  morvale_verify_report_free(report);

  morvale_verify_options_init(&options);
  options.check_signatures = 0;
  CHECK_OK(morvale_verify(package, &options, &report));
  CHECK(morvale_verify_report_outcome(report) == MORVALE_VERIFY_VALID);
  CHECK(morvale_verify_report_defect_count(report) == 0);
  morvale_verify_report_free(report);
  morvale_package_free(package);

  /* The first HashTypeA digest starts after the 16-byte header and the
   * chunk fields, at 44. */
  ((uint8_t*)toc)[44] ^= 0xff;
  CHECK_OK(morvale_package_from_memory(toc, toc_size, data, data_size, &package));
  options.messages = Collect;
  options.messages_user = messages;
  CHECK_OK(morvale_verify(package, &options, &report));
  CHECK(morvale_verify_report_outcome(report) == MORVALE_VERIFY_INVALID);
  CHECK(morvale_verify_report_defect_count(report) == 1);
  CHECK_OK(morvale_verify_report_defect(report, 0, &defect));
  CHECK(strcmp(defect.check_name, "chunk_digest_incorrect") == 0);
  CHECK(defect.chunk == 0 && defect.record == -1 && defect.hash_type_d == -1);
  CHECK(strcmp(messages, defect.message) == 0);
  morvale_verify_report_free(report);
  morvale_package_free(package);
  morvale_free(toc);
  morvale_free(data);

  {
    /* Keys from memory: the built-in salt and modulus given as bytes, and
     * refusals that say why. */
    uint8_t modulus[128];
    morvale_keys* from_memory = NULL;
    CHECK(morvale_keys_get(NULL, salt, modulus) == 0);
    CHECK_OK(morvale_keys_from_memory(salt, 16, modulus, 128, NULL, 0, &from_memory));
    CHECK(morvale_keys_get(from_memory, NULL, NULL) == 0);
    morvale_keys_free(from_memory);
    from_memory = NULL;
    CHECK(morvale_keys_from_memory(salt, 16, modulus, 127, NULL, 0, &from_memory) ==
          MORVALE_ERROR_INVALID_ARGUMENT);
    CHECK(from_memory == NULL);
    CHECK(strcmp(morvale_last_error_message(),
                 "Error: the RSA modulus has 127 bytes, not 128.\n") == 0);
    CHECK(morvale_keys_from_memory(NULL, 0, NULL, 0, "no key", 6, &from_memory) ==
          MORVALE_ERROR_INVALID_ARGUMENT);
    CHECK(strncmp(morvale_last_error_message(), "Error: the signing key holds no private key", 43) ==
          0);
  }
  CHECK_OK(morvale_keys_load(NULL, signing_key, &keys));
  CHECK(morvale_keys_get(keys, salt, NULL) == 1);
  CHECK(salt[0] == 0x38 && salt[15] == 0xbf);
  morvale_build_options_init(&build);
  build.keys = keys;
  CHECK_OK(morvale_builder_write(builder, "signed.toc", "signed.data", &build));
  CHECK_OK(morvale_package_open("signed.toc", "signed.data", &package));
  {
    morvale_package_info info;
    morvale_package_get_info(package, &info);
    CHECK(info.is_signed == 1);
  }
  CHECK_OK(morvale_verify(package, NULL, &report));
  CHECK(morvale_verify_report_outcome(report) == MORVALE_VERIFY_VALID);
  morvale_verify_report_free(report);
  morvale_package_free(package);
  morvale_keys_free(keys);

  /* The same key from its PEM text in memory signs the same bytes. */
  {
    static char pem[8192], signed_toc[8192], again_toc[8192];
    long pem_length = ReadFile(signing_key, pem, sizeof pem);
    long signed_length, again_length;
    CHECK(pem_length > 0);
    keys = NULL;
    CHECK_OK(morvale_keys_from_memory(NULL, 0, NULL, 0, pem, (size_t)pem_length, &keys));
    CHECK(morvale_keys_get(keys, NULL, NULL) == 1);
    build.keys = keys;
    CHECK_OK(morvale_builder_write(builder, "again.toc", "again.data", &build));
    signed_length = ReadFile("signed.toc", signed_toc, sizeof signed_toc);
    again_length = ReadFile("again.toc", again_toc, sizeof again_toc);
    CHECK(signed_length > 0 && signed_length == again_length &&
          memcmp(signed_toc, again_toc, (size_t)signed_length) == 0);
    morvale_keys_free(keys);
  }
}

static void TestErrors(const morvale_package* package) {
  morvale_package* missing = NULL;
  morvale_keys* keys = NULL;
  morvale_builder* builder = NULL;
  morvale_entry entry;
  void* bytes = NULL;
  size_t size = 0;
  char buffer[4];

  CHECK(morvale_package_open("missing.toc", NULL, &missing) == MORVALE_ERROR_IO);
  CHECK(missing == NULL);
  CHECK(morvale_last_error_kind() == MORVALE_ERROR_IO);
  CHECK(morvale_last_error_code() == 2); /* ENOENT */
  CHECK(morvale_last_error_system_category() == MORVALE_SYSTEM_CATEGORY_RUNTIME);
  CHECK(strcmp(morvale_last_error_message(),
               "ReadWholeFile error file not found: \"missing.toc\".\n") == 0);
  CHECK(morvale_package_open(NULL, NULL, &missing) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_last_error_code() == 0);
  CHECK(morvale_last_error_system_category() == MORVALE_SYSTEM_CATEGORY_NONE);
  CHECK(morvale_package_entry(package, kResourceCount, &entry) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "entry index 3") != NULL);
  CHECK(morvale_package_read(package, 99, &bytes, &size) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_package_read_into(package, 0, buffer, sizeof buffer) != MORVALE_OK);
  CHECK(morvale_package_find(NULL, "a", 1) == -1);
  CHECK(morvale_keys_load("missing-keys.txt", NULL, &keys) == MORVALE_ERROR_IO);
  CHECK(strstr(morvale_last_error_message(), "\"missing-keys.txt\"") != NULL);
  CHECK(WriteFile("bad-keys.txt", "00\n11\n", 6));
  CHECK(morvale_keys_load("bad-keys.txt", NULL, &keys) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(keys == NULL);
  CHECK(strncmp(morvale_last_error_message(), "Error: --keys file", 18) == 0);
  CHECK_OK(morvale_builder_create(&builder));
  CHECK(morvale_builder_add(builder, "", "x", 1, 0, 0) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_builder_add(builder, "a/../b", "x", 1, 0, 0) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK_OK(morvale_builder_add_file(builder, "gone", "no-such-file", 0, 0));
  CHECK(morvale_builder_write(builder, "gone.toc", "gone.data", NULL) == MORVALE_ERROR_IO);
  CHECK(ReadFile("gone.toc", buffer, sizeof buffer) == -1);
  morvale_builder_free(builder);
  /* A success leaves the last error as it was. */
  CHECK(morvale_package_entry_count(package) == kResourceCount);
  CHECK(morvale_last_error_kind() == MORVALE_ERROR_IO);
  morvale_package_free(NULL);
  morvale_builder_free(NULL);
  morvale_keys_free(NULL);
  morvale_verify_report_free(NULL);
  morvale_cancel_free(NULL);
  morvale_free(NULL);
}

/* A callback of a call that frees the package the call uses (`user` points
 * to the handle, which it sets to NULL): the call goes on to its end. */
static int FreeAtFirstProgress(const morvale_progress* progress, void* user) {
  morvale_package** package = (morvale_package**)user;
  (void)progress;
  morvale_package_free(*package);
  *package = NULL;
  return 1;
}
static void FreeAtFirstLines(const char* lines, size_t length, void* user) {
  morvale_package** package = (morvale_package**)user;
  (void)lines;
  (void)length;
  morvale_package_free(*package);
  *package = NULL;
}

/* The package freed from a callback of extraction (on one thread and on
 * four), of the check and of the listing: each call finishes as it would
 * have, and the package is freed once it returns. */
static void TestFreedInFlight(void) {
  unsigned jobs[] = {1, 4};
  size_t i;
  for (i = 0; i < sizeof jobs / sizeof jobs[0]; ++i) {
    morvale_package* package = NULL;
    morvale_extract_options options;
    uint64_t written = 0;
    char directory[32];
    char buffer[64];
    CHECK_OK(morvale_package_open("pack.toc", "pack.data", &package));
    sprintf(directory, "freed-%u", jobs[i]);
    morvale_extract_options_init(&options);
    options.directory = directory;
    options.jobs = jobs[i];
    options.progress = FreeAtFirstProgress;
    options.progress_user = &package;
    CHECK_OK(morvale_extract(package, &options, &written, NULL));
    CHECK(package == NULL && written == kResourceCount);
    sprintf(directory, "freed-%u/pack/ui/menu.txt", jobs[i]);
    CHECK(ReadFile(directory, buffer, sizeof buffer) == 11);
  }
  {
    morvale_package* package = NULL;
    morvale_verify_options options;
    morvale_verify_report* report = NULL;
    CHECK_OK(morvale_package_open("pack.toc", "pack.data", &package));
    morvale_verify_options_init(&options);
    options.check_signatures = 0;
    options.progress = FreeAtFirstProgress;
    options.progress_user = &package;
    CHECK_OK(morvale_verify(package, &options, &report));
    CHECK(package == NULL && morvale_verify_report_outcome(report) == MORVALE_VERIFY_VALID);
    morvale_verify_report_free(report);
  }
  {
    morvale_package* package = NULL;
    morvale_list_options options;
    CHECK_OK(morvale_package_open("pack.toc", "pack.data", &package));
    morvale_list_options_init(&options);
    options.jobs = 1;
    options.lines = FreeAtFirstLines;
    options.lines_user = &package;
    CHECK_OK(morvale_list(package, &options, NULL));
    CHECK(package == NULL);
  }
}

/* A record that claims 0xFFFFFFFF bytes of a DATA of 16 is refused by a
 * read before anything is allocated for it: with a quarter GiB of address
 * space left to the process, the read fails as a refused record, not for
 * want of memory. A sanitizer's allocator ends the program instead of
 * failing, and Linux alone says how much address space the process holds. */
static void TestRefusedReadAllocatesNothing(void) {
#if defined(__linux__) && !MORVALE_TEST_SANITIZED
  morvale_builder* builder = NULL;
  morvale_package* package = NULL;
  void* toc = NULL;
  void* data = NULL;
  size_t toc_size = 0, data_size = 0;
  unsigned char* bytes;
  uint32_t chunks;
  size_t record;
  struct rlimit before, limited;
  long pages = 0;
  FILE* statm;
  void* read = NULL;
  size_t size = 0;
  morvale_status status;

  CHECK_OK(morvale_builder_create(&builder));
  CHECK_OK(morvale_builder_add(builder, "claims.bin", "sixteen bytes!!!", 16, 0, 0));
  CHECK_OK(morvale_builder_write_to_memory(builder, NULL, &toc, &toc_size, &data, &data_size));
  morvale_builder_free(builder);
  /* The first record's ResourceSize, after the header and the chunks'
   * digests. */
  bytes = (unsigned char*)toc;
  chunks = (uint32_t)bytes[32] | (uint32_t)bytes[33] << 8 | (uint32_t)bytes[34] << 16 |
           (uint32_t)bytes[35] << 24;
  record = 44 + 64 * (size_t)chunks;
  CHECK(toc_size > record + 4);
  memset(bytes + record, 0xff, 4);
  CHECK_OK(morvale_package_from_memory(toc, toc_size, data, data_size, &package));
  morvale_free(toc);
  morvale_free(data);

  statm = fopen("/proc/self/statm", "r");
  CHECK(statm != NULL && fscanf(statm, "%ld", &pages) == 1);
  if (statm != NULL) fclose(statm);
  CHECK(getrlimit(RLIMIT_AS, &before) == 0);
  limited = before;
  limited.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)1 << 28);
  if (before.rlim_cur != RLIM_INFINITY && before.rlim_cur < limited.rlim_cur) {
    limited.rlim_cur = before.rlim_cur;
  }
  CHECK(setrlimit(RLIMIT_AS, &limited) == 0);
  status = morvale_package_read(package, 0, &read, &size);
  CHECK(setrlimit(RLIMIT_AS, &before) == 0);
  CHECK(status == MORVALE_ERROR_FORMAT);
  CHECK(strstr(morvale_last_error_message(), "resource offset and size are invalid") != NULL);
  CHECK(read == NULL && size == 0);
  morvale_package_free(package);
#endif
}

/* The 32 bytes of `sha256` as 64 lowercase hex digits in `hex`. */
static void HexOf(const uint8_t sha256[32], char hex[65]) {
  int i;
  for (i = 0; i < 32; ++i) sprintf(hex + 2 * i, "%02x", sha256[i]);
}

/* A package in memory from the resources, `changed` (when not NULL) in
 * place of the bytes of the second and `flag` as the first's flag, and a
 * resource more at the end when `added`. */
static morvale_package* MadePackage(const char* changed, uint8_t flag, int added) {
  morvale_builder* builder = NULL;
  morvale_package* package = NULL;
  void* toc = NULL;
  void* data = NULL;
  size_t toc_size = 0, data_size = 0, i;
  CHECK_OK(morvale_builder_create(&builder));
  for (i = 0; i < kResourceCount; ++i) {
    const char* bytes = i == 1 && changed != NULL ? changed : kResources[i].bytes;
    CHECK_OK(morvale_builder_add(builder, kResources[i].name, bytes, strlen(bytes),
                                 kResources[i].node, i == 0 ? flag : kResources[i].flag));
  }
  if (added) CHECK_OK(morvale_builder_add(builder, "new.txt", "new", 3, 7, 1));
  CHECK_OK(morvale_builder_write_to_memory(builder, NULL, &toc, &toc_size, &data, &data_size));
  CHECK_OK(morvale_package_from_memory(toc, toc_size, data, data_size, &package));
  morvale_free(toc);
  morvale_free(data);
  morvale_builder_free(builder);
  return package;
}

/* A resource's digest is sha256sum's; the diff gives each change with both
 * sides' entries and digests, narrowed by patterns, and refuses what it
 * cannot take. */
static void TestDigestAndDiff(void) {
  morvale_package* first = MadePackage(NULL, kResources[0].flag, 0);
  morvale_package* second = MadePackage("Start\nStop\n", 5, 1);
  morvale_diff_report* report = NULL;
  morvale_diff_options options;
  morvale_change change;
  morvale_entry entry;
  uint8_t sha256[32];
  char hex[65];
  uint64_t matches[2] = {99, 99};
  const char* patterns[] = {"ui/*", "none"};

  CHECK_OK(morvale_package_digest(first, 0, sha256));
  HexOf(sha256, hex);
  CHECK(strcmp(hex, "49ff8a159c339268d607076eae916603d1b587221696305542879da0561b60ad") == 0);
  CHECK_OK(morvale_package_digest(first, 2, sha256));
  HexOf(sha256, hex);
  CHECK(strcmp(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") == 0);
  CHECK(morvale_package_digest(first, 3, sha256) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_package_digest(first, 0, NULL) == MORVALE_ERROR_INVALID_ARGUMENT);

  CHECK_OK(morvale_diff(first, second, NULL, NULL, &report));
  CHECK(morvale_diff_report_change_count(report) == 3);
  CHECK_OK(morvale_diff_report_change(report, 0, &change));
  CHECK(change.struct_size == sizeof change);
  CHECK(change.kind == MORVALE_CHANGE_ATTRIBUTES && strcmp(change.kind_name, "attributes") == 0);
  CHECK(change.name_length == 10 && strcmp(change.name, "readme.txt") == 0);
  CHECK(change.first == 0 && change.second == 0);
  HexOf(change.first_sha256, hex);
  CHECK(strcmp(hex, "49ff8a159c339268d607076eae916603d1b587221696305542879da0561b60ad") == 0);
  CHECK(memcmp(change.first_sha256, change.second_sha256, 32) == 0);
  CHECK_OK(morvale_package_entry(second, (size_t)change.second, &entry));
  CHECK(entry.flag == 5);
  CHECK_OK(morvale_diff_report_change(report, 1, &change));
  CHECK(change.kind == MORVALE_CHANGE_CHANGED && strcmp(change.name, "ui/menu.txt") == 0);
  HexOf(change.first_sha256, hex);
  CHECK(strcmp(hex, "6a515b3222549aa67ce780873f97b08488d68f837e9e9c4af17bda3eb0014d7e") == 0);
  CHECK(memcmp(change.first_sha256, change.second_sha256, 32) != 0);
  CHECK_OK(morvale_diff_report_change(report, 2, &change));
  CHECK(change.kind == MORVALE_CHANGE_ADDED && change.first == -1 && change.second == 3);
  memset(sha256, 0, sizeof sha256);
  CHECK(memcmp(change.first_sha256, sha256, 32) == 0);
  CHECK(morvale_diff_report_change(report, 3, &change) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_diff_report_change_sized(report, 0, &change, sizeof change - 1) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  morvale_diff_report_free(report);

  morvale_diff_options_init(&options);
  CHECK(options.struct_size == sizeof options && options.jobs == 0 && options.only == NULL);
  options.only = patterns;
  options.only_count = 2;
  options.jobs = 2;
  CHECK_OK(morvale_diff(first, second, &options, matches, &report));
  CHECK(matches[0] == 2 && matches[1] == 0);
  CHECK(morvale_diff_report_change_count(report) == 1);
  morvale_diff_report_free(report);
  CHECK_OK(morvale_diff(first, first, &options, NULL, &report));
  CHECK(morvale_diff_report_change_count(report) == 0);
  morvale_diff_report_free(report);

  options.struct_size = 0;
  CHECK(morvale_diff(first, second, &options, NULL, &report) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(morvale_diff(first, NULL, NULL, NULL, &report) == MORVALE_ERROR_INVALID_ARGUMENT);
  morvale_diff_report_free(NULL);
  CHECK(morvale_diff_report_change_count(NULL) == 0);
  morvale_package_free(second);
  morvale_package_free(first);
}

/* Files added by path, the package written to disk, opened, extracted and
 * packaged again from the extracted tree by -P's rules: the same bytes. */
static void TestFilesAndListing(void) {
  morvale_builder* builder = NULL;
  morvale_package* package = NULL;
  morvale_package* again = NULL;
  morvale_extract_options options;
  morvale_package_info first, second;
  size_t i;

  CHECK_OK(morvale_builder_create(&builder));
  for (i = 0; i < kResourceCount; ++i) {
    char path[32];
    sprintf(path, "resource-%u.bin", (unsigned)i);
    CHECK(WriteFile(path, kResources[i].bytes, strlen(kResources[i].bytes)));
    CHECK_OK(morvale_builder_add_file(builder, kResources[i].name, path, kResources[i].node,
                                      kResources[i].flag));
  }
  CHECK_OK(morvale_builder_write(builder, "pack.toc", "pack.data", NULL));
  morvale_builder_free(builder);
  CHECK_OK(morvale_package_open("pack.toc", "pack.data", &package));
  CheckPackage(package);
  TestOptionSizes(package);
  TestExtract(package);
  TestExtractResults(package);
  TestList(package);
  TestErrors(package);

  morvale_extract_options_init(&options);
  options.directory = "tree";
  CHECK_OK(morvale_extract(package, &options, NULL, NULL));
  CHECK_OK(morvale_package_listing("tree/pack.toc.data.csv", NULL));
  CHECK_OK(morvale_package_open("tree/pack.toc", "tree/pack.data", &again));
  morvale_package_get_info(package, &first);
  morvale_package_get_info(again, &second);
  CHECK(first.toc_size == second.toc_size && memcmp(first.toc, second.toc, first.toc_size) == 0);

  CHECK_OK(morvale_builder_create(&builder));
  CHECK_OK(morvale_builder_add_listing(builder, "tree/pack.toc.data.csv"));
  CHECK_OK(morvale_builder_write(builder, "relisted.toc", "relisted.data", NULL));
  morvale_builder_free(builder);
  morvale_package_free(again);
  CHECK_OK(morvale_package_open("relisted.toc", "relisted.data", &again));
  morvale_package_get_info(again, &second);
  CHECK(first.toc_size == second.toc_size && memcmp(first.toc, second.toc, first.toc_size) == 0);
  morvale_package_free(again);
  morvale_package_free(package);
  TestFreedInFlight();
  TestRefusedReadAllocatesNothing();
}

/* A package changed in place: its records replaced, removed and added to
 * from memory, a file, a directory and a listing, with the counts; the
 * same package as a builder that adds those resources itself; nothing
 * written over the pair when nothing changed; and the refusals. */
static void TestUpdate(void) {
  static const char* const kPatterns[] = {"levels/**", "none"};
  morvale_builder* builder = NULL;
  morvale_package* package = NULL;
  morvale_extract_options options;
  morvale_build_result result;
  morvale_package_info got;
  uint64_t matched[2] = {9, 9};
  uint64_t removed = 9;
  void* toc = NULL;
  void* data = NULL;
  size_t toc_size = 0, data_size = 0;

  builder = NewBuilder();
  CHECK_OK(morvale_builder_write(builder, "before.toc", "before.data", NULL));
  morvale_builder_free(builder);
  CHECK_OK(morvale_package_open("before.toc", "before.data", &package));
  morvale_extract_options_init(&options);
  options.directory = "changes"; /* changes/before/ui/menu.txt, and its listing */
  CHECK_OK(morvale_extract(package, &options, NULL, NULL));
  CHECK_OK(morvale_builder_from_package(package, &builder));
  morvale_package_free(package); /* the builder keeps what it needs */
  CHECK(morvale_builder_size(builder) == kResourceCount);
  CHECK_OK(morvale_builder_remove_matching(builder, kPatterns, 2, matched));
  CHECK(matched[0] == 1 && matched[1] == 0);
  CHECK_OK(morvale_builder_remove(builder, "none", &removed));
  CHECK(removed == 0);
  CHECK(morvale_builder_replace(builder, "none", "x", 1, 0, 0) == MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(morvale_last_error_message(), "no resource \"none\" to replace") != NULL);
  CHECK_OK(morvale_builder_replace(builder, "readme.txt", "Shorter.\n", 9, 0x1, 0));
  CHECK(WriteFile("menu.txt", "Continue\n", 9));
  CHECK_OK(morvale_builder_replace_file(builder, "ui/menu.txt", "menu.txt", 0xa2, 2));
  CHECK_OK(morvale_builder_add_directory(builder, "changes/before/ui", "more", 5, 6));
  CHECK(morvale_builder_add_directory(builder, "not-there", NULL, 0, 0) == MORVALE_ERROR_IO);
  CHECK(morvale_builder_write_sized(builder, "before.toc", "before.data", NULL, &result, 8) ==
        MORVALE_ERROR_INVALID_ARGUMENT);
  CHECK_OK(morvale_builder_write_result(builder, "before.toc", "before.data", NULL, &result));
  CHECK(result.struct_size == sizeof result && result.resources_written == 3 &&
        result.resources_replaced == 2 && result.resources_added == 1 &&
        result.resources_removed == 1 && result.unchanged == 0);
  morvale_builder_free(builder);

  /* The same resources added one by one. */
  CHECK_OK(morvale_builder_create(&builder));
  CHECK_OK(morvale_builder_add(builder, "readme.txt", "Shorter.\n", 9, 0x1, 0));
  CHECK_OK(morvale_builder_add(builder, "ui/menu.txt", "Continue\n", 9, 0xa2, 2));
  CHECK_OK(morvale_builder_add(builder, "more/menu.txt", kResources[1].bytes,
                               strlen(kResources[1].bytes), 5, 6));
  CHECK_OK(morvale_builder_write_to_memory(builder, NULL, &toc, &toc_size, &data, &data_size));
  morvale_builder_free(builder);
  CHECK_OK(morvale_package_open("before.toc", "before.data", &package));
  morvale_package_get_info(package, &got);
  CHECK(got.toc_size == toc_size && memcmp(got.toc, toc, toc_size) == 0);
  morvale_free(toc);
  morvale_free(data);

  /* Nothing changed: nothing written over the pair. A listing (-U) of the
   * earlier tree replaces two records and adds back the one removed. */
  CHECK_OK(morvale_builder_from_package(package, &builder));
  CHECK_OK(morvale_builder_write_result(builder, "before.toc", "before.data", NULL, &result));
  CHECK(result.unchanged == 1 && result.resources_written == 0);
  CHECK_OK(morvale_builder_update_from_listing(builder, "changes/before.toc.data.csv"));
  CHECK_OK(morvale_builder_write_result(builder, "before.toc", "before.data", NULL, &result));
  CHECK(result.resources_written == 4 && result.resources_replaced == 2 &&
        result.resources_added == 1 && result.unchanged == 0);
  morvale_builder_free(builder);
  morvale_package_free(package);
}

int main(int argc, char** argv) {
  morvale_builder* builder;
  if (argc != 3) {
    printf("usage: c_interface_test SIGNING_KEY.pem VERSION\n");
    return 2;
  }
  TestVersion(argv[2]);
  TestInterfaceVersion();
  TestLayouts();
  builder = NewBuilder();
  TestVerify(builder, argv[1]);
  morvale_builder_free(builder);
  TestFilesAndListing();
  TestDigestAndDiff();
  TestUpdate();
  if (failures != 0) {
    printf("c_interface_test: %d checks failed\n", failures);
    return 1;
  }
  printf("c_interface_test: every check passed\n");
  return 0;
}
