/* The library's C interface, for C99 and for any language that calls C
 * (Python's ctypes, C#'s P/Invoke): packages opened from files or memory,
 * their entries and resources with their digests, the integrity check with
 * its defects as data, extraction, the listing, the diff of two packages,
 * building packages, keys and the version. It is
 * the only interface the shared library (libmorvale.so, morvale.dll)
 * exports; no C++ type crosses it.
 *
 * Conventions:
 * - A function that can fail returns a morvale_status: MORVALE_OK, or the
 *   kind of failure. A failing call also sets the calling thread's last
 *   error (morvale_last_error_kind/_code/_message), which a call that
 *   succeeds leaves as it was. Accessors that cannot fail return their
 *   value.
 * - Outputs are set only when the call succeeds, but for the results of a
 *   run that fails or is stopped part way (a check's report, extraction's
 *   counts), which are set whenever the run started.
 * - Paths are UTF-8 on every platform; resource names are the TOC's bytes
 *   (UTF-8 where they are text).
 * - Memory the library allocates for the caller (morvale_package_read,
 *   morvale_package_select, morvale_builder_write_to_memory) is freed by
 *   morvale_free. Handles are freed by their own function; each takes NULL.
 * - Every callback takes the `user` pointer given beside it and is called on
 *   the thread that called the operation. A progress callback returns
 *   nonzero to go on and 0 to stop, as morvale_cancel_trigger does.
 * - A handle may be used from several threads at once, but for a builder
 *   while it is being added to.
 * - Memory that runs out gives MORVALE_ERROR_OUT_OF_MEMORY; anything else
 *   unexpected MORVALE_ERROR_INTERNAL. No call aborts or throws.
 *
 * Growing without breaking (this is version 2 of the interface,
 * libmorvale.so.2 with the symbol node MORVALE_2; each later release's
 * additions get a node of their own: MORVALE_2.1 for those of 2.1, which
 * say "Since 2.1"):
 * - Every struct starts with `size_t struct_size`, its size as the caller
 *   was compiled, and later versions only append fields. Options are filled
 *   by their *_init function, which sets struct_size (the inline functions
 *   below pass sizeof for you); the library reads no field past it and
 *   takes the defaults for fields it does not reach. A struct the library
 *   fills (an entry, a defect, the package's info) is written no further
 *   than the size the caller states, and its struct_size then says how much
 *   was written. A struct handed to a callback (the progress, an entry to
 *   filter) carries the library's size: read a field added later only when
 *   struct_size reaches past it.
 * - Arrays of entries are written at the stride the caller states.
 * - Every enumeration's values are fixed; new ones get new numbers.
 * - MORVALE_C_VERSION_CHECK() at start-up tells whether the library loaded
 *   serves the header the caller was compiled with.
 * Languages that call C directly (ctypes, P/Invoke) call the *_sized
 * functions with their struct's size, and may ask the library for its
 * structs' sizes and fields' offsets (morvale_struct_size,
 * morvale_struct_field_offset).
 */
#ifndef MORVALE_MORVALE_C_H
#define MORVALE_MORVALE_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(MORVALE_C_BUILDING)
#define MORVALE_C_API __declspec(dllexport)
#else
#define MORVALE_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MORVALE_C_API __attribute__((visibility("default")))
#else
#define MORVALE_C_API
#endif

#if defined(__cplusplus)
#define MORVALE_C_INLINE inline
#else
#define MORVALE_C_INLINE static inline
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the C interface this header describes. The major version
 * is the shared library's (libmorvale.so.2, MORVALE_2); a minor version adds
 * functions, fields and enumeration values and breaks no caller. */
#define MORVALE_C_VERSION_MAJOR 2
#define MORVALE_C_VERSION_MINOR 3
#define MORVALE_C_VERSION_PATCH 0

/* ---- Status and the last error ---- */

typedef enum morvale_status {
  MORVALE_OK = 0,
  MORVALE_ERROR_IO = 1,               /* a file or directory could not be read, made or written */
  MORVALE_ERROR_FORMAT = 2,           /* a TOC, DATA or listing is not what it must be */
  MORVALE_ERROR_CRYPTO = 3,           /* a digest or a signature could not be made */
  MORVALE_ERROR_CANCELLED = 4,        /* stopped by a cancel handle or a progress callback */
  MORVALE_ERROR_INVALID_ARGUMENT = 5, /* a path, name, key, index or pointer that cannot be used */
  MORVALE_ERROR_OUT_OF_MEMORY = 6,
  MORVALE_ERROR_INTERNAL = 7          /* an unexpected failure inside the library */
} morvale_status;

/* A short name of a status, such as "invalid_argument"; "" for none. */
MORVALE_C_API const char* morvale_status_name(morvale_status status);

/* The calling thread's last failure: its status, the system's error number
 * of its cause where there is one (the runtime error number of a file, such
 * as ENOENT 2, or the Windows error code of a directory, such as 3, on every
 * system; 0 otherwise), and its message as the command line prints it, line
 * end included (valid until the thread's next failing call). MORVALE_OK, 0
 * and "" before any failure. */
MORVALE_C_API morvale_status morvale_last_error_kind(void);
MORVALE_C_API int morvale_last_error_code(void);
MORVALE_C_API const char* morvale_last_error_message(void);

