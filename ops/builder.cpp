// The package builder: resources added from memory, from files, from a
// directory or from a listing and its tree, or the records of a package to
// change, written by the package writer to a TOC and DATA on disk (through
// temporaries that take their names at the end) or in memory. -P is a
// builder given a listing, written beside it; -U and -R are a builder made
// from the package, written back over it: every package is assembled and
// written here, through the file system of the options.
#include "morvale/builder.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/ops/listing_file.h"
#include "morvale/ops/package_outputs.h"
#include "morvale/ops/package_writer.h"
#include "morvale/ops/walked_records.h"
#include "morvale/support/name_pattern.h"
#include "morvale/support/parallel.h"
#include "morvale/support/paths.h"
#include "morvale/support/system_names.h"
#include "extracted_names.h"
#include "package_state.h"
#include "run_reporter.h"
#include "tree_files.h"

namespace morvale {

struct BuilderState {
  // One record, in package order.
  struct Item {
    std::string name;  // empty for a record of the package: its entry's
    uint64_t class_object_type_node = 0;
    uint8_t flag = 0;
    ResourceBytes::From from = ResourceBytes::From::kMemory;
    uint32_t index = 0;  // kPackage: its entry; otherwise its payload
  };
  // The bytes of a resource added or replaced: in memory, a file the caller
  // named, or a file below one of `directories`.
  struct Payload {
    ResourceBytes::From from = ResourceBytes::From::kMemory;
    std::vector<uint8_t> bytes;  // kMemory
    WideString file;             // kPath: as named; kTree: below its directory, as on disk
    uint32_t directory = 0;      // kTree
  };
  // What the file of records of the package whose names lead to one file
  // holds: the bytes of the last of them, or a payload that replaced them.
  struct SharedFile {
    uint32_t last_entry = 0;
    std::optional<uint32_t> payload;
  };

  std::vector<Item> items;
  std::vector<Payload> payloads;
  std::vector<WideString> directories;  // of AddDirectory, as given
  std::optional<WideString> listing;
  bool updating = false;  // the listing changes the records (-U) rather than adding them
  size_t listing_at = 0;  // items added before a listing that adds its records

  // Made from a package: the package, each entry's file, and the counts of
  // the changes made so far.
  std::optional<Package> package;
  std::vector<uint32_t> file_of;  // by entry
  std::vector<SharedFile> files;
  uint64_t replaced = 0;
  uint64_t removed = 0;
  uint64_t added = 0;

  const std::string& NameOf(const Item& item) const {
    return item.from == ResourceBytes::From::kPackage ? package->entries()[item.index].name
                                                      : item.name;
  }
};

namespace {

constexpr const char* kUpdateTag = "UpdateResourcePackage";

Error Refused(std::string message) {
  return {ErrorKind::kInvalidArgument, 0, std::move(message)};
}

// What is wrong with a resource name, by the rules the listing holds its
// paths to, and the bytes a listing line cannot hold.
Error CheckName(const std::string& name) {
  if (name.empty()) return Refused("Error: a resource name is empty.\n");
  if (name.size() > kMaxPathLength) {
    return Refused(FormatNarrow("Error: a resource name of %llu bytes is longer than 65535 "
                                "bytes.\n",
                                static_cast<unsigned long long>(name.size())));
  }
  if (HasDotDotName(name)) {
    return Refused(FormatNarrow("Error: the resource name \"%s\" has a \"..\" name, which leads "
                                "outside the resource directory.\n",
                                name.c_str()));
  }
  if (name.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
    return Refused(FormatNarrow("Error: the resource name \"%s\" holds a NUL, line feed or "
                                "carriage return, which the listing file cannot hold.\n",
                                name.c_str()));
  }
  return {};
}

Error CheckSize(const std::string& name, size_t size) {
  if (size <= UINT32_MAX) return {};
  return Refused(FormatNarrow("Error: resource \"%s\" is 4 GiB or larger, more than a DATA "
                              "holds.\n",
                              name.c_str()));
}

void AppendRecord(ResourceListing* records, std::string_view path, uint64_t node, uint8_t flag) {
  ListingEntry entry;
  entry.class_object_type_node = node;
  entry.flag = flag;
  entry.path_start = static_cast<uint32_t>(records->paths.size());  // below the largest TOC
  entry.path_length = static_cast<uint16_t>(path.size());
  records->paths.append(path);
  records->entries.push_back(entry);
}

// Where a path of the public interface puts a file: its directory and its
// name; the failure after its message when it names no file.
Error PlaceOf(const Reporter& reporter, const std::filesystem::path& path, const char* what,
              OutputPlace* place) {
  place->shown = PathToWide(path);
  const std::wstring_view name = FileNamePart(place->shown);
  place->directory = place->shown.substr(0, place->shown.size() - name.size());
  place->name_on_disk = NameOnDisk(name);
  if (!NameLeadsAway(name)) return {};
  return ReportFailure(reporter, ErrorKind::kInvalidArgument, {},
                       "Error: the %s path \"%ls\" names no file.\n", what,
                       place->shown.c_str());
}

// The file system that a run of `options` goes through.
FileSystem& FilesOf(const BuildOptions& options) {
  return options.file_system != nullptr ? *options.file_system : SystemFileSystem();
}

// The builder's records and where their bytes come from, with the listing's
// in their place; its lines are read, and the directories opened, here.
class Assembly {
 public:
  Assembly(const Reporter& reporter, const BuilderState& state, FileSystem& files)
      : reporter_(reporter), state_(state), files_(files) {}

