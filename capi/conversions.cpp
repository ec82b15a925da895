// What crosses between the C interface and the C++ one: UTF-8 paths made
// into the platform's paths, C callbacks with their user pointers as the
// C++ callbacks, pattern arrays, entries as plain structs, and the C++
// enumerators as the fixed numbers of the C enumerations.
#include <string_view>

#include "handles.h"
#include "morvale/support/system_text.h"

namespace morvale::capi {

morvale_status PathOf(const char* function, const char* what, const char* utf8,
            std::filesystem::path* path) {
  if (utf8 == nullptr || *utf8 == '\0') {
    return Refuse(function, std::string("no ") + what + " path was given");
  }
  // One conversion for every path of the C interface: on Windows a path
  // that is not UTF-8 is refused, as a stand-in character could let two
  // names reach one file; POSIX names are bytes, taken as they are.
  if (!PathFromUtf8(utf8, path)) {
    return Refuse(function, std::string("the ") + what + " path \"" + utf8 + "\" is not UTF-8");
  }
  return MORVALE_OK;
}

std::string Utf8Of(const std::filesystem::path& path) {
  // On Windows UTF-8, on POSIX the system's bytes: what PathOf takes back.
  const WideString wide = PathToWide(path);
  return DisplayBytes(wide.c_str(), wide.size());
}

ProgressCallback ProgressOf(morvale_progress_fn progress, void* user) {
  if (progress == nullptr) return {};
  return [progress, user](const Progress& now) {
    morvale_progress c;
    c.struct_size = sizeof c;
    c.activity = CNumberOf(now.activity);
    c.records_done = now.records_done;
    c.records_total = now.records_total;
    c.bytes_done = now.bytes_done;
    c.bytes_total = now.bytes_total;
    return progress(&c, user) != 0;
  };
}

MessageCallback MessagesOf(morvale_message_fn messages, void* user) {
  if (messages == nullptr) return {};
  return [messages, user](std::string_view message) {
    // NUL-terminated for the caller, who may take it as a C string.
    const std::string text(message);
    messages(text.c_str(), text.size(), user);
  };
}

morvale_status PatternsOf(const char* function, const char* const* patterns, size_t count,
                std::vector<std::string>* out) {
  if (count != 0 && patterns == nullptr) {
    return Refuse(function, std::to_string(count) + " patterns were announced but none given");
  }
  out->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (patterns[i] == nullptr) {
      return Refuse(function, "pattern " + std::to_string(i) + " is NULL");
    }
    out->emplace_back(patterns[i]);
  }
  return MORVALE_OK;
}

morvale_entry EntryOf(const Entry& entry) {
  morvale_entry c;
  c.struct_size = sizeof c;
  c.ordinal = entry.ordinal;
  c.name = entry.name.c_str();
  c.name_length = entry.name.size();
  c.raw_name = entry.raw_path.c_str();
  c.raw_name_length = entry.raw_path.size();
  c.size = entry.size;
  c.offset = entry.offset;
  c.node = entry.class_object_type_node;
  c.flag = entry.flag;
  c.refusal = CNumberOf(entry.refusal);
  return c;
}