/* What kind of number morvale_last_error_code is (since 2.1). */
#define MORVALE_SYSTEM_CATEGORY_NONE 0    /* no number: the code is 0 */
#define MORVALE_SYSTEM_CATEGORY_RUNTIME 1 /* a runtime error number (errno) */
#define MORVALE_SYSTEM_CATEGORY_WINDOWS 2 /* a Windows error code */
MORVALE_C_API int morvale_last_error_system_category(void);

/* Frees memory the library allocated for the caller; NULL is passed over. */
MORVALE_C_API void morvale_free(void* memory);

/* ---- Version ---- */

/* The library's version, such as "1.0.1.1", and its four numbers (each
 * pointer may be NULL). */
MORVALE_C_API const char* morvale_version(void);
MORVALE_C_API void morvale_version_numbers(int* major, int* minor, int* patch, int* tweak);

/* The version of the C interface the library implements (each pointer may
 * be NULL). */
MORVALE_C_API void morvale_c_version(int* major, int* minor, int* patch);
/* MORVALE_OK when the library serves a caller compiled against the header
 * of version `major`.`minor`: the same major version, and a minor version
 * no newer than its own. Otherwise MORVALE_ERROR_INVALID_ARGUMENT, with a
 * last error that names both versions. */
MORVALE_C_API morvale_status morvale_c_version_check(int major, int minor);
/* The check for this header: call it once before anything else. */
#define MORVALE_C_VERSION_CHECK() \
  morvale_c_version_check(MORVALE_C_VERSION_MAJOR, MORVALE_C_VERSION_MINOR)

/* The size in bytes of the library's struct `name` ("morvale_entry", ...),
 * and the offset of its field `field`; 0 and -1 for a name the library does
 * not know. For bindings that copy the layouts into another language. */
MORVALE_C_API size_t morvale_struct_size(const char* name);
MORVALE_C_API int64_t morvale_struct_field_offset(const char* name, const char* field);

/* ---- Callbacks, progress and cancelling ---- */

typedef enum morvale_activity {
  MORVALE_ACTIVITY_VERIFYING = 0,  /* the check digests the DATA's chunks */
  MORVALE_ACTIVITY_EXTRACTING = 1, /* extraction writes resource files */
  MORVALE_ACTIVITY_MEASURING = 2,  /* packaging measures the resource files */
  MORVALE_ACTIVITY_PACKAGING = 3   /* packaging writes the DATA */
} morvale_activity;

/* "Verifying chunks" and so on; "" for an unknown activity. */
MORVALE_C_API const char* morvale_activity_name(int activity);

/* An operation reports once with its totals before its first record or
 * chunk, once after each that finished, and last with records_done ==
 * records_total. A bytes total of 0 means it is not known. */
typedef struct morvale_progress {
  size_t struct_size; /* the library's: read later fields only below it */
  int activity;       /* a morvale_activity */
  uint64_t records_done;
  uint64_t records_total;
  uint64_t bytes_done;
  uint64_t bytes_total;
} morvale_progress;

/* Returns nonzero to go on, 0 to stop the operation. */
typedef int (*morvale_progress_fn)(const morvale_progress* progress, void* user);
/* Each message of an operation, whole, with its line end, in the order the
 * command line prints them. `message` is NUL-terminated and valid during
 * the call only. */
typedef void (*morvale_message_fn)(const char* message, size_t length, void* user);

/* A request to stop an operation, made from any thread or from a signal
 * handler. Hand it to operations through their options; it must outlive
 * them. */
typedef struct morvale_cancel morvale_cancel;
MORVALE_C_API morvale_status morvale_cancel_create(morvale_cancel** out);
MORVALE_C_API void morvale_cancel_free(morvale_cancel* cancel);
/* A lock-free store and nothing else: safe in a signal handler. */
MORVALE_C_API void morvale_cancel_trigger(morvale_cancel* cancel);
MORVALE_C_API int morvale_cancel_requested(const morvale_cancel* cancel);

/* ---- Keys ---- */

/* A salt, an RSA-1024 public key and, where one was loaded, a private key
 * that signs. Operations take NULL for the built-in salt and key. */
typedef struct morvale_keys morvale_keys;

/* The built-in keys with, where the paths are not NULL, the salt and
 * modulus of the keys file `keys_file` (two lines of hex digits, as -K reads
 * it) and the private key of the PEM file `signing_key_file` (as -S reads
 * it). A file that cannot be read gives MORVALE_ERROR_IO, one that is not
 * such a file MORVALE_ERROR_INVALID_ARGUMENT, with the command line's
 * message ("Error: --keys file ..."). */
MORVALE_C_API morvale_status morvale_keys_load(const char* keys_file, const char* signing_key_file,
                                               morvale_keys** out);
/* The same from memory: where `salt` and `modulus` are not NULL, the 16
 * bytes of the salt and the 128 of the modulus (most significant first, odd
 * and of 1024 bits); where `signing_key_pem` is not NULL, the private key of
 * its `pem_length` bytes of PEM text. Keys that cannot be used give
 * MORVALE_ERROR_INVALID_ARGUMENT, with a message such as
 * "Error: the RSA modulus has 127 bytes, not 128.". */