  // Checks the listing's name, when there is one; the failure after its
  // message when it is none.
  Error NameListing() {
    if (!state_.listing) return {};
    return NameListingFile(reporter_, state_.listing->c_str(), &listing_);
  }

  // Opens the listing, when there is one; the failure after its message
  // when it cannot.
  Error OpenListing() {
    if (!state_.listing) return {};
    return OpenListingFile(reporter_, files_, &listing_);
  }

  // The listing file, when there is one (NameListing), which a lock file is
  // never taken for.
  std::vector<FileIdentity> Read() const {
    if (!state_.listing) return {};
    return {files_.Identify(listing_.path)};
  }

  const ListingFile& listing() const { return listing_; }
  uint64_t replaced() const { return replaced_; }
  uint64_t added() const { return added_; }
  // Whether the records differ in anything from the package the builder was
  // made from.
  bool changed() const { return replaced_ != 0 || added_ != 0 || state_.removed != 0; }

  // Reads the listing and puts every record in order; the failure after the
  // messages when that cannot be done. `refused` keeps the failure of a
  // listing line that fails the run. The listing's directory is
  // `listing_directory` when the caller holds it open already (the TOC's,
  // for a package written beside its listing).
  Error Assemble(PackagingInput* input, Error* refused, Directory* listing_directory = nullptr) {
    ResourceListing listed;
    if (state_.listing) {
      DirectoryFailure failure;
      Directory* tree_parent = listing_directory;
      if (tree_parent == nullptr) {
        listing_parent_ = files_.OpenDirectory(
            listing_.directory_shown.empty() ? WideString(L".") : listing_.directory_shown,
            &failure);
        tree_parent = listing_parent_.get();
      }
      Error error = ReadListingFile(reporter_, &listing_, &listed, refused);
      if (!error.ok()) return error;
      if (tree_parent == nullptr) {
        return ReportFailure(reporter_, ErrorKind::kIo, WindowsCause(failure.code),
                             "PackageResources error the directory of listing \"%ls\" could not "
                             "be opened (error 0x%08x).\n",
                             listing_.path.c_str(), failure.code);
      }
      ResourceTree tree;
      tree.parent = tree_parent;
      tree.name = listing_.base_on_disk;
      tree.shown = listing_.tree;
      tree.parent_shown = listing_.directory_shown;
      input->trees.push_back(std::move(tree));
    }
    Error error = OpenDirectories(input);
    if (!error.ok()) return error;
    if (state_.items.empty() && !state_.package && !state_.updating) {
      // A listing alone (-P): its records as they were read, each from the
      // resource directory (no sources), so that nothing is held twice.
      input->records = std::move(listed);
      return RecordsFitATocAlone(reporter_, input->records);
    }
    if (state_.package) {
      error = CheckPackageRecords(input);
      if (!error.ok()) return error;
    }
    std::vector<ResourceBytes> sources = SourcesOf();
    std::vector<uint64_t> nodes(state_.items.size());
    std::vector<uint8_t> flags(state_.items.size());
    for (size_t i = 0; i < state_.items.size(); ++i) {
      nodes[i] = state_.items[i].class_object_type_node;
      flags[i] = state_.items[i].flag;
    }
    ResourceListing additions;
    if (state_.updating) {
      error = Update(listed, &sources, &nodes, &flags, &additions);
      if (!error.ok()) return error;
    }
    for (size_t i = 0; i < state_.items.size(); ++i) {
      const BuilderState::Item& item = state_.items[i];
      if (item.from == ResourceBytes::From::kPackage) {
        sources[i] = file_sources_[state_.file_of[item.index]];
      }
    }
    // The listing's records that the package gets: all of them, or those
    // that an update adds.
    const ResourceListing& joined = state_.updating ? additions : listed;
    const size_t count = state_.items.size() + joined.entries.size();
    // Records that make too large a TOC are refused before their paths are
    // gathered, so that every path starts below the largest TOC.
    uint64_t path_bytes = joined.paths.size();
    for (const BuilderState::Item& item : state_.items) path_bytes += state_.NameOf(item).size();
    Error too_large = RecordsFitATocAlone(reporter_, count, path_bytes);
    if (!too_large.ok()) return too_large;
    input->sources.reserve(count);
    auto add_item = [&](size_t i) {
      AppendRecord(&input->records, state_.NameOf(state_.items[i]), nodes[i], flags[i]);
      input->sources.push_back(std::move(sources[i]));
    };
    const size_t before_listing = state_.updating ? state_.items.size() : state_.listing_at;
    for (size_t i = 0; i < before_listing && i < state_.items.size(); ++i) add_item(i);
    for (const ListingEntry& entry : joined.entries) {
      AppendRecord(&input->records, joined.PathOf(entry), entry.class_object_type_node,
                   entry.flag);
      input->sources.push_back(ResourceBytes());  // kTree, of the listing
    }
    for (size_t i = before_listing; i < state_.items.size(); ++i) add_item(i);
    added_ = state_.added + additions.entries.size();
    replaced_ += state_.replaced;
    return RecordsFitATocAlone(reporter_, input->records);
  }