// The C enumerations' values are fixed for good, while the C++ enumerators
// are numbered in the order the library takes them. Each C value is the C++
// one's number, checked here: a C++ enumerator put between two others
// stops the build until it is given the next free C number instead.
#define MORVALE_SAME_NUMBER(c_value, cpp_value) \
  static_assert(static_cast<int>(cpp_value) == (c_value), #c_value " is not " #cpp_value)

MORVALE_SAME_NUMBER(MORVALE_ACTIVITY_VERIFYING, Activity::kVerifying);
MORVALE_SAME_NUMBER(MORVALE_ACTIVITY_EXTRACTING, Activity::kExtracting);
MORVALE_SAME_NUMBER(MORVALE_ACTIVITY_MEASURING, Activity::kMeasuring);
MORVALE_SAME_NUMBER(MORVALE_ACTIVITY_PACKAGING, Activity::kPackaging);

MORVALE_SAME_NUMBER(MORVALE_REFUSAL_NONE, Refusal::kNone);
MORVALE_SAME_NUMBER(MORVALE_REFUSAL_OUTSIDE_DATA, Refusal::kOutsideData);
MORVALE_SAME_NUMBER(MORVALE_REFUSAL_LINE_END, Refusal::kLineEnd);
MORVALE_SAME_NUMBER(MORVALE_REFUSAL_NAMES_DIRECTORY, Refusal::kNamesDirectory);

MORVALE_SAME_NUMBER(MORVALE_SYSTEM_CATEGORY_NONE, SystemCategory::kNone);
MORVALE_SAME_NUMBER(MORVALE_SYSTEM_CATEGORY_RUNTIME, SystemCategory::kRuntime);
MORVALE_SAME_NUMBER(MORVALE_SYSTEM_CATEGORY_WINDOWS, SystemCategory::kWindows);

MORVALE_SAME_NUMBER(MORVALE_VERIFY_VALID, VerifyOutcome::kValid);
MORVALE_SAME_NUMBER(MORVALE_VERIFY_INVALID, VerifyOutcome::kInvalid);
MORVALE_SAME_NUMBER(MORVALE_VERIFY_COULD_NOT_CHECK, VerifyOutcome::kCouldNotCheck);

MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_EMPTY, Check::kTocEmpty);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_TOO_SMALL_FOR_MAGIC, Check::kTocTooSmallForMagic);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_MAGIC, Check::kTocMagic);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_TOO_SMALL_FOR_VERSION, Check::kTocTooSmallForVersion);
MORVALE_SAME_NUMBER(MORVALE_CHECK_VERSION, Check::kVersion);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_TOO_LARGE, Check::kTocTooLarge);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_ENDS_EARLY, Check::kTocEndsEarly);
MORVALE_SAME_NUMBER(MORVALE_CHECK_CHUNK_COUNT, Check::kChunkCount);
MORVALE_SAME_NUMBER(MORVALE_CHECK_DATA_IN_USE, Check::kDataInUse);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_OFFSET_MAGIC, Check::kTocOffsetMagic);
MORVALE_SAME_NUMBER(MORVALE_CHECK_CHUNK_NOT_IN_DATA, Check::kChunkNotInData);
MORVALE_SAME_NUMBER(MORVALE_CHECK_CHUNK_DIGEST_FAILED, Check::kChunkDigestFailed);
MORVALE_SAME_NUMBER(MORVALE_CHECK_CHUNK_DIGEST_INCORRECT, Check::kChunkDigestIncorrect);
MORVALE_SAME_NUMBER(MORVALE_CHECK_HASH_TYPE_A_PADDING, Check::kHashTypeAPadding);
MORVALE_SAME_NUMBER(MORVALE_CHECK_ITEM_B_NOT_ZERO, Check::kItemBNotZero);
MORVALE_SAME_NUMBER(MORVALE_CHECK_RECORDS_DO_NOT_FIT, Check::kRecordsDoNotFit);
MORVALE_SAME_NUMBER(MORVALE_CHECK_RECORD_FLAG, Check::kRecordFlag);
MORVALE_SAME_NUMBER(MORVALE_CHECK_RECORD_OFFSET, Check::kRecordOffset);
MORVALE_SAME_NUMBER(MORVALE_CHECK_RECORD_PADDING_OUTSIDE, Check::kRecordPaddingOutside);
MORVALE_SAME_NUMBER(MORVALE_CHECK_SIGNATURE1, Check::kSignature1);
MORVALE_SAME_NUMBER(MORVALE_CHECK_HASH2_PADDING, Check::kHash2Padding);
MORVALE_SAME_NUMBER(MORVALE_CHECK_ZERO_PADDING1, Check::kZeroPadding1);
MORVALE_SAME_NUMBER(MORVALE_CHECK_HASH_TYPE_D_PADDING, Check::kHashTypeDPadding);
MORVALE_SAME_NUMBER(MORVALE_CHECK_SIGNATURE2, Check::kSignature2);
MORVALE_SAME_NUMBER(MORVALE_CHECK_TOC_LARGER_THAN_EXPECTED, Check::kTocLargerThanExpected);

MORVALE_SAME_NUMBER(MORVALE_CHANGE_CHANGED, ChangeKind::kChanged);
MORVALE_SAME_NUMBER(MORVALE_CHANGE_ATTRIBUTES, ChangeKind::kAttributes);
MORVALE_SAME_NUMBER(MORVALE_CHANGE_REMOVED, ChangeKind::kRemoved);
MORVALE_SAME_NUMBER(MORVALE_CHANGE_ADDED, ChangeKind::kAdded);

int CNumberOf(Activity activity) { return static_cast<int>(activity); }
int CNumberOf(Refusal refusal) { return static_cast<int>(refusal); }
int CNumberOf(Check check) { return static_cast<int>(check); }
int CNumberOf(VerifyOutcome outcome) { return static_cast<int>(outcome); }
int CNumberOf(ChangeKind kind) { return static_cast<int>(kind); }

}  // namespace morvale::capi