MORVALE_C_API morvale_status morvale_keys_from_memory(const uint8_t* salt, size_t salt_size,
                                                      const uint8_t* modulus,
                                                      size_t modulus_size,
                                                      const char* signing_key_pem,
                                                      size_t pem_length, morvale_keys** out);
MORVALE_C_API void morvale_keys_free(morvale_keys* keys);
/* The 16 bytes of the salt and the 128 of the modulus, most significant
 * first (either pointer may be NULL); returns nonzero when the keys sign. */
MORVALE_C_API int morvale_keys_get(const morvale_keys* keys, uint8_t* salt, uint8_t* modulus);

/* ---- Packages ---- */

typedef struct morvale_package morvale_package;

/* Why extraction writes no file for a record. */
typedef enum morvale_refusal {
  MORVALE_REFUSAL_NONE = 0,
  MORVALE_REFUSAL_OUTSIDE_DATA = 1,   /* its offset and size do not lie inside the DATA */
  MORVALE_REFUSAL_LINE_END = 2,       /* its name holds a line feed or carriage return */
  MORVALE_REFUSAL_NAMES_DIRECTORY = 3 /* its name is empty or ends in a separator, "." or ".." */
} morvale_refusal;

/* "outside_data" and so on; "none" for MORVALE_REFUSAL_NONE, "" for an
 * unknown value. */
MORVALE_C_API const char* morvale_refusal_name(int refusal);

/* One record of the TOC. The strings point into the package and live as
 * long as it does; each is NUL-terminated, and raw_name may hold NUL bytes
 * before its end. */
typedef struct morvale_entry {
  size_t struct_size;
  uint32_t ordinal;    /* from 1, in record order: the entry's index + 1 */
  const char* name;    /* as the listing file and extraction name it: dot segments out, cut at NUL */
  size_t name_length;
  const char* raw_name; /* the path's bytes as the TOC holds them */
  size_t raw_name_length;
  uint32_t size;   /* ResourceSize */
  uint32_t offset; /* ResourceOffset, in the DATA */
  uint64_t node;   /* ClassObjectTypeNode */
  uint8_t flag;
  int refusal; /* a morvale_refusal */
} morvale_entry;

/* What the package is beside its entries. The TOC's bytes live as long as
 * the package. */
typedef struct morvale_package_info {
  size_t struct_size;
  const uint8_t* toc;
  size_t toc_size;
  int has_data;
  uint32_t data_size;    /* 0 without a DATA */
  uint32_t record_count; /* the records the header claims */
  uint32_t stopped_at;   /* the ordinal where the walk stopped, 0 when it did not */
  size_t walk_message_count;
  /* 0 when both signature fields hold the fill bytes that an unsigned
   * package has (or the TOC is too short to hold them), 1 otherwise:
   * "unsigned" told from "badly signed", which the check reports. */
  int is_signed;
} morvale_package_info;

/* Reads the TOC file `toc_path` whole and, when `data_path` is not NULL,
 * opens that DATA file to read by position. A file that cannot be read
 * gives MORVALE_ERROR_IO with the command line's message, such as
 *   ReadWholeFile error file not found: "pack.toc".
 * A damaged TOC opens all the same: its entries are what can be read. */
MORVALE_C_API morvale_status morvale_package_open(const char* toc_path, const char* data_path,
                                                  morvale_package** out);
/* A package of bytes, copied: the TOC, and the DATA unless `data` is NULL. */
MORVALE_C_API morvale_status morvale_package_from_memory(const void* toc, size_t toc_size,
                                                         const void* data, size_t data_size,
                                                         morvale_package** out);
/* Frees the package. A call that is using it (one whose callback frees it,
 * or one running on another thread) goes on with it to its end, and the
 * package is freed when the last such call returns; no call may start with
 * the handle once it is freed, nor use the strings and entries it gave. */
MORVALE_C_API void morvale_package_free(morvale_package* package);

/* Fills `*out`, of `out_size` bytes (at least the size of version 2.0's
 * struct); without a package, with zeros. */
MORVALE_C_API void morvale_package_get_info_sized(const morvale_package* package,
                                                  morvale_package_info* out, size_t out_size);
MORVALE_C_INLINE void morvale_package_get_info(const morvale_package* package,
                                               morvale_package_info* out) {
  morvale_package_get_info_sized(package, out, sizeof *out);
}
/* What the walk of the records found wrong, in the listing's words; NULL
 * past the end. */
MORVALE_C_API const char* morvale_package_walk_message(const morvale_package* package,
                                                       size_t index);

MORVALE_C_API size_t morvale_package_entry_count(const morvale_package* package);
/* Fills `count` entries from the index `first` (from 0) on, in one call:
 * the one at `first + i` at the byte `i * entry_size` of `out`, written no
 * further than `entry_size` bytes (at least the size of version 2.0's
 * struct). MORVALE_ERROR_INVALID_ARGUMENT, writing nothing, when the range
 * does not lie inside the entries. */
MORVALE_C_API morvale_status morvale_package_entries_sized(const morvale_package* package,
                                                           size_t first, size_t count, void* out,
                                                           size_t entry_size);