 private:
  // Opens the directories of AddDirectory; their trees follow the listing's.
  Error OpenDirectories(PackagingInput* input) {
    tree_offset_ = static_cast<uint32_t>(input->trees.size());
    for (const WideString& directory : state_.directories) {
      DirectoryFailure failure;
      std::unique_ptr<Directory> opened = files_.OpenDirectory(directory, &failure);
      if (opened == nullptr) {
        return ReportFailure(reporter_, ErrorKind::kIo, WindowsCause(failure.code),
                             "PackageResources error the directory \"%ls\" could not be opened "
                             "(error 0x%08x).\n",
                             directory.c_str(), failure.code);
      }
      ResourceTree tree;
      tree.parent = opened.get();
      tree.shown = ResourceDirectoryAt(DirectoryShown(directory));
      tree.parent_shown = tree.shown.shown;
      input->trees.push_back(std::move(tree));
      directories_.push_back(std::move(opened));
    }
    return {};
  }

  // The source of a payload.
  ResourceBytes SourceOf(const BuilderState::Payload& payload) const {
    ResourceBytes bytes;
    bytes.from = payload.from;
    bytes.path = payload.file;
    bytes.bytes = payload.bytes.data();
    bytes.size = static_cast<uint32_t>(payload.bytes.size());
    bytes.tree = tree_offset_ + payload.directory;
    return bytes;
  }

  // Where each item's bytes come from: a record of the package from its
  // file's, the others from their payloads.
  std::vector<ResourceBytes> SourcesOf() {
    std::vector<ResourceBytes> sources(state_.items.size());
    if (state_.package) {
      const std::vector<Entry>& entries = state_.package->entries();
      file_sources_.resize(state_.files.size());
      for (size_t f = 0; f < state_.files.size(); ++f) {
        const BuilderState::SharedFile& file = state_.files[f];
        if (file.payload) {
          file_sources_[f] = SourceOf(state_.payloads[*file.payload]);
          continue;
        }
        const Entry& last = entries[file.last_entry];
        ResourceBytes& bytes = file_sources_[f];
        bytes.from = ResourceBytes::From::kPackage;
        bytes.offset = last.offset;
        bytes.size = last.size;
        bytes.ordinal = last.ordinal;
      }
    }
    for (size_t i = 0; i < state_.items.size(); ++i) {
      const BuilderState::Item& item = state_.items[i];
      if (item.from != ResourceBytes::From::kPackage) {
        sources[i] = SourceOf(state_.payloads[item.index]);
      }
    }
    return sources;
  }

