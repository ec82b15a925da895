// The planning half of extraction: header checks, the record walk, and each
// record's cleaned name, paths and refusal.
#include "morvale/ops/extract_plan.h"

#include <algorithm>
#include <string_view>

#include "morvale/format/bytes.h"
#include "morvale/format/listing.h"
#include "morvale/support/name_cleaning.h"
#include "morvale/support/paths.h"
#include "morvale/support/platform.h"

namespace morvale {

namespace {

constexpr const char* kTag = "ExtractResourcePackage";

// True when the resource lies inside the DATA, in the 32-bit arithmetic the
// package format uses: the end must not wrap and must not pass the DATA's end.
bool ResourceInsideData(const ItemResource& record, uint32_t data_size) {
  if (record.resource_offset > data_size) return false;
  const uint32_t end = record.resource_offset + record.resource_size;
  if (end < record.resource_offset) return false;
  return end <= data_size;
}

// The record's path without dot segments, cut at its first NUL byte, into
// `buffer`.
void CleanName(const ItemResource& record, std::string* buffer) {
  buffer->reserve(record.path_length + size_t{1});
  buffer->assign(reinterpret_cast<const char*>(record.path), record.path_length);
  buffer->push_back('\0');
  RemoveDotSegments(&(*buffer)[0], buffer->size());
  buffer->resize(std::char_traits<char>::length(buffer->c_str()));
}

std::string CleanedName(const ItemResource& record) {
  std::string buffer;
  CleanName(record, &buffer);
  return buffer;
}

}  // namespace

bool NamesDirectory(std::string_view name) {
  size_t last = name.size();
  while (last > 0 && !IsPathSeparator(name[last - 1])) --last;
  const std::string_view last_name = name.substr(last);
  return last_name.empty() || last_name == "." || last_name == "..";
}

bool HoldsLineEnd(std::string_view name) {
  return name.find_first_of("\n\r") != std::string_view::npos;
}

namespace {

// The header checks and the record walk, in `voice`'s words. Without a
// DATA (`data` null) no record is held to one.
bool CheckAndWalk(const Reporter& reporter, const PlanVoice& voice, const uint8_t* toc,
                  uint32_t toc_length, const DataSource* data, ExtractionPlan* plan) {
  const char* tag = voice.tag;
  if (toc_length < kSmallestTocSize) {
    Report(reporter, "%s error TOC resource package file is smaller than expected so cannot %s "
           "anything.\n",
           tag, voice.verb);
    return false;
  }
  if (!HasMagic(toc + kMagicOffset, kMagic)) {
    Report(reporter, "%s error TOC resource package magic header does not match expected \"1rrs\". "
           "Attempting to %s anyway.\n",
           tag, voice.verb);
  }
  if (!HasMagic(toc + kOffsetMagicOffset, kOffsetMagic)) {
    Report(reporter, "%s error TOC resource package offset magic value does not match expected "
           "\"dssb\". Attempting to %s anyway.\n",
           tag, voice.verb);
  }
  const uint32_t record_count = LoadU32Le(toc + kNumOfItemResourcesOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  const TocAreas areas = ComputeTocAreas(LoadU32Le(toc + kNumOfChunksOffset), array_size, 0);
  const uint64_t array_end = areas.item_resources + array_size;
  if (toc_length < array_end) {
    // Shown in full: a sum beyond 32 bits prints more than eight digits.
    Report(reporter, "%s error TOC resource package file smaller than expected (0x%08llx). Cannot "
           "parse HashTypeA, ItemB and ItemResource array.\n",
           tag, static_cast<unsigned long long>(array_end));
    return false;
  }

  plan->voice = &voice;
  plan->array = toc + areas.item_resources;
  plan->array_size = array_size;
  plan->has_data = data != nullptr;
  plan->data_size = data != nullptr ? data->size : 0;
  plan->record_count = record_count;
  plan->record_starts.clear();
  plan->record_ordinals.clear();
  plan->stopped_at = 0;
  plan->bytes_total = 0;

  // Room for every record that can fit, however large the count claims.
  const size_t room = std::min<uint64_t>(record_count, array_size / kItemResourceHeadSize);
  plan->record_starts.reserve(room);
  plan->record_ordinals.reserve(room);
  RecordWalk walk{plan->array, array_size};
  for (uint32_t ordinal = 1; ordinal <= record_count; ++ordinal) {
    const uint64_t start = walk.cursor;
    ItemResource record;
    if (!NextItemResource(&walk, &record)) {
      plan->stopped_at = ordinal;
      break;
    }
    plan->record_starts.push_back(static_cast<uint32_t>(start));
    plan->record_ordinals.push_back(ordinal);
    if (ResourceInsideData(record, plan->data_size)) plan->bytes_total += record.resource_size;
  }
  return true;
}

// The record at `start` of the plan's array, which fit when the plan was made.
ItemResource RecordAt(const ExtractionPlan& plan, uint32_t start) {
  RecordWalk walk{plan.array, plan.array_size, start};
  ItemResource record{};
  NextItemResource(&walk, &record);
  return record;
}

}  // namespace

WideString TocBaseName(std::wstring_view toc_path) {
  WideString base(FileNamePart(toc_path));
  if (EndsWithNoCase(base, L".toc")) base.resize(base.size() - 4);
  return base;
}

bool BaseNameStaysBelow(std::wstring_view base) {
  while (!base.empty() && IsPathSeparator(base.front())) base.remove_prefix(1);
  return !NameLeadsAway(base);
}

const PlanVoice kExtractionVoice = {"ExtractResourcePackage", "extract", "extracted"};
const PlanVoice kListingVoice = {"ListResourcePackage", "list", "listed"};

bool PlanExtraction(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                    const DataSource* data, const wchar_t* extract_path,
                    const wchar_t* toc_base_name, ExtractionPlan* plan) {
  if (toc == nullptr || data == nullptr || toc_length == 0 || data->size == 0 ||
      extract_path == nullptr) {
    Report(reporter, "%s error one of the arguments to the function are NULL.\n", kTag);
    return false;
  }
  if (!CheckAndWalk(reporter, kExtractionVoice, toc, toc_length, data, plan)) return false;
  plan->extract_path = extract_path;
  plan->base_name = NameOnDisk(toc_base_name != nullptr ? toc_base_name : L"");
  plan->base_on_disk = plan->base_name;
  while (!plan->base_on_disk.empty() && IsPathSeparator(plan->base_on_disk.front())) {
    plan->base_on_disk.erase(0, 1);
  }
  plan->listing_path =
      FormatWide(L"%s%s.toc.data.csv", plan->extract_path.c_str(), plan->base_name.c_str());
  plan->root = ResourceDirectoryAt(
      FormatWide(L"%s%s/", plan->extract_path.c_str(), plan->base_name.c_str()));
  return true;
}

bool PlanListing(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                 const DataSource* data, ExtractionPlan* plan) {
  if (toc == nullptr || toc_length == 0) {
    Report(reporter, "%s error one of the arguments to the function are NULL.\n",
           kListingVoice.tag);
    return false;
  }
  return CheckAndWalk(reporter, kListingVoice, toc, toc_length, data, plan);
}

Selection SelectionOfBytes(const std::vector<std::string>& patterns) {
  Selection selection;
  selection.patterns = patterns;
  selection.compiled = NameSelection(patterns);
  selection.matched.assign(patterns.size(), 0);
  return selection;
}

void NarrowToSelection(ExtractionPlan* plan, Selection* selection) {
  std::fill(selection->matched.begin(), selection->matched.end(), 0);
  selection->narrowed = true;
  size_t kept = 0;
  plan->bytes_total = 0;
  std::string name;  // every record's in turn
  for (size_t index = 0; index < plan->record_starts.size(); ++index) {
    const ItemResource record = RecordAt(*plan, plan->record_starts[index]);
    if (!selection->patterns.empty()) {
      CleanName(record, &name);
      const std::vector<uint32_t>& matched = selection->compiled.Match(name);
      if (matched.empty()) continue;
      for (const uint32_t p : matched) ++selection->matched[p];
    }
    if (selection->keep && !selection->keep(plan->record_ordinals[index])) continue;
    plan->record_starts[kept] = plan->record_starts[index];
    plan->record_ordinals[kept] = plan->record_ordinals[index];
    ++kept;
    if (ResourceInsideData(record, plan->data_size)) plan->bytes_total += record.resource_size;
  }
  plan->record_starts.resize(kept);
  plan->record_ordinals.resize(kept);
}

PlannedRecord PlanRecordCleanedName(const ExtractionPlan& plan, size_t index) {
  PlannedRecord planned;
  planned.ordinal = plan.record_ordinals[index];
  planned.record = RecordAt(plan, plan.record_starts[index]);
  if (plan.has_data && !ResourceInsideData(planned.record, plan.data_size)) {
    planned.refusal = RecordRefusal::OutsideData;
  }
  planned.cleaned_name = CleanedName(planned.record);
  // The listing reader ends a line at either byte, so a name holding one
  // would come back as a shorter name and a line of its own.
  if (planned.refusal == RecordRefusal::None && HoldsLineEnd(planned.cleaned_name)) {
    planned.refusal = RecordRefusal::LineEnd;
  }
  planned.names_directory = NamesDirectory(planned.cleaned_name);
  return planned;
}

PlannedRecord PlanRecordNames(const ExtractionPlan& plan, size_t index) {
  PlannedRecord planned = PlanRecordCleanedName(plan, index);
  planned.name_on_disk = ResourceNameFor(planned.cleaned_name);
  return planned;
}

PlannedRecord PlanRecord(const ExtractionPlan& plan, size_t index) {
  PlannedRecord planned = PlanRecordNames(plan, index);
  const ResourceFile target = ResourceFileAt(plan.root, planned.name_on_disk);
  planned.output_path = target.path;
  planned.directory = target.directory;
  planned.open_path = ResourceOpenPath(target.path, target.system_path);
  return planned;
}

void ReportRefusal(const Reporter& reporter, const ExtractionPlan& plan,
                   const PlannedRecord& planned) {
  const PlanVoice& voice = *plan.voice;
  switch (planned.refusal) {
    case RecordRefusal::None:
      break;
    case RecordRefusal::OutsideData:
      Report(reporter, "%s error TOC resource package file element 0x%x cannot be %s as the "
             "resource offset and size are invalid.\n",
             voice.tag, planned.ordinal, voice.verb_done);
      break;
    case RecordRefusal::LineEnd:
      Report(reporter, "%s error TOC resource package file element 0x%x cannot be %s as its "
             "path holds a line feed or carriage return, which the listing file cannot hold.\n",
             voice.tag, planned.ordinal, voice.verb_done);
      break;
  }
}

void ReportWalkStopped(const Reporter& reporter, const ExtractionPlan& plan) {
  Report(reporter, "%s error TOC resource package file could not fit all ItemResource elements in "
         "designated space and stopped at 0x%x of 0x%x.\n",
         plan.voice->tag, plan.stopped_at, plan.record_count);
}

std::string ListingLineOf(const PlannedRecord& planned) {
  std::string line;
  AppendListingLineOf(&line, planned);
  return line;
}

void AppendListingLineOf(std::string* out, const PlannedRecord& planned) {
  AppendListingLine(out, planned.record.class_object_type_node, planned.record.flag,
                    planned.cleaned_name);
}

}  // namespace morvale