/* The entry at `index` (from 0). */
MORVALE_C_INLINE morvale_status morvale_package_entry(const morvale_package* package,
                                                      size_t index, morvale_entry* out) {
  return morvale_package_entries_sized(package, index, 1, out, sizeof *out);
}
/* `out[0..count)`: the entries from `first` on. */
MORVALE_C_INLINE morvale_status morvale_package_entries(const morvale_package* package,
                                                        size_t first, size_t count,
                                                        morvale_entry* out) {
  return morvale_package_entries_sized(package, first, count, out, sizeof *out);
}
/* The index of the first entry whose cleaned name is `name` (UTF-8, of
 * `name_length` bytes), byte for byte; -1 when none is. */
MORVALE_C_API int64_t morvale_package_find(const morvale_package* package, const char* name,
                                           size_t name_length);
/* The indexes, in record order, of the entries whose names match any of
 * the `count` patterns (the command line's --only rules). `*indexes` is
 * freed by morvale_free (NULL when none matched). */
MORVALE_C_API morvale_status morvale_package_select(const morvale_package* package,
                                                    const char* const* patterns, size_t count,
                                                    size_t** indexes, size_t* index_count);

/* The bytes of the resource at `index`, in memory freed by morvale_free
 * (NULL for an empty resource). MORVALE_ERROR_INVALID_ARGUMENT without a
 * DATA, MORVALE_ERROR_FORMAT for a resource outside the DATA (before
 * anything is allocated for the size its record claims), MORVALE_ERROR_IO
 * when the DATA could not be read. */
MORVALE_C_API morvale_status morvale_package_read(const morvale_package* package, size_t index,
                                                  void** bytes, size_t* size);
/* The same into the caller's `buffer` of `buffer_size` bytes, at least the
 * entry's size. */
MORVALE_C_API morvale_status morvale_package_read_into(const morvale_package* package,
                                                       size_t index, void* buffer,
                                                       size_t buffer_size);
/* Part of the resource at `index`: up to `size` bytes from the byte
 * `offset` within it into `buffer`, the number read in `*got` (fewer than
 * `size` only at the resource's end, 0 from its end on). Errors as
 * morvale_package_read gives them. */
MORVALE_C_API morvale_status morvale_package_read_at(const morvale_package* package, size_t index,
                                                     uint64_t offset, void* buffer, size_t size,
                                                     size_t* got);
/* The SHA-256 of the resource at `index` into `sha256` (32 bytes), read in
 * pieces: what sha256sum gives for its extracted file (since 2.2). Errors
 * as morvale_package_read gives them, and MORVALE_ERROR_CRYPTO. */
MORVALE_C_API morvale_status morvale_package_digest(const morvale_package* package, size_t index,
                                                    uint8_t sha256[32]);

/* ---- The integrity check ---- */

typedef struct morvale_verify_options {
  size_t struct_size;        /* set by morvale_verify_options_init */
  int check_signatures;      /* nonzero: check both signatures; 0: as -IES */
  const morvale_keys* keys;  /* NULL: the built-in ones */
  unsigned jobs;             /* threads that digest the DATA; 0: one per processor */
  morvale_progress_fn progress;
  void* progress_user;
  morvale_message_fn messages; /* each defect's message as it is found */
  void* messages_user;
  const morvale_cancel* cancel;
} morvale_verify_options;

/* Fills `options`, of `options_size` bytes, with the defaults: signatures
 * checked, built-in keys, one thread per processor, no callbacks. */
MORVALE_C_API void morvale_verify_options_init_sized(morvale_verify_options* options,
                                                     size_t options_size);
MORVALE_C_INLINE void morvale_verify_options_init(morvale_verify_options* options) {
  morvale_verify_options_init_sized(options, sizeof *options);
}

typedef enum morvale_verify_outcome {
  MORVALE_VERIFY_VALID = 0,          /* every check passed */
  MORVALE_VERIFY_INVALID = 1,        /* checked to the end, with defects */
  MORVALE_VERIFY_COULD_NOT_CHECK = 2 /* stopped early, at a defect or when asked to */
} morvale_verify_outcome;

/* Every rule the check holds a package to. The values are fixed: a new
 * rule gets a new number, wherever the check takes it. */
