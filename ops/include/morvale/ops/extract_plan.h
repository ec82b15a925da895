// What an extraction would do, worked out before anything is written: the
// header checks, the record walk, and for each record its cleaned name, its
// paths and whether it is refused. Extraction writes from this plan; anything
// else that shows or picks records (a listing of the package, a selection of
// records) walks and cleans them through it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvale/format/package_layout.h"
#include "morvale/support/files.h"
#include "morvale/support/report.h"
#include "morvale/support/resource_files.h"

namespace morvale {

// The header of one extraction and where its records stand.
struct ExtractionPlan {
  const uint8_t* array = nullptr;  // the ItemResource array, inside the TOC image
  uint32_t array_size = 0;         // R
  uint32_t data_size = 0;          // of the DATA, which resources must lie inside
  WideString extract_path;         // as given, ending in '/' or '\'
  WideString base_name;            // the TOC base name
  WideString listing_path;         // extract path + base name + ".toc.data.csv"
  ResourceDirectory root;          // extract path + base name + "/"
  uint32_t record_count = 0;       // NumOfItemResources
  // Where each record that fits the array starts, from the array's start, in
  // record order; record ordinals are these indices plus 1.
  std::vector<uint32_t> record_starts;
  // The ordinal of the record that does not fit the array, where the walk
  // stopped; 0 when every record fits.
  uint32_t stopped_at = 0;
  uint64_t bytes_total = 0;  // the sizes of the resources that lie inside the DATA
};

// Why a record is passed over before anything is written for it.
enum class RecordRefusal {
  None,
  OutsideData,  // its offset and size do not lie inside the DATA
  LineEnd,      // its cleaned name holds a line feed or carriage return
};

// What extraction makes of one record.
struct PlannedRecord {
  uint32_t ordinal = 0;  // from 1, in array order
  ItemResource record{};
  RecordRefusal refusal = RecordRefusal::None;
  // The cleaned name is empty, ends in a separator, or its last name is "."
  // or "..": it names a directory, never a file.
  bool names_directory = false;
  std::string cleaned_name;  // dot segments out, cut at a NUL: the listing's path
  std::string file_name;     // the cleaned name with forbidden characters replaced
  WideString name_on_disk;   // the file name as the platform writes it (ResourceNameOnDisk)
  // Filled by PlanRecord only:
  WideString output_path;       // the resource directory + the name on disk, as shown
  WideString directory;         // the output path up to its last separator
  WideString system_directory;  // the same, as the file-system calls take it
  WideString open_path;         // through which the file is created, as messages show it
};

// Checks the TOC header (reporting what extraction reports: missing
// arguments, a TOC too small, wrong magic values, an array past the TOC's
// end) and walks the records. `data` may be null or empty, which fails. True
// with `plan` filled when extraction can go on, even if the walk stopped early.
bool PlanExtraction(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                    const DataSource* data, const wchar_t* extract_path,
                    const wchar_t* toc_base_name, ExtractionPlan* plan);

// Works out record `index` (from 0) of `plan.record_starts`: the record, its
// refusal, its cleaned name and file name, without the paths. Touches no
// file and may run on several threads at once.
PlannedRecord PlanRecordNames(const ExtractionPlan& plan, size_t index);

// PlanRecordNames, and the record's paths too.
PlannedRecord PlanRecord(const ExtractionPlan& plan, size_t index);

// Reports why `planned` is refused; nothing when it is not.
void ReportRefusal(const Reporter& reporter, const PlannedRecord& planned);

// Reports that the walk stopped at `plan.stopped_at`.
void ReportWalkStopped(const Reporter& reporter, const ExtractionPlan& plan);

// The listing line of a record that was written, line feed included.
std::string ListingLineOf(const PlannedRecord& planned);

}  // namespace morvale
