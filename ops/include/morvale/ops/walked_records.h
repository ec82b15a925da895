// The walk of a TOC's records, made once before anything is done with them:
// the header checks, where each record that fits its array starts, and for
// each record its cleaned name, its name on disk, its paths below an extract
// path and whether it is refused. Extraction writes from it, and everything
// else that shows or picks records (Package::entries, the listing of -L, a
// selection of records) walks and cleans them through it too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "morvale/support/name_pattern.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

namespace morvale {

// Whose messages a walk's reports are: the operation's tag, the verb its
// messages use ("cannot extract anything", "cannot be extracted"), and
// which TOC they speak of where a run reads two (` "b.toc"`, put after
// "TOC resource package file"; "" for the one TOC of a run).
struct WalkVoice {
  const char* tag;
  const char* verb;
  const char* verb_done;
  const char* which;
};
extern const WalkVoice kExtractionVoice;  // "ExtractResourcePackage"
extern const WalkVoice kListingVoice;     // "ListResourcePackage"
extern const WalkVoice kUpdateVoice;      // "UpdateResourcePackage"

// A TOC's header and where its records stand; for an extraction, the paths
// they are written below too.
struct WalkedRecords {
  const WalkVoice* voice = &kExtractionVoice;
  const uint8_t* array = nullptr;  // the ItemResource array, inside the TOC image
  uint32_t array_size = 0;         // R
  bool has_data = false;           // a DATA was named: resources must lie inside it
  uint32_t data_size = 0;          // of the DATA
  WideString extract_path;         // as given, ending in '/' or '\'
  WideString base_name;            // the TOC base name, as the platform names it (NameOnDisk)
  WideString base_on_disk;         // the same without a leading separator: one name
  WideString listing_path;         // extract path + base name + ".toc.data.csv"
  ResourceDirectory root;          // extract path + base name + "/"
  uint32_t record_count = 0;       // NumOfItemResources
  // Where each record that fits the array starts, from the array's start, in
  // record order, and its ordinal (from 1). A selection keeps some of them.
  std::vector<uint32_t> record_starts;
  std::vector<uint32_t> record_ordinals;
  // The ordinal of the record that does not fit the array, where the walk
  // stopped; 0 when every record fits.
  uint32_t stopped_at = 0;
  uint64_t bytes_total = 0;  // the sizes of the resources that lie inside the DATA
};

// Records picked by their cleaned names: a record is kept when any pattern
// matches it (name_pattern.h), or with no pattern every one; and, with
// `keep`, when that keeps its ordinal too. Each pattern's count of records
// matched is kept, for the patterns that matched none.
struct Selection {
  std::vector<std::string> patterns;  // in the bytes names are held in
  NameSelection compiled;             // the same, compiled
  std::function<bool(uint32_t ordinal)> keep;
  std::vector<uint64_t> matched;      // per pattern, in the last walk narrowed
  bool narrowed = false;              // a walk was narrowed: `matched` holds
};

// The selection of `patterns`, each in the bytes that names are held in
// (UTF-8 where they are UTF-8; DisplayBytes of a wide pattern).
Selection SelectionOfBytes(const std::vector<std::string>& patterns);

// Keeps only the records of `records` that `selection` picks, in record order,
// with bytes_total theirs alone, and counts the matches of every pattern.
void NarrowToSelection(WalkedRecords* records, Selection* selection);

// Why a record is passed over before anything is written for it.
enum class RecordRefusal {
  None,
  OutsideData,  // its offset and size do not lie inside the DATA
  LineEnd,      // its cleaned name holds a line feed or carriage return
};

// True when the cleaned name `name` names a directory, never a file: its
// last name is empty, "." or ".." (cleaning left no other dot names, so no
// other name can climb).
bool NamesDirectory(std::string_view name);
// True when the cleaned name `name` holds a line feed or carriage return,
// which the listing file cannot hold.
bool HoldsLineEnd(std::string_view name);

// What extraction makes of one record.
struct WalkedRecord {
  uint32_t ordinal = 0;  // from 1, in array order
  ItemResource record{};
  RecordRefusal refusal = RecordRefusal::None;
  // The cleaned name is empty, ends in a separator, or its last name is "."
  // or "..": it names a directory, never a file.
  bool names_directory = false;
  std::string cleaned_name;  // dot segments out, cut at a NUL: the listing's path
  // The cleaned name with the characters that names cannot hold replaced, as
  // the platform writes it (ResourceNameFor): the file is created under it.
  WideString name_on_disk;
  // Filled by RecordToExtractAt only:
  WideString output_path;  // the resource directory + the name on disk, as shown
  WideString directory;    // the output path up to its last separator
  WideString open_path;    // the file's path as messages show it
};

// The TOC base name `base` as one name, without a separator in front, or
// false when the system would take it for no name below the extract path
// (NameLeadsAway: "..", ".", "" and, on Windows, names such as "..."): then
// the resource directory would be the extract path itself or its parent.
bool BaseNameStaysBelow(std::wstring_view base);

// The TOC base name of a TOC path: its file-name part without a final ".toc"
// in any case ('C:\res\level1.TOC' gives 'level1').
WideString TocBaseName(std::wstring_view toc_path);

// Checks the TOC header (reporting what extraction reports: missing
// arguments, a TOC too small, wrong magic values, an array past the TOC's
// end) and walks the records. `data` may be null or empty, which fails.
// Nothing, with `records` filled, when extraction can go on, even if the
// walk stopped early; otherwise the failure (kFormat) after its message.
// Every walk made here is an extraction's; WalkForListing makes a listing's.
Error WalkForExtraction(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                        const DataSource* data, const wchar_t* extract_path,
                        const wchar_t* toc_base_name, WalkedRecords* records);

// WalkForExtraction's checks and walk for a listing, in the listing's voice.
// `data` may be null: no DATA was named, and no record is held to one. No
// path is made.
Error WalkForListing(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                     const DataSource* data, WalkedRecords* records);

// The record `index` (from 0) of `records.record_starts` as the TOC holds
// it, and nothing worked out of it.
ItemResource RecordOf(const WalkedRecords& records, size_t index);

// WalkForListing's checks and walk in `voice`, which must outlive `records`;
// a TOC of no bytes is too small.
Error WalkInVoice(const Reporter& reporter, const WalkVoice& voice, const uint8_t* toc,
                  uint32_t toc_length, const DataSource* data, WalkedRecords* records);

// Works out record `index` (from 0) of `records.record_starts`: the record, its
// refusal, its cleaned name and file name, without the paths. Touches no
// file and may run on several threads at once.
WalkedRecord NamedRecordAt(const WalkedRecords& records, size_t index);

// The part of NamedRecordAt that a listing needs: the record, its refusal,
// its cleaned name and whether that names a directory; the other names stay
// empty.
WalkedRecord CleanedRecordAt(const WalkedRecords& records, size_t index);

// NamedRecordAt, and the record's paths too.
WalkedRecord RecordToExtractAt(const WalkedRecords& records, size_t index);

// Reports why `walked` is refused, in the walk's voice, and returns that
// failure (kFormat); nothing when it is not refused.
Error ReportRefusal(const Reporter& reporter, const WalkedRecords& records,
                    const WalkedRecord& walked);
// The same for the record `ordinal`, refused for `refusal`, in `voice`.
Error ReportRefusal(const Reporter& reporter, const WalkVoice& voice, uint32_t ordinal,
                    RecordRefusal refusal);

// Reports, in `voice`, that the record `ordinal` names a directory, for
// which extraction writes no file, and returns that failure (kFormat).
Error ReportNamesDirectory(const Reporter& reporter, const WalkVoice& voice, uint32_t ordinal);

// Reports that the walk stopped at `records.stopped_at`, and returns that
// failure (kFormat).
Error ReportWalkStopped(const Reporter& reporter, const WalkedRecords& records);

// The listing line of a record that was written, line feed included.
std::string ListingLineOf(const WalkedRecord& walked);
void AppendListingLineOf(std::string* out, const WalkedRecord& walked);

}  // namespace morvale