typedef enum morvale_check {
  MORVALE_CHECK_TOC_EMPTY = 0,                 /* no TOC, or an empty one (stops) */
  MORVALE_CHECK_TOC_TOO_SMALL_FOR_MAGIC = 1,   /* fewer than 4 bytes (stops) */
  MORVALE_CHECK_TOC_MAGIC = 2,                 /* not "1rrs" (stops) */
  MORVALE_CHECK_TOC_TOO_SMALL_FOR_VERSION = 3, /* fewer than 8 bytes (stops) */
  MORVALE_CHECK_VERSION = 4,                   /* not 1 (stops) */
  MORVALE_CHECK_TOC_TOO_LARGE = 5,             /* larger than 0x6400000 bytes */
  MORVALE_CHECK_TOC_ENDS_EARLY = 6,            /* ends before a field it must hold (stops) */
  MORVALE_CHECK_CHUNK_COUNT = 7,               /* numOfData0x50000SizedChunks is not the DATA's */
  MORVALE_CHECK_DATA_IN_USE = 8,               /* sizeofResourceArrayInData past the DATA's end */
  MORVALE_CHECK_TOC_OFFSET_MAGIC = 9,          /* not "dssb" (stops) */
  MORVALE_CHECK_CHUNK_NOT_IN_DATA = 10,        /* chunk: the DATA is not big enough for it */
  MORVALE_CHECK_CHUNK_DIGEST_FAILED = 11,      /* chunk: its digest could not be computed */
  MORVALE_CHECK_CHUNK_DIGEST_INCORRECT = 12,   /* chunk: not its HashTypeA entry's digest */
  MORVALE_CHECK_HASH_TYPE_A_PADDING = 13,      /* chunk: its HashTypeA padding is not 0 */
  MORVALE_CHECK_ITEM_B_NOT_ZERO = 14,          /* chunk: its ItemB entry is not all zeros */
  MORVALE_CHECK_RECORDS_DO_NOT_FIT = 15,       /* record: where the records stopped fitting */
  MORVALE_CHECK_RECORD_FLAG = 16,              /* record: Flag above 9 */
  MORVALE_CHECK_RECORD_OFFSET = 17,            /* record: not where the placement rule puts it */
  MORVALE_CHECK_RECORD_PADDING_OUTSIDE = 18,   /* record: its padding is past the DATA's end */
  MORVALE_CHECK_SIGNATURE1 = 19,               /* EncryptionSignature1 does not verify */
  MORVALE_CHECK_HASH2_PADDING = 20,            /* Hash2's padding is not 0 */
  MORVALE_CHECK_ZERO_PADDING1 = 21,            /* ZeroPadding1 is not all zeros */
  MORVALE_CHECK_HASH_TYPE_D_PADDING = 22,      /* hash_type_d: that entry's padding is not 0 */
  MORVALE_CHECK_SIGNATURE2 = 23,               /* EncryptionSignature2 does not verify */
  MORVALE_CHECK_TOC_LARGER_THAN_EXPECTED = 24  /* bytes after the last field */
} morvale_check;

/* "valid", "invalid", "could_not_check"; "" for an unknown value. */
MORVALE_C_API const char* morvale_verify_outcome_name(int outcome);

/* One defect. The strings live as long as the report. */
typedef struct morvale_defect {
  size_t struct_size;
  int check;              /* the rule that failed: a morvale_check */
  const char* check_name; /* such as "chunk_digest_incorrect" */
  int64_t chunk;          /* the DATA chunk (from 0), or -1 */
  int64_t record;         /* the record's ordinal (from 1), or -1 */
  int64_t hash_type_d;    /* the HashTypeD entry (from 0), or -1 */
  const char* message;    /* as -I prints it, line end included */
  size_t message_length;
} morvale_defect;

typedef struct morvale_verify_report morvale_verify_report;

/* Checks `package` (`options` NULL: the defaults): the TOC alone without a
 * DATA, every chunk digest with one. Defects are findings, not failures:
 * the call succeeds with a report that lists them. A check that was stopped
 * gives MORVALE_ERROR_CANCELLED and still sets `*out` to the report of the
 * defects found so far. */
MORVALE_C_API morvale_status morvale_verify(const morvale_package* package,
                                            const morvale_verify_options* options,
                                            morvale_verify_report** out);
MORVALE_C_API void morvale_verify_report_free(morvale_verify_report* report);
MORVALE_C_API int morvale_verify_report_outcome(const morvale_verify_report* report);
MORVALE_C_API size_t morvale_verify_report_defect_count(const morvale_verify_report* report);
/* Fills `*out`, of `out_size` bytes (at least the size of version 2.0's
 * struct), with the defect at `index`. */
MORVALE_C_API morvale_status morvale_verify_report_defect_sized(const morvale_verify_report* report,
                                                                size_t index, morvale_defect* out,
                                                                size_t out_size);
MORVALE_C_INLINE morvale_status morvale_verify_report_defect(const morvale_verify_report* report,
                                                             size_t index, morvale_defect* out) {
  return morvale_verify_report_defect_sized(report, index, out, sizeof *out);
}
/* "toc_empty", "chunk_digest_incorrect" and so on; "" for an unknown check. */
MORVALE_C_API const char* morvale_check_name(int check);

/* ---- Extraction ---- */

/* Whether extraction takes the entry; nonzero: it does. */
typedef int (*morvale_entry_filter_fn)(const morvale_entry* entry, void* user);

/* What became of one record of an extraction (since 2.1), as the
 * callback morvale_extract_options.on_entry gets it; everything it points
 * to is valid during the call. */
typedef struct morvale_extracted {
  size_t struct_size; /* the library's: read later fields only below it */
  const morvale_entry* entry;
  /* Where its file stands, or would have stood: the directory, the base
   * directory and the entry's morvale_extracted_path; UTF-8,
   * NUL-terminated. */
  const char* path;
  size_t path_length;
  /* MORVALE_OK when the file stands there whole; otherwise why it does not:
   * MORVALE_ERROR_FORMAT for a refused record, MORVALE_ERROR_IO for a file
   * that could not be written (or a name that names a directory),
   * MORVALE_ERROR_CANCELLED for a file that the run was writing when it
   * stopped, which it removed. */
  morvale_status status;
  int code;            /* the system's error number of the cause, as morvale_last_error_code */
  int system_category; /* what kind of number `code` is: a MORVALE_SYSTEM_CATEGORY_* */
  const char* message; /* the record's messages, NUL-terminated; "" for MORVALE_OK */
  size_t message_length;
} morvale_extracted;