  // The records of the package that remain, which must each make a file of
  // their own when extracted: the failure after the messages of every one
  // that does not.
  Error CheckPackageRecords(PackagingInput* input) {
    const PackageState& package = StateOf(*state_.package);
    const std::vector<Entry>& entries = state_.package->entries();
    Error first;
    bool any_record = false;
    ExtractedNames names;
    for (size_t i = 0; i < state_.items.size(); ++i) {
      const BuilderState::Item& item = state_.items[i];
      if (item.from != ResourceBytes::From::kPackage) continue;
      any_record = true;
      const Entry& entry = entries[item.index];
      if (entry.refusal == Refusal::kOutsideData || entry.refusal == Refusal::kLineEnd) {
        KeepFirst(&first, ReportRefusal(reporter_, kUpdateVoice, entry.ordinal,
                                        entry.refusal == Refusal::kOutsideData
                                            ? RecordRefusal::OutsideData
                                            : RecordRefusal::LineEnd));
        continue;
      }
      if (entry.refusal == Refusal::kNamesDirectory) {
        KeepFirst(&first, ReportNamesDirectory(reporter_, kUpdateVoice, entry.ordinal));
        continue;
      }
      size_t met = 0;
      const ExtractedNames::Meeting meeting = names.Meets(entry.name, &met);
      if (meeting == ExtractedNames::Meeting::kFileWhereDirectory ||
          meeting == ExtractedNames::Meeting::kDirectoryWhereFile) {
        KeepFirst(&first, ReportFailure(reporter_, ErrorKind::kFormat, {},
                                        "%s error TOC resource package file element 0x%x cannot "
                                        "be updated as its path %s element 0x%x \"%s\" %s.\n",
                                        kUpdateTag, entry.ordinal,
                                        meeting == ExtractedNames::Meeting::kFileWhereDirectory
                                            ? "names a file where"
                                            : "needs a directory where",
                                        entries[state_.items[met].index].ordinal,
                                        entries[state_.items[met].index].name.c_str(),
                                        meeting == ExtractedNames::Meeting::kFileWhereDirectory
                                            ? "needs a directory"
                                            : "is a file"));
        continue;
      }
      names.Add(entry.name, i);
    }
    if (any_record && !package.has_data) {
      KeepFirst(&first, ReportFailure(reporter_, ErrorKind::kInvalidArgument, {},
                                      "%s error the package \"%ls\" was opened without its DATA "
                                      "file, so its resources cannot be written.\n",
                                      kUpdateTag, package.toc_shown.c_str()));
    }
    input->package_data = DataOf(package);
    input->package_data_shown = package.data_shown;
    return first;
  }

  // The listing's changes (-U): each listed name that names records
  // replaces their bytes, node and flag; the others are added, unless they
  // would meet a record when extracted. The failure after the messages of
  // every name refused.
  Error Update(const ResourceListing& listed, std::vector<ResourceBytes>* sources,
               std::vector<uint64_t>* nodes, std::vector<uint8_t>* flags,
               ResourceListing* additions) {
    std::unordered_map<std::string_view, std::vector<size_t>> by_name;
    ExtractedNames names;
    for (size_t i = 0; i < state_.items.size(); ++i) {
      const std::string& name = state_.NameOf(state_.items[i]);
      by_name[name].push_back(i);
      names.Add(name, i);
    }
    Error first;
    for (const ListingEntry& entry : listed.entries) {
      const std::string_view name = listed.PathOf(entry);
      ResourceBytes from_tree;  // its file below the listing's directory
      const auto named = by_name.find(name);
      if (named != by_name.end()) {
        for (const size_t i : named->second) {
          (*nodes)[i] = entry.class_object_type_node;
          (*flags)[i] = entry.flag;
          const BuilderState::Item& item = state_.items[i];
          if (item.from == ResourceBytes::From::kPackage) {
            file_sources_[state_.file_of[item.index]] = from_tree;
          } else {
            (*sources)[i] = from_tree;
          }
        }
        replaced_ += named->second.size();
        continue;
      }
      size_t met = 0;
      const ExtractedNames::Meeting meeting = names.Meets(name, &met);
      if (meeting != ExtractedNames::Meeting::kNone) {
        KeepFirst(&first, ReportMeeting(std::string(name), meeting, met));
        continue;
      }
      AppendRecord(additions, name, entry.class_object_type_node, entry.flag);
    }
    return first;
  }

  // Reports that the listed name `name` cannot be added, as it would meet
  // item `met` as `meeting` says; the failure.
  Error ReportMeeting(const std::string& name, ExtractedNames::Meeting meeting, size_t met) {
    const BuilderState::Item& item = state_.items[met];
    std::string record = "\"" + state_.NameOf(item) + "\"";
    if (item.from == ResourceBytes::From::kPackage) {
      record = FormatNarrow("element 0x%x ", state_.package->entries()[item.index].ordinal) +
               record;
    }
    const char* how = meeting == ExtractedNames::Meeting::kSameFile
                          ? "would be extracted to the same file as"
                      : meeting == ExtractedNames::Meeting::kFileWhereDirectory
                          ? "would be extracted to a file where a directory is needed by"
                          : "would need a directory where a file is extracted for";
    return ReportFailure(reporter_, ErrorKind::kFormat, {},
                         "%s error resource \"%s\" of listing \"%ls\" cannot be added as it %s "
                         "%s.\n",
                         kUpdateTag, name.c_str(), listing_.path.c_str(), how, record.c_str());
  }

