// The walk of a TOC's records: header checks, where each record starts, and each
// record's cleaned name, paths and refusal.
#include "morvale/ops/walked_records.h"

#include <algorithm>
#include <string_view>

#include "morvale/format/bytes.h"
#include "morvale/format/listing.h"
#include "morvale/support/name_cleaning.h"
#include "morvale/support/paths.h"
#include "morvale/support/system_names.h"

namespace morvale {

namespace {

// Walks the item array of a TOC once, keeps where each fitting record starts and its ordinal, and
// decodes a record again from its start whenever one is asked for. CheckAndWalk fills the
// WalkedRecords behind the three public walks, which differ in the arguments they refuse and the
// voice of their messages. NarrowToSelection may then shrink the list, after which
// CleanedRecordAt, NamedRecordAt and RecordToExtractAt each build on the one before. The walk
// keeps pointers to the TOC bytes and the voice, so both must outlive it. Damaged records are
// marked rather than dropped, and the caller reports them.
constexpr const char* kTag = "ExtractResourcePackage";

// True when the resource lies inside the DATA, in the 32-bit arithmetic the
// package format uses: the end must not wrap and must not pass the DATA's end.
bool ResourceInsideData(const ItemResource& record, uint32_t data_size) {
  // An offset equal to the DATA's size passes, so a resource of size 0 may sit at the very end.
  if (record.resource_offset > data_size) return false;
  const uint32_t end = record.resource_offset + record.resource_size;
  // With a DATA of 0x100 bytes, offset 0x80 and size 0xFFFFFFF0 add up to 0x70, which the last
  // comparison alone would accept.
  if (end < record.resource_offset) return false;
  return end <= data_size;
}

// The record's path without dot segments, cut at its first NUL byte, into
// `buffer`.
void CleanName(const ItemResource& record, std::string* buffer) {
  // Room for the terminator too, so the push below does not reallocate. A caller cleaning many
  // names can pass the same buffer again and keep its capacity.
  buffer->reserve(record.path_length + size_t{1});
  buffer->assign(reinterpret_cast<const char*>(record.path), record.path_length);
  buffer->push_back('\0');
  RemoveDotSegments(&(*buffer)[0], buffer->size());
  // Drops the terminator and whatever follows an earlier NUL. The terminator pushed above
  // guarantees that the search for the end stops inside the buffer.
  buffer->resize(std::char_traits<char>::length(buffer->c_str()));
}

std::string CleanedName(const ItemResource& record) {
  std::string buffer;
  CleanName(record, &buffer);
  return buffer;
}

}  // namespace

bool NamesDirectory(std::string_view name) {
  // Steps back to just after the last separator: "sub/" leaves an empty last name and "a/.."
  // leaves "..", both directories, while "a/..." leaves an ordinary file name. An empty name
  // counts as a directory.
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
Error CheckAndWalk(const Reporter& reporter, const WalkVoice& voice, const uint8_t* toc,
                   uint32_t toc_length, const DataSource* data, WalkedRecords* records) {
  const char* tag = voice.tag;
  // Must come before the loads below, which read the header at fixed offsets. Failing here or at
  // the array check leaves `records` untouched.
  if (toc_length < kSmallestTocSize) {
    return ReportFailure(reporter, ErrorKind::kFormat, {},
                         "%s error TOC resource package file%s is smaller than expected so cannot "
                         "%s anything.\n",
                         tag, voice.which, voice.verb);
  }
  // A wrong magic is only reported, here and for the offset magic. The walk goes on and can still
  // return success, so messages do not imply a failed Error.
  if (!HasMagic(toc + kMagicOffset, kMagic)) {
    Report(reporter, "%s error TOC resource package%s magic header does not match expected "
           "\"1rrs\". Attempting to %s anyway.\n",
           tag, voice.which, voice.verb);
  }
  if (!HasMagic(toc + kOffsetMagicOffset, kOffsetMagic)) {
    Report(reporter, "%s error TOC resource package%s offset magic value does not match expected "
           "\"dssb\". Attempting to %s anyway.\n",
           tag, voice.which, voice.verb);
  }
  const uint32_t record_count = LoadU32Le(toc + kNumOfItemResourcesOffset);
  const uint32_t array_size = LoadU32Le(toc + kSizeofItemResourceArrayOffset);
  // Only the start of the item array is taken from the result.
  const TocAreas areas = ComputeTocAreas(LoadU32Le(toc + kNumOfChunksOffset), array_size, 0);
  // Summed in 64 bits: an array at 108 claiming 0xFFFFFFFF bytes ends at 0x10000006B, where a
  // 32-bit sum would wrap to 0x6B and pass the length check.
  const uint64_t array_end = areas.item_resources + array_size;
  if (toc_length < array_end) {
    // Shown in full: a sum beyond 32 bits prints more than eight digits.
    return ReportFailure(reporter, ErrorKind::kFormat, {},
                         "%s error TOC resource package file%s smaller than expected (0x%08llx). "
                         "Cannot parse HashTypeA, ItemB and ItemResource array.\n",
                         tag, voice.which, static_cast<unsigned long long>(array_end));
  }

  records->voice = &voice;
  records->array = toc + areas.item_resources;
  records->array_size = array_size;
  records->has_data = data != nullptr;
  // With a size of 0 only an empty resource at offset 0 counts as inside, so bytes_total stays 0
  // when there is no DATA.
  records->data_size = data != nullptr ? data->size : 0;
  records->record_count = record_count;
  records->record_starts.clear();
  records->record_ordinals.clear();
  // Ordinals begin at 1, so 0 means that the walk reached the end of the count.
  records->stopped_at = 0;
  records->bytes_total = 0;

  // Room for every record that can fit, however large the count claims.
  const size_t room = std::min<uint64_t>(record_count, array_size / kItemResourceHeadSize);
  records->record_starts.reserve(room);
  records->record_ordinals.reserve(room);
  RecordWalk walk{records->array, array_size};
  for (uint32_t ordinal = 1; ordinal <= record_count; ++ordinal) {
    // Taken before NextItemResource moves the cursor past the record.
    const uint64_t start = walk.cursor;
    ItemResource record;
    if (!NextItemResource(&walk, &record)) {
      // Records found so far stay usable, and the function still returns success. A caller learns
      // of the stop from this field and words it with ReportWalkStopped.
      records->stopped_at = ordinal;
      break;
    }
    records->record_starts.push_back(static_cast<uint32_t>(start));
    records->record_ordinals.push_back(ordinal);
    // A record outside the DATA stays in the list and merely adds nothing to the total.
    // CleanedRecordAt marks it later.
    if (ResourceInsideData(record, records->data_size)) records->bytes_total += record.resource_size;
  }
  return {};
}

// The record at `start` of the walk's array, which fit when the walk was made.
ItemResource RecordAt(const WalkedRecords& records, uint32_t start) {
  RecordWalk walk{records.array, records.array_size, start};
  ItemResource record{};
  // The result can be ignored because `start` comes from a walk that already decoded this record.
  // That holds only while the TOC bytes are unchanged.
  NextItemResource(&walk, &record);
  return record;
}

}  // namespace

WideString TocBaseName(std::wstring_view toc_path) {
  WideString base(FileNamePart(toc_path));
  // Removes one suffix in either case, so "pack.toc.toc" becomes "pack.toc".
  if (EndsWithNoCase(base, L".toc")) base.resize(base.size() - 4);
  return base;
}

bool BaseNameStaysBelow(std::wstring_view base) {
  while (!base.empty() && IsPathSeparator(base.front())) base.remove_prefix(1);
  // Leading separators are ignored because the base is appended to the extraction path as text,
  // where they cannot make it absolute. `base` is a view by value, so the caller's name is
  // unchanged.
  return !NameLeadsAway(base);
}

// The last field goes straight after "file" or "package" in the messages, so a text that is not
// empty has to bring its own leading space.
const WalkVoice kExtractionVoice = {"ExtractResourcePackage", "extract", "extracted", ""};
const WalkVoice kListingVoice = {"ListResourcePackage", "list", "listed", ""};
const WalkVoice kUpdateVoice = {"UpdateResourcePackage", "update", "updated", ""};

Error WalkForExtraction(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                        const DataSource* data, const wchar_t* extract_path,
                        const wchar_t* toc_base_name, WalkedRecords* records) {
  // The null tests precede the read of data->size. An empty DATA is refused with the same message
  // as a missing one.
  if (toc == nullptr || data == nullptr || toc_length == 0 || data->size == 0 ||
      extract_path == nullptr) {
    return ReportFailure(reporter, ErrorKind::kFormat, {},
                         "%s error one of the arguments to the function are NULL.\n", kTag);
  }
  Error error = CheckAndWalk(reporter, kExtractionVoice, toc, toc_length, data, records);
  if (!error.ok()) return error;
  records->extract_path = extract_path;
  records->base_name = NameOnDisk(toc_base_name != nullptr ? toc_base_name : L"");
  records->base_on_disk = records->base_name;
  while (!records->base_on_disk.empty() && IsPathSeparator(records->base_on_disk.front())) {
    records->base_on_disk.erase(0, 1);
  }
  // Plain concatenation: "out/" and "pack" give "out/pack.toc.data.csv". No separator is added, so
  // the extraction path has to end in one.
  records->listing_path =
      FormatWide(L"%s%s.toc.data.csv", records->extract_path.c_str(), records->base_name.c_str());
  records->root = ResourceDirectoryAt(
      FormatWide(L"%s%s/", records->extract_path.c_str(), records->base_name.c_str()));
  return error;
}

// Makes no argument checks of its own: `toc` must not be null, while `data` may be.
Error WalkInVoice(const Reporter& reporter, const WalkVoice& voice, const uint8_t* toc,
                  uint32_t toc_length, const DataSource* data, WalkedRecords* records) {
  return CheckAndWalk(reporter, voice, toc, toc_length, data, records);
}

Error WalkForListing(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                     const DataSource* data, WalkedRecords* records) {
  if (toc == nullptr || toc_length == 0) {
    return ReportFailure(reporter, ErrorKind::kFormat, {},
                         "%s error one of the arguments to the function are NULL.\n",
                         kListingVoice.tag);
  }
  return CheckAndWalk(reporter, kListingVoice, toc, toc_length, data, records);
}

Selection SelectionOfBytes(const std::vector<std::string>& patterns) {
  Selection selection;
  selection.patterns = patterns;
  selection.compiled = NameSelection(patterns);
  // One counter per pattern, at the pattern's own index, which is how NarrowToSelection uses the
  // numbers Match returns.
  selection.matched.assign(patterns.size(), 0);
  return selection;
}

// Compacts both lists in place. `kept` never exceeds `index`, so no entry is overwritten before it
// is read: keeping the first and third of starts 0, 22, 44 leaves 0, 44. Dropped records can be
// had back only by walking again; record_count and stopped_at keep their values.
void NarrowToSelection(WalkedRecords* records, Selection* selection) {
  std::fill(selection->matched.begin(), selection->matched.end(), 0);
  selection->narrowed = true;
  size_t kept = 0;
  records->bytes_total = 0;
  std::string name;  // every record's in turn
  for (size_t index = 0; index < records->record_starts.size(); ++index) {
    const ItemResource record = RecordAt(*records, records->record_starts[index]);
    if (!selection->patterns.empty()) {
      CleanName(record, &name);
      const std::vector<uint32_t>& matched = selection->compiled.Match(name);
      if (matched.empty()) continue;
      // Counted before `keep` is asked, so a pattern whose records are all turned down there still
      // shows as matched.
      for (const uint32_t p : matched) ++selection->matched[p];
    }
    // Gets the ordinal in the TOC, not the position in the list, which changes with narrowing.
    if (selection->keep && !selection->keep(records->record_ordinals[index])) continue;
    records->record_starts[kept] = records->record_starts[index];
    records->record_ordinals[kept] = records->record_ordinals[index];
    ++kept;
    if (ResourceInsideData(record, records->data_size)) records->bytes_total += record.resource_size;
  }
  records->record_starts.resize(kept);
  records->record_ordinals.resize(kept);
}

// `index` is a position in the current list and must be below its size. After narrowing, index 1
// may be ordinal 3.
ItemResource RecordOf(const WalkedRecords& records, size_t index) {
  return RecordAt(records, records.record_starts[index]);
}

WalkedRecord CleanedRecordAt(const WalkedRecords& records, size_t index) {
  WalkedRecord walked;
  walked.ordinal = records.record_ordinals[index];
  walked.record = RecordAt(records, records.record_starts[index]);
  // Tested first, so a record with both troubles is refused as OutsideData. Without a DATA this
  // refusal cannot arise.
  if (records.has_data && !ResourceInsideData(walked.record, records.data_size)) {
    walked.refusal = RecordRefusal::OutsideData;
  }
  walked.cleaned_name = CleanedName(walked.record);
  // The listing reader ends a line at either byte, so a name holding one
  // would come back as a shorter name and a line of its own.
  if (walked.refusal == RecordRefusal::None && HoldsLineEnd(walked.cleaned_name)) {
    walked.refusal = RecordRefusal::LineEnd;
  }
  // Kept apart from the refusal, so a caller that cannot accept a directory has to test this flag
  // too.
  walked.names_directory = NamesDirectory(walked.cleaned_name);
  return walked;
}

WalkedRecord NamedRecordAt(const WalkedRecords& records, size_t index) {
  WalkedRecord walked = CleanedRecordAt(records, index);
  // Only the name on disk is adapted; cleaned_name keeps its characters for the listing.
  walked.name_on_disk = ResourceNameFor(walked.cleaned_name);
  return walked;
}

WalkedRecord RecordToExtractAt(const WalkedRecords& records, size_t index) {
  WalkedRecord walked = NamedRecordAt(records, index);
  // Works out the paths for refused records as well, so the refusal has to be looked at before
  // they are used.
  const ResourceFile target = ResourceFileAt(records.root, walked.name_on_disk);
  walked.output_path = target.path;
  walked.directory = target.directory;
  walked.open_path = ResourceOpenPath(target.path, target.system_path);
  return walked;
}

Error ReportRefusal(const Reporter& reporter, const WalkedRecords& records,
                    const WalkedRecord& walked) {
  return ReportRefusal(reporter, *records.voice, walked.ordinal, walked.refusal);
}

Error ReportRefusal(const Reporter& reporter, const WalkVoice& voice, uint32_t ordinal,
                    RecordRefusal refusal) {
  switch (refusal) {
    case RecordRefusal::None:
      // Falls through to the empty Error and reports nothing, so it may be called without testing
      // the refusal first.
      break;
    case RecordRefusal::OutsideData:
      return ReportFailure(reporter, ErrorKind::kFormat, {},
                           "%s error TOC resource package file%s element 0x%x cannot be %s as "
                           "the resource offset and size are invalid.\n",
                           voice.tag, voice.which, ordinal, voice.verb_done);
    case RecordRefusal::LineEnd:
      return ReportFailure(reporter, ErrorKind::kFormat, {},
                           "%s error TOC resource package file%s element 0x%x cannot be %s as "
                           "its path holds a line feed or carriage return, which the listing "
                           "file cannot hold.\n",
                           voice.tag, voice.which, ordinal, voice.verb_done);
  }
  return {};
}

Error ReportNamesDirectory(const Reporter& reporter, const WalkVoice& voice, uint32_t ordinal) {
  return ReportFailure(reporter, ErrorKind::kFormat, {},
                       "%s error TOC resource package file%s element 0x%x cannot be %s as its "
                       "path names a directory, not a file.\n",
                       voice.tag, voice.which, ordinal, voice.verb_done);
}

// Tests nothing itself: call it only when stopped_at is not 0. The second number is the count
// claimed by the header.
Error ReportWalkStopped(const Reporter& reporter, const WalkedRecords& records) {
  return ReportFailure(reporter, ErrorKind::kFormat, {},
                       "%s error TOC resource package file%s could not fit all ItemResource "
                       "elements in designated space and stopped at 0x%x of 0x%x.\n",
                       records.voice->tag, records.voice->which, records.stopped_at,
                       records.record_count);
}

std::string ListingLineOf(const WalkedRecord& walked) {
  std::string line;
  AppendListingLineOf(&line, walked);
  return line;
}

void AppendListingLineOf(std::string* out, const WalkedRecord& walked) {
  // Writes the cleaned name, not the one on disk: type 7 and flag 2 give
  // "0x0000000000000007,0x02,ui/icon:large.dds".
  AppendListingLine(out, walked.record.class_object_type_node, walked.record.flag,
                    walked.cleaned_name);
}

}  // namespace morvale