typedef void (*morvale_extracted_fn)(const morvale_extracted* extracted, void* user);

typedef struct morvale_extract_options {
  size_t struct_size; /* set by morvale_extract_options_init */
  /* Where the resource directory and the listing go; made when missing. */
  const char* directory;
  /* The package's name: resources go to directory/<base_name>/, the listing
   * to directory/<base_name>.toc.data.csv. NULL or "": the TOC file's name
   * without ".toc". */
  const char* base_name;
  int write_listing; /* nonzero: a full extraction writes the listing */
  /* A selection: the records whose names match one of the `only_count`
   * patterns and, when `filter` is set, that it keeps. Neither: all. */
  const char* const* only;
  size_t only_count;
  morvale_entry_filter_fn filter;
  void* filter_user;
  unsigned jobs; /* threads that write files; 0: one per processor */
  morvale_progress_fn progress;
  void* progress_user;
  morvale_message_fn messages; /* every message as it is issued */
  void* messages_user;
  const morvale_cancel* cancel;
  /* Since 2.1: nonzero (the default), the resources go to
   * directory/<base_name>/; 0, straight into the directory, with no listing
   * (a listing names the tree <base_name>/ beside it) and the lock file
   * <base_name>.toc.lock among them, whose name a record may not take. */
  int base_directory;
  /* Since 2.1: when set, called on the calling thread for each record the
   * run took up, in record order, right after its messages; when the run was
   * stopped, then for each record taken beyond the last one told whose file
   * was left whole, or was removed as the stop found it part-written. */
  morvale_extracted_fn on_entry;
  void* on_entry_user;
} morvale_extract_options;

/* Fills `options`, of `options_size` bytes, with the defaults: no directory
 * (which must be set), the TOC's base name and its directory, a listing,
 * every record, one thread per processor. */
MORVALE_C_API void morvale_extract_options_init_sized(morvale_extract_options* options,
                                                      size_t options_size);
MORVALE_C_INLINE void morvale_extract_options_init(morvale_extract_options* options) {
  morvale_extract_options_init_sized(options, sizeof *options);
}

/* Extracts the records of `package` (which needs a DATA) that the options
 * pick, with the command line's files, listing and messages, the same for
 * every job count. `files_written` and `pattern_matches` (`only_count`
 * counts, the records each pattern matched) may be NULL; they are set
 * whenever extraction started, even when it failed or was stopped. A
 * stopped run removes the file it was writing and leaves no listing;
 * `files_written` then counts every file it left whole, also those written
 * beyond the last record its progress counted. */
MORVALE_C_API morvale_status morvale_extract(const morvale_package* package,
                                             const morvale_extract_options* options,
                                             uint64_t* files_written, uint64_t* pattern_matches);

/* Since 2.1: where extraction writes the file of the entry at `index`,
 * relative to the resource directory: its cleaned name with the characters
 * that names cannot hold replaced by '_', by the platform's rule (on
 * Windows each name as Windows would keep it), with the platform's
 * separators, in UTF-8. `*path` is freed by morvale_free; "" for an entry
 * whose name gets no file (it names a directory or holds a line end). */
MORVALE_C_API morvale_status morvale_extracted_path(const morvale_package* package, size_t index,
                                                    char** path);
/* Since 2.1: writes the resource at `index` to the file `path` (UTF-8),
 * making its missing parent directories, through a temporary file beside it
 * that takes the name once it is complete: what stood at `path` stays until
 * then, and stays when the call fails. The package's TOC and DATA are never
 * written. Errors as morvale_package_read gives them for the entry (before
 * anything is made); MORVALE_ERROR_IO for a file or directory that could
 * not be made or written; MORVALE_ERROR_CANCELLED when `cancel` (may be
 * NULL) stopped it. */
MORVALE_C_API morvale_status morvale_extract_entry(const morvale_package* package, size_t index,
                                                   const char* path,
                                                   const morvale_cancel* cancel);

/* ---- The listing (-L) ---- */

/* A run of whole lines, "0x%08x,0x%08x,0x%016llx,0x%02hhx,<name>\n" each. */
typedef void (*morvale_lines_fn)(const char* lines, size_t length, void* user);

typedef struct morvale_list_options {
  size_t struct_size;      /* set by morvale_list_options_init */
  const char* const* only; /* patterns, as extraction's */
  size_t only_count;
  unsigned jobs;
  morvale_lines_fn lines;
  void* lines_user;
  morvale_message_fn messages; /* a record refused, a walk that stopped */
  void* messages_user;
  const morvale_cancel* cancel;
} morvale_list_options;

MORVALE_C_API void morvale_list_options_init_sized(morvale_list_options* options,
                                                   size_t options_size);
MORVALE_C_INLINE void morvale_list_options_init(morvale_list_options* options) {
  morvale_list_options_init_sized(options, sizeof *options);
}
/* Gives -L's lines in record order; MORVALE_ERROR_FORMAT when a record was
 * refused. `pattern_matches` as morvale_extract sets it. */
MORVALE_C_API morvale_status morvale_list(const morvale_package* package,
                                          const morvale_list_options* options,
                                          uint64_t* pattern_matches);

/* ---- The diff of two packages (--diff; since 2.2) ---- */