  const Reporter& reporter_;
  const BuilderState& state_;
  FileSystem& files_;
  ListingFile listing_;
  std::unique_ptr<Directory> listing_parent_;
  std::vector<std::unique_ptr<Directory>> directories_;
  uint32_t tree_offset_ = 0;
  std::vector<ResourceBytes> file_sources_;  // by shared file of the package
  uint64_t replaced_ = 0;
  uint64_t added_ = 0;
};

// The writer's options for `options`; the records of `input` are told to
// options.packaged as they were placed.
PackagingOptions WriterOptions(const BuildOptions& options, const RunReporter& run,
                               const PackagingInput& input) {
  PackagingOptions writer;
  writer.jobs = ResolveJobCount(options.jobs);
  writer.keys = &options.keys;
  writer.cancel = run.cancel();
  writer.files = &FilesOf(options);
  if (options.packaged) {
    writer.placed = [&options, &input](size_t index, uint32_t offset, uint32_t size) {
      const ListingEntry& entry = input.records.entries[index];
      PackagedRecord record;
      record.ordinal = static_cast<uint32_t>(index + 1);
      record.name = std::string(input.records.PathOf(entry));
      record.offset = offset;
      record.size = size;
      record.class_object_type_node = entry.class_object_type_node;
      record.flag = entry.flag;
      options.packaged(record);
    };
  }
  return writer;
}

// What a write of the builder came to, besides its failure.
struct Written {
  uint64_t records = 0;
  uint64_t replaced = 0;
  uint64_t added = 0;
  uint64_t removed = 0;
  bool unchanged = false;
};

BuildResult ResultOf(RunReporter* run, const Error& failure, const char* interrupted,
                     const Written& written = Written()) {
  BuildResult result;
  result.error = run->ErrorOf(failure, interrupted);
  result.messages = run->TakeMessages();
  if (result.ok()) {
    result.resources_written = written.records;
    result.resources_replaced = written.replaced;
    result.resources_added = written.added;
    result.resources_removed = written.removed;
    result.unchanged = written.unchanged;
  }
  return result;
}

// The item records of an assembly, once it is written.
void Count(const Assembly& assembly, const BuilderState& state, const PackagingInput& input,
           Written* written) {
  written->records = input.records.entries.size();
  if (!state.package) return;
  written->replaced = assembly.replaced();
  written->added = assembly.added();
  written->removed = state.removed;
}

// Whether `toc` or `data` names a file of the package the builder was made
// from, by the paths it was opened with or by the files they lead to.
bool NamesThePackage(const BuilderState& state, FileSystem& files, const OutputPlace& toc,
                     const OutputPlace& data) {
  if (!state.package) return false;
  const PackageState& package = StateOf(*state.package);
  if (package.toc_shown.empty()) return false;  // in memory
  if (toc.shown == package.toc_shown || data.shown == package.data_shown) return true;
  const FileIdentity data_identity =
      package.data.file != nullptr ? package.data.file->Identity() : FileIdentity();
  return SameFile(files.Identify(toc.shown), package.toc_identity) ||
         SameFile(files.Identify(data.shown), data_identity);
}

// Once the lock is held: the failure after its message unless the TOC and
// DATA at the places are still the files the package was opened from.
Error CheckStillThePackage(const Reporter& reporter, const BuilderState& state,
                           PackageOutputs* outputs, const OutputPlace& toc,
                           const OutputPlace& data) {
  const PackageState& package = StateOf(*state.package);
  const FileIdentity data_identity =
      package.data.file != nullptr ? package.data.file->Identity() : FileIdentity();
  const auto is = [](const DirectoryEntry& entry, const FileIdentity& identity) {
    return SameFile(entry.itself, identity) || SameFile(entry.target, identity);
  };
  if (is(outputs->toc_directory->Look(toc.name_on_disk), package.toc_identity) &&
      is(outputs->data_parent().Look(data.name_on_disk), data_identity)) {
    return {};
  }
  return ReportFailure(reporter, ErrorKind::kIo, {},
                       "%s error \"%ls\" and \"%ls\" are not the package that was opened from "
                       "\"%ls\" and \"%ls\" (another program replaced it meanwhile, or only one "
                       "of its files was named), so nothing is written.\n",
                       kUpdateTag, toc.shown.c_str(), data.shown.c_str(),
                       package.toc_shown.c_str(), package.data_shown.c_str());
}

// The files a run of `state` reads, which its lock file is never taken for:
// the listing, and the TOC and DATA of the package it was made from.
std::vector<FileIdentity> FilesRead(const BuilderState& state, const Assembly& assembly) {
  std::vector<FileIdentity> read = assembly.Read();
  if (state.package) {
    const PackageState& package = StateOf(*state.package);
    read.push_back(package.toc_identity);
    if (package.data.file != nullptr) read.push_back(package.data.file->Identity());
  }
  return read;
}

// The package of `state` written to files: to `toc` and `data`, or, without
// them, beside the state's listing X.toc.data.csv as X.toc and X.data (-P).
// The first failure, after the messages.
Error WriteFiles(const Reporter& reporter, const BuilderState& state,
                 const std::filesystem::path* toc, const std::filesystem::path* data,
                 const BuildOptions& options, const RunReporter& run, Written* written) {
  FileSystem& files = FilesOf(options);
  OutputPlace toc_place;
  OutputPlace data_place;
  if (toc != nullptr) {
    Error error = PlaceOf(reporter, *toc, "TOC", &toc_place);
    if (error.ok()) error = PlaceOf(reporter, *data, "DATA", &data_place);
    if (!error.ok()) return error;
    if (toc_place.shown == data_place.shown) {
      return ReportFailure(reporter, ErrorKind::kInvalidArgument, {},
                           "Error: the TOC and the DATA cannot both be \"%ls\".\n",
                           toc_place.shown.c_str());
    }
  }
  Assembly assembly(reporter, state, files);
  Error error = assembly.NameListing();
  if (!error.ok()) return error;
  if (toc == nullptr) {
    // Beside the listing, in the directory that holds the resource
    // directory too.
    const ListingFile& listing = assembly.listing();
    toc_place = {listing.directory_shown, listing.base_on_disk + L".toc", listing.base + L".toc"};
    data_place = {listing.directory_shown, listing.base_on_disk + L".data",
                  listing.base + L".data"};
  }
  Error refused;
  PackagingInput input;
  bool over_itself = false;
  if (state.package) {
    // A package changed: what changes is known, and the records checked,
    // before anything is made or locked; with nothing to change, nothing is
    // written over the package's own pair.
    error = assembly.OpenListing();
    if (error.ok()) error = assembly.Assemble(&input, &refused);
    if (!error.ok()) return error;
    over_itself = NamesThePackage(state, files, toc_place, data_place);
    if (over_itself && refused.ok() && !assembly.changed()) {
      written->unchanged = true;
      return {};
    }
  }
  // The lock comes first, before a listing to package is read: an
  // extraction into the same tree holds it while it writes the listing anew.
  PackageOutputs outputs;
  MessageLog lock_messages;
  error = LockPackageOutputs(lock_messages.reporter(), files, toc_place, data_place,
                             FilesRead(state, assembly), &outputs);
  // Where the listing's directory cannot be opened, the listing cannot be
  // read either, which says more.
  if (!error.ok() && outputs.toc_directory == nullptr && !state.package) {
    const Error listing_error = assembly.OpenListing();
    if (!listing_error.ok()) return listing_error;
  }
  lock_messages.ForwardTo(reporter);
  if (error.ok() && !state.package) error = assembly.OpenListing();
  // Over its own pair, the pair must still be the one that was opened now
  // that nobody else can replace it.
  if (error.ok() && over_itself) {
    error = CheckStillThePackage(reporter, state, &outputs, toc_place, data_place);
  }
  // The new TOC and DATA are written under temporary names beside their
  // own and take those only once both are complete and on disk: a run that
  // fails or is stopped leaves the earlier pair as it was.
  if (error.ok()) error = CreatePackageTemporaries(reporter, toc_place, data_place, &outputs);
  if (!error.ok()) return error;
  if (!state.package) {
    Directory* listing_directory =
        state.listing && toc_place.directory == assembly.listing().directory_shown
            ? outputs.toc_directory.get()
            : nullptr;
    error = assembly.Assemble(&input, &refused, listing_directory);
    if (!error.ok()) return error;
  }
  PackagingOptions writer = WriterOptions(options, run, input);
  // A run that a rejected line already failed still names every resource
  // that cannot be read, and writes nothing.
  writer.measure_only = !refused.ok();
  PackagingOutput output = OutputTo(&outputs, toc_place, data_place);
  KeepFirst(&refused, WritePackage(reporter, input, writer, &output));
  Count(assembly, state, input, written);
  return refused;
}

BuildResult WriteFiles(const BuilderState& state, const std::filesystem::path* toc,
                       const std::filesystem::path* data, const BuildOptions& options) {
  RunReporter run(options.messages, options.progress, options.cancel);
  Written written;
  const Error failure = WriteFiles(run.reporter(), state, toc, data, options, run, &written);
  return ResultOf(&run, failure, "Interrupted: nothing was replaced.\n", written);
}

// The names of the package's records as their files are named on disk,
// for the records whose names lead to one file.
void ShareFiles(BuilderState* state) {
  const std::vector<Entry>& entries = state->package->entries();
  std::unordered_map<WideString, uint32_t> file_by_key;
  state->file_of.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::vector<WideString> keys = ExtractedKeys(entries[i].name);
    const WideString key = keys.empty() ? WideString() : keys.back();
    const auto found = file_by_key.emplace(key, static_cast<uint32_t>(state->files.size()));
    if (found.second) state->files.emplace_back();
    const uint32_t file = found.first->second;
    state->file_of[i] = file;
    state->files[file].last_entry = static_cast<uint32_t>(i);
  }
}

}  // namespace