/* What became of a resource. */
typedef enum morvale_change_kind {
  MORVALE_CHANGE_CHANGED = 0,    /* its bytes differ */
  MORVALE_CHANGE_ATTRIBUTES = 1, /* the same bytes, another ClassObjectTypeNode or Flag */
  MORVALE_CHANGE_REMOVED = 2,    /* in the first package only */
  MORVALE_CHANGE_ADDED = 3       /* in the second package only */
} morvale_change_kind;

/* "changed", "attributes", "removed", "added"; "" for an unknown value. */
MORVALE_C_API const char* morvale_change_kind_name(int kind);

typedef struct morvale_diff_options {
  size_t struct_size;      /* set by morvale_diff_options_init */
  const char* const* only; /* both packages narrowed to these patterns, as extraction's */
  size_t only_count;
  unsigned jobs;           /* threads that read and digest; 0: one per processor */
  morvale_message_fn messages;
  void* messages_user;
  const morvale_cancel* cancel;
} morvale_diff_options;

MORVALE_C_API void morvale_diff_options_init_sized(morvale_diff_options* options,
                                                   size_t options_size);
MORVALE_C_INLINE void morvale_diff_options_init(morvale_diff_options* options) {
  morvale_diff_options_init_sized(options, sizeof *options);
}

/* One change. The name lives as long as the report; each side is its
 * package's entry (morvale_package_entry gives its size, offset, node and
 * flag) and the SHA-256 of its bytes. */
typedef struct morvale_change {
  size_t struct_size;
  int kind;              /* a morvale_change_kind */
  const char* kind_name; /* such as "changed" */
  const char* name;      /* the cleaned name both sides share */
  size_t name_length;
  int64_t first;         /* the entry's index in the first package, or -1 when added */
  int64_t second;        /* the entry's index in the second package, or -1 when removed */
  uint8_t first_sha256[32];  /* zeros without a first side */
  uint8_t second_sha256[32]; /* zeros without a second side */
} morvale_change;

typedef struct morvale_diff_report morvale_diff_report;

/* Compares `first` with `second` (`options` NULL: the defaults), both
 * opened with their DATA: their records paired by cleaned name (the k-th
 * record of a name in the first with the k-th of that name in the second),
 * the changes in order, those of the first package's records in its record
 * order, then the records only the second holds. Where a resource lies and
 * the order of the records are no difference. The packages may differ and
 * the call still succeed: the report's changes say how. A diff that failed
 * (a record that cannot be compared or read, no DATA) or was stopped gives
 * its status and still sets `*out` to the changes found, when it started.
 * `pattern_matches` (`only_count` counts, the records each pattern matched
 * in both packages together) may be NULL. */
MORVALE_C_API morvale_status morvale_diff(const morvale_package* first,
                                          const morvale_package* second,
                                          const morvale_diff_options* options,
                                          uint64_t* pattern_matches, morvale_diff_report** out);
MORVALE_C_API void morvale_diff_report_free(morvale_diff_report* report);
MORVALE_C_API size_t morvale_diff_report_change_count(const morvale_diff_report* report);
/* Fills `*out`, of `out_size` bytes (at least the size of version 2.2's
 * struct), with the change at `index`. */
MORVALE_C_API morvale_status morvale_diff_report_change_sized(const morvale_diff_report* report,
                                                              size_t index, morvale_change* out,
                                                              size_t out_size);
MORVALE_C_INLINE morvale_status morvale_diff_report_change(const morvale_diff_report* report,
                                                           size_t index, morvale_change* out) {
  return morvale_diff_report_change_sized(report, index, out, sizeof *out);
}

/* ---- Building packages ---- */

typedef struct morvale_builder morvale_builder;

typedef struct morvale_build_options {
  size_t struct_size; /* set by morvale_build_options_init */
  /* The salt and, when they sign, the key for both signature fields
   * (without one they hold fill bytes). NULL: the built-in ones. */
  const morvale_keys* keys;
  unsigned jobs; /* threads that read and write resources; 0: one per processor */
  morvale_progress_fn progress;
  void* progress_user;
  morvale_message_fn messages;
  void* messages_user;
  const morvale_cancel* cancel;
} morvale_build_options;

MORVALE_C_API void morvale_build_options_init_sized(morvale_build_options* options,
                                                    size_t options_size);
MORVALE_C_INLINE void morvale_build_options_init(morvale_build_options* options) {
  morvale_build_options_init_sized(options, sizeof *options);
}

MORVALE_C_API morvale_status morvale_builder_create(morvale_builder** out);
MORVALE_C_API void morvale_builder_free(morvale_builder* builder);
/* A resource of `size` bytes, copied. A name is refused
 * (MORVALE_ERROR_INVALID_ARGUMENT) as the listing refuses one: empty,
 * longer than 65535 bytes, or holding a ".." name. */
MORVALE_C_API morvale_status morvale_builder_add(morvale_builder* builder, const char* name,
                                                 const void* bytes, size_t size, uint64_t node,
                                                 uint8_t flag);
/* A resource read from the file `path` when the package is written. */
MORVALE_C_API morvale_status morvale_builder_add_file(morvale_builder* builder, const char* name,
                                                      const char* path, uint64_t node,
                                                      uint8_t flag);
/* Every record of the listing file `listing` (a name ending in
 * ".toc.data.csv"), read with the tree beside it when the package is
 * written. One listing per builder. */
MORVALE_C_API morvale_status morvale_builder_add_listing(morvale_builder* builder,
                                                         const char* listing);
/* The records so far: those added by morvale_builder_add, _add_file and
 * _add_directory, and those of a package the builder was made from that were
 * not removed; a listing's records are read at each write and are not
 * counted here. */
MORVALE_C_API size_t morvale_builder_size(const morvale_builder* builder);
/* Writes the package to `toc_path` and `data_path`, through temporary files
 * that take their names once both are complete; a run that fails leaves
 * what stood there. `options` NULL: the defaults. */
MORVALE_C_API morvale_status morvale_builder_write(const morvale_builder* builder,
                                                   const char* toc_path, const char* data_path,
                                                   const morvale_build_options* options);
/* The same into memory freed by morvale_free. */
MORVALE_C_API morvale_status morvale_builder_write_to_memory(const morvale_builder* builder,
                                                             const morvale_build_options* options,
                                                             void** toc, size_t* toc_size,
                                                             void** data, size_t* data_size);
/* The command line's -P: X.toc and X.data from the listing X.toc.data.csv
 * and the files below X/. */
MORVALE_C_API morvale_status morvale_package_listing(const char* listing,
                                                     const morvale_build_options* options);

/* ---- Changing a package without a full repack (since 2.3) ---- */

/* A builder that holds the records of `package` in their order, as the
 * package extracted and its listing packaged again would hold them (each
 * under its cleaned name, with its node and flag; records whose names lead
 * to one file hold the last one's bytes); their bytes are read from the
 * package's DATA when the package is written, never copied into memory.
 * The builder keeps what it needs of the package: the package may be freed
 * before it. Written to the package's own TOC and DATA it updates them,
 * under the pair's lock, once it has found them still the files the
 * package was opened from; changed in nothing, it writes nothing there. */
MORVALE_C_API morvale_status morvale_builder_from_package(const morvale_package* package,
                                                          morvale_builder** out);
/* Gives every record named `name` (byte for byte) `size` bytes (copied),
 * or those of the file `path` when the package is written, and the node
 * and flag given; MORVALE_ERROR_INVALID_ARGUMENT when no record is named
 * so. A record of the package whose file is theirs gets the bytes too. */
MORVALE_C_API morvale_status morvale_builder_replace(morvale_builder* builder, const char* name,
                                                     const void* bytes, size_t size,
                                                     uint64_t node, uint8_t flag);
MORVALE_C_API morvale_status morvale_builder_replace_file(morvale_builder* builder,
                                                          const char* name, const char* path,
                                                          uint64_t node, uint8_t flag);
/* Removes every record named `name`; how many in `*removed` (may be NULL). */
MORVALE_C_API morvale_status morvale_builder_remove(morvale_builder* builder, const char* name,
                                                    uint64_t* removed);
/* Removes every record whose name matches any of the `count` patterns (the
 * rules of morvale_package_select); `matched` (NULL, or `count` counts)
 * receives how many records each pattern matched. */
MORVALE_C_API morvale_status morvale_builder_remove_matching(morvale_builder* builder,
                                                             const char* const* patterns,
                                                             size_t count, uint64_t* matched);
/* Every file below `directory`, each as a resource named `prefix` (NULL or
 * "": none; a '/' follows unless it ends in one) and its path below the
 * directory, with `node` and `flag`, in the byte order of the names; read
 * when the package is written. A link below the directory, or a file that
 * is not a regular one, refuses it all. */
MORVALE_C_API morvale_status morvale_builder_add_directory(morvale_builder* builder,
                                                           const char* directory,
                                                           const char* prefix, uint64_t node,
                                                           uint8_t flag);
/* The command line's -U: each name of the listing that names records gives
 * them its file's bytes, node and flag; the others are added after the
 * last record (refused when they would be extracted to a record's file).
 * Read when the package is written; one listing per builder. */
MORVALE_C_API morvale_status morvale_builder_update_from_listing(morvale_builder* builder,
                                                                 const char* listing);

/* What a write came to. */
typedef struct morvale_build_result {
  size_t struct_size;
  uint64_t resources_written; /* the records of the package written; 0 when none was */
  /* For a builder made from a package: its records replaced, those added
   * and those removed; and 1 when nothing changed, so that nothing was
   * written over the package's own pair. */
  uint64_t resources_replaced;
  uint64_t resources_added;
  uint64_t resources_removed;
  int unchanged;
} morvale_build_result;

/* morvale_builder_write, which also fills `*result`, of `result_size`
 * bytes (at least the size of version 2.3's struct), when it succeeds. */
MORVALE_C_API morvale_status morvale_builder_write_sized(const morvale_builder* builder,
                                                         const char* toc_path,
                                                         const char* data_path,
                                                         const morvale_build_options* options,
                                                         morvale_build_result* result,
                                                         size_t result_size);
MORVALE_C_INLINE morvale_status morvale_builder_write_result(const morvale_builder* builder,
                                                             const char* toc_path,
                                                             const char* data_path,
                                                             const morvale_build_options* options,
                                                             morvale_build_result* result) {
  return morvale_builder_write_sized(builder, toc_path, data_path, options, result,
                                     sizeof *result);
}

#ifdef __cplusplus
}
#endif

#endif /* MORVALE_MORVALE_C_H */