PackageBuilder::PackageBuilder() : state_(std::make_unique<BuilderState>()) {}
PackageBuilder::~PackageBuilder() = default;
PackageBuilder::PackageBuilder(PackageBuilder&&) noexcept = default;
PackageBuilder& PackageBuilder::operator=(PackageBuilder&&) noexcept = default;

PackageBuilder PackageBuilder::From(const Package& package) {
  PackageBuilder builder;
  BuilderState& state = *builder.state_;
  state.package = package;
  const std::vector<Entry>& entries = package.entries();
  state.items.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    BuilderState::Item& item = state.items[i];
    item.class_object_type_node = entries[i].class_object_type_node;
    item.flag = entries[i].flag;
    item.from = ResourceBytes::From::kPackage;
    item.index = static_cast<uint32_t>(i);
  }
  ShareFiles(&state);
  return builder;
}

Error PackageBuilder::Add(std::string name, std::vector<uint8_t> bytes,
                          uint64_t class_object_type_node, uint8_t flag) {
  Error error = CheckName(name);
  if (error.ok()) error = CheckSize(name, bytes.size());
  if (!error.ok()) return error;
  BuilderState::Payload payload;
  payload.bytes = std::move(bytes);
  state_->items.push_back({std::move(name), class_object_type_node, flag,
                           ResourceBytes::From::kMemory,
                           static_cast<uint32_t>(state_->payloads.size())});
  state_->payloads.push_back(std::move(payload));
  ++state_->added;
  return error;
}

Error PackageBuilder::AddFile(std::string name, std::filesystem::path file,
                              uint64_t class_object_type_node, uint8_t flag) {
  Error error = CheckName(name);
  if (!error.ok()) return error;
  if (file.empty()) {
    return Refused(FormatNarrow("Error: no file was given for resource \"%s\".\n", name.c_str()));
  }
  BuilderState::Payload payload;
  payload.from = ResourceBytes::From::kPath;
  payload.file = PathToWide(file);
  state_->items.push_back({std::move(name), class_object_type_node, flag,
                           ResourceBytes::From::kPath,
                           static_cast<uint32_t>(state_->payloads.size())});
  state_->payloads.push_back(std::move(payload));
  ++state_->added;
  return error;
}

Error PackageBuilder::AddDirectory(std::filesystem::path directory, std::string prefix,
                                   ResourceAttributes attributes) {
  const WideString path = PathToWide(directory);
  if (path.empty()) return Refused("Error: no directory was given to add.\n");
  std::vector<TreeFile> found;
  Error error = FindTreeFiles(SystemFileSystem(), path, &found);
  if (!error.ok()) return error;
  if (!prefix.empty() && !IsPathSeparator(prefix.back())) prefix += '/';
  for (TreeFile& file : found) {
    file.name = prefix + file.name;
    error = CheckName(file.name);
    if (!error.ok()) return error;
  }
  std::sort(found.begin(), found.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  const uint32_t tree = static_cast<uint32_t>(state_->directories.size());
  state_->directories.push_back(path);
  for (TreeFile& file : found) {
    BuilderState::Payload payload;
    payload.from = ResourceBytes::From::kTree;
    payload.file = std::move(file.on_disk);
    payload.directory = tree;
    state_->items.push_back({std::move(file.name), attributes.class_object_type_node,
                             attributes.flag, ResourceBytes::From::kTree,
                             static_cast<uint32_t>(state_->payloads.size())});
    state_->payloads.push_back(std::move(payload));
    ++state_->added;
  }
  return error;
}

Error PackageBuilder::AddListing(std::filesystem::path listing) {
  if (state_->listing) {
    return Refused(FormatNarrow("Error: a builder takes one listing, and \"%ls\" would be a "
                                "second.\n",
                                PathToWide(listing).c_str()));
  }
  state_->listing = PathToWide(listing);
  state_->listing_at = state_->items.size();
  return {};
}

Error PackageBuilder::UpdateFromListing(std::filesystem::path listing) {
  Error error = AddListing(std::move(listing));
  if (error.ok()) state_->updating = true;
  return error;
}

namespace {

// Gives the records named `name` the payload `payload`, with `node` and
// `flag`; kInvalidArgument when none is named so.
Error ReplaceNamed(BuilderState* state, const std::string& name, BuilderState::Payload payload,
                   uint64_t node, uint8_t flag) {
  const uint32_t index = static_cast<uint32_t>(state->payloads.size());
  uint64_t replaced = 0;
  for (BuilderState::Item& item : state->items) {
    if (state->NameOf(item) != name) continue;
    item.class_object_type_node = node;
    item.flag = flag;
    if (item.from == ResourceBytes::From::kPackage) {
      state->files[state->file_of[item.index]].payload = index;
    } else {
      item.from = payload.from;
      item.index = index;
    }
    ++replaced;
  }
  if (replaced == 0) {
    return Refused(FormatNarrow("Error: there is no resource \"%s\" to replace.\n",
                                name.c_str()));
  }
  state->payloads.push_back(std::move(payload));
  state->replaced += replaced;
  return {};
}

}  // namespace

Error PackageBuilder::Replace(const std::string& name, std::vector<uint8_t> bytes,
                              uint64_t class_object_type_node, uint8_t flag) {
  Error error = CheckSize(name, bytes.size());
  if (!error.ok()) return error;
  BuilderState::Payload payload;
  payload.bytes = std::move(bytes);
  return ReplaceNamed(state_.get(), name, std::move(payload), class_object_type_node, flag);
}

Error PackageBuilder::ReplaceFile(const std::string& name, std::filesystem::path file,
                                  uint64_t class_object_type_node, uint8_t flag) {
  if (file.empty()) {
    return Refused(FormatNarrow("Error: no file was given for resource \"%s\".\n", name.c_str()));
  }
  BuilderState::Payload payload;
  payload.from = ResourceBytes::From::kPath;
  payload.file = PathToWide(file);
  return ReplaceNamed(state_.get(), name, std::move(payload), class_object_type_node, flag);
}

namespace {

// Removes the records for which `matches` gives true (it is asked once of
// each record, in order), keeping the count of the package's removed and of
// those added; how many it removed.
template <typename Matches>
uint64_t RemoveRecords(BuilderState* state, Matches&& matches) {
  size_t kept = 0;
  size_t listing_at = state->listing_at;
  for (size_t i = 0; i < state->items.size(); ++i) {
    if (!matches(state->NameOf(state->items[i]))) {
      if (kept != i) state->items[kept] = std::move(state->items[i]);
      ++kept;
      continue;
    }
    if (i < state->listing_at) --listing_at;
    if (state->items[i].from == ResourceBytes::From::kPackage) {
      ++state->removed;
    } else {
      --state->added;
    }
  }
  const uint64_t removed = state->items.size() - kept;
  state->items.resize(kept);
  state->listing_at = listing_at;
  return removed;
}

}  // namespace

uint64_t PackageBuilder::Remove(const std::string& name) {
  return RemoveRecords(state_.get(), [&](const std::string& record) { return record == name; });
}

std::vector<uint64_t> PackageBuilder::RemoveMatching(const std::vector<std::string>& patterns) {
  std::vector<uint64_t> matched(patterns.size(), 0);
  NameSelection selection(patterns);
  RemoveRecords(state_.get(), [&](const std::string& record) {
    const std::vector<uint32_t>& matching = selection.Match(record);
    for (const uint32_t p : matching) ++matched[p];
    return !matching.empty();
  });
  return matched;
}

size_t PackageBuilder::size() const { return state_->items.size(); }

BuildResult PackageBuilder::Write(const std::filesystem::path& toc,
                                  const std::filesystem::path& data,
                                  const BuildOptions& options) const {
  return WriteFiles(*state_, &toc, &data, options);
}

BuildResult PackageBuilder::WriteToMemory(std::vector<uint8_t>* toc, std::vector<uint8_t>* data,
                                          const BuildOptions& options) const {
  RunReporter run(options.messages, options.progress, options.cancel);
  const Reporter& reporter = run.reporter();
  constexpr const char* kInterrupted = "Interrupted: no package was made.\n";
  Assembly assembly(reporter, *state_, FilesOf(options));
  Error refused;
  PackagingInput input;
  Error error = assembly.NameListing();
  if (error.ok()) error = assembly.OpenListing();
  if (error.ok()) error = assembly.Assemble(&input, &refused);
  if (!error.ok()) return ResultOf(&run, error, kInterrupted);
  PackagingOptions writer = WriterOptions(options, run, input);
  writer.measure_only = !refused.ok();
  std::vector<uint8_t> toc_bytes;
  std::vector<uint8_t> data_bytes;
  PackagingOutput output;
  output.toc_bytes = &toc_bytes;
  output.data_bytes = &data_bytes;
  KeepFirst(&refused, WritePackage(reporter, input, writer, &output));
  if (refused.ok()) {
    *toc = std::move(toc_bytes);
    *data = std::move(data_bytes);
  }
  Written written;
  Count(assembly, *state_, input, &written);
  return ResultOf(&run, refused, kInterrupted, written);
}

BuildResult PackageListing(const std::filesystem::path& listing, const BuildOptions& options) {
  BuilderState state;
  state.listing = PathToWide(listing);
  return WriteFiles(state, nullptr, nullptr, options);
}

}  // namespace morvale
