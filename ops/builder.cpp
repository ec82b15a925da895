// The package builder: resources added from memory, from files or from a
// listing and its tree, written by the package writer to a TOC and DATA on
// disk (through temporaries that take their names at the end) or in memory.
// -P is a builder given a listing, written beside it: every package is
// assembled and written here, through the file system of the options.
#include "morvale/builder.h"

#include <optional>
#include <utility>

#include "morvale/format/listing.h"
#include "morvale/format/package_layout.h"
#include "morvale/ops/listing_file.h"
#include "morvale/ops/package_outputs.h"
#include "morvale/ops/package_writer.h"
#include "morvale/support/parallel.h"
#include "morvale/support/paths.h"
#include "run_reporter.h"

namespace morvale {

struct BuilderState {
  struct Item {
    std::string name;
    uint64_t class_object_type_node = 0;
    uint8_t flag = 0;
    ResourceBytes::From from = ResourceBytes::From::kMemory;
    std::vector<uint8_t> bytes;  // kMemory
    WideString file;             // kPath
  };
  std::vector<Item> items;
  std::optional<WideString> listing;
  size_t listing_at = 0;  // items added before the listing
};

namespace {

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
// in their place; its lines are read, and its directory opened, here.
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
        tree_parent_ = files_.OpenDirectory(
            listing_.directory_shown.empty() ? WideString(L".") : listing_.directory_shown,
            &failure);
        tree_parent = tree_parent_.get();
      }
      Error error = ReadListingFile(reporter_, &listing_, &listed, refused);
      if (!error.ok()) return error;
      if (tree_parent == nullptr) {
        return ReportFailure(reporter_, ErrorKind::kIo, WindowsCause(failure.code),
                             "PackageResources error the directory of listing \"%ls\" could not "
                             "be opened (error 0x%08x).\n",
                             listing_.path.c_str(), failure.code);
      }
      input->tree_parent = tree_parent;
      input->tree_name = listing_.base_on_disk;
      input->tree = listing_.tree;
      input->tree_parent_shown = listing_.directory_shown;
    }
    if (state_.items.empty()) {
      // A listing alone (-P): its records as they were read, each from the
      // resource directory (no sources), so that nothing is held twice.
      input->records = std::move(listed);
      return RecordsFitATocAlone(reporter_, input->records);
    }
    const size_t count = state_.items.size() + listed.entries.size();
    // Records that make too large a TOC are refused before their paths are
    // gathered, so that every path starts below the largest TOC.
    uint64_t path_bytes = listed.paths.size();
    for (const BuilderState::Item& item : state_.items) path_bytes += item.name.size();
    Error too_large = RecordsFitATocAlone(reporter_, count, path_bytes);
    if (!too_large.ok()) return too_large;
    input->sources.reserve(count);
    auto add_item = [&](const BuilderState::Item& item) {
      AppendRecord(&input->records, item.name, item.class_object_type_node, item.flag);
      ResourceBytes bytes;
      bytes.from = item.from;
      bytes.path = item.file;
      bytes.bytes = item.bytes.data();
      bytes.size = static_cast<uint32_t>(item.bytes.size());
      input->sources.push_back(std::move(bytes));
    };
    for (size_t i = 0; i < state_.listing_at && i < state_.items.size(); ++i) {
      add_item(state_.items[i]);
    }
    for (const ListingEntry& entry : listed.entries) {
      AppendRecord(&input->records, listed.PathOf(entry), entry.class_object_type_node,
                   entry.flag);
      input->sources.push_back(ResourceBytes());  // kTree
    }
    for (size_t i = state_.listing_at; i < state_.items.size(); ++i) add_item(state_.items[i]);
    return RecordsFitATocAlone(reporter_, input->records);
  }

 private:
  const Reporter& reporter_;
  const BuilderState& state_;
  FileSystem& files_;
  ListingFile listing_;
  std::unique_ptr<Directory> tree_parent_;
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

// `records` is what the package holds when it was written.
BuildResult ResultOf(RunReporter* run, const Error& failure, const char* interrupted,
                     uint64_t records = 0) {
  BuildResult result;
  result.error = run->ErrorOf(failure, interrupted);
  result.messages = run->TakeMessages();
  if (result.ok()) result.resources_written = records;
  return result;
}

// The package of `state` written to files: to `toc` and `data`, or, without
// them, beside the state's listing X.toc.data.csv as X.toc and X.data (-P).
// The first failure, after the messages.
Error WriteFiles(const Reporter& reporter, const BuilderState& state,
                 const std::filesystem::path* toc, const std::filesystem::path* data,
                 const BuildOptions& options, const RunReporter& run, uint64_t* records) {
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
  // The lock comes first, before the listing is read: an extraction into
  // the same tree holds it while it writes the listing anew.
  PackageOutputs outputs;
  MessageLog lock_messages;
  error = LockPackageOutputs(lock_messages.reporter(), files, toc_place, data_place,
                             assembly.Read(), &outputs);
  // Where the listing's directory cannot be opened, the listing cannot be
  // read either, which says more.
  if (!error.ok() && outputs.toc_directory == nullptr) {
    const Error listing_error = assembly.OpenListing();
    if (!listing_error.ok()) return listing_error;
  }
  lock_messages.ForwardTo(reporter);
  if (error.ok()) error = assembly.OpenListing();
  // The new TOC and DATA are written under temporary names beside their
  // own and take those only once both are complete and on disk: a run that
  // fails or is stopped leaves the earlier pair as it was.
  if (error.ok()) error = CreatePackageTemporaries(reporter, toc_place, data_place, &outputs);
  if (!error.ok()) return error;
  Error refused;
  PackagingInput input;
  Directory* listing_directory =
      state.listing && toc_place.directory == assembly.listing().directory_shown
          ? outputs.toc_directory.get()
          : nullptr;
  error = assembly.Assemble(&input, &refused, listing_directory);
  if (!error.ok()) return error;
  PackagingOptions writer = WriterOptions(options, run, input);
  // A run that a rejected line already failed still names every resource
  // that cannot be read, and writes nothing.
  writer.measure_only = !refused.ok();
  PackagingOutput output = OutputTo(&outputs, toc_place, data_place);
  KeepFirst(&refused, WritePackage(reporter, input, writer, &output));
  *records = input.records.entries.size();
  return refused;
}

BuildResult WriteFiles(const BuilderState& state, const std::filesystem::path* toc,
                       const std::filesystem::path* data, const BuildOptions& options) {
  RunReporter run(options.messages, options.progress, options.cancel);
  uint64_t records = 0;
  const Error failure = WriteFiles(run.reporter(), state, toc, data, options, run, &records);
  return ResultOf(&run, failure, "Interrupted: nothing was replaced.\n", records);
}

}  // namespace

PackageBuilder::PackageBuilder() : state_(std::make_unique<BuilderState>()) {}
PackageBuilder::~PackageBuilder() = default;
PackageBuilder::PackageBuilder(PackageBuilder&&) noexcept = default;
PackageBuilder& PackageBuilder::operator=(PackageBuilder&&) noexcept = default;

Error PackageBuilder::Add(std::string name, std::vector<uint8_t> bytes,
                          uint64_t class_object_type_node, uint8_t flag) {
  Error error = CheckName(name);
  if (!error.ok()) return error;
  if (bytes.size() > UINT32_MAX) {
    return Refused(FormatNarrow("Error: resource \"%s\" is 4 GiB or larger, more than a DATA "
                                "holds.\n",
                                name.c_str()));
  }
  BuilderState::Item item;
  item.name = std::move(name);
  item.class_object_type_node = class_object_type_node;
  item.flag = flag;
  item.bytes = std::move(bytes);
  state_->items.push_back(std::move(item));
  return error;
}

Error PackageBuilder::AddFile(std::string name, std::filesystem::path file,
                              uint64_t class_object_type_node, uint8_t flag) {
  Error error = CheckName(name);
  if (!error.ok()) return error;
  if (file.empty()) {
    return Refused(FormatNarrow("Error: no file was given for resource \"%s\".\n", name.c_str()));
  }
  BuilderState::Item item;
  item.name = std::move(name);
  item.class_object_type_node = class_object_type_node;
  item.flag = flag;
  item.from = ResourceBytes::From::kPath;
  item.file = PathToWide(file);
  state_->items.push_back(std::move(item));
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
  return ResultOf(&run, refused, kInterrupted, input.records.entries.size());
}

BuildResult PackageListing(const std::filesystem::path& listing, const BuildOptions& options) {
  BuilderState state;
  state.listing = PathToWide(listing);
  return WriteFiles(state, nullptr, nullptr, options);
}

}  // namespace morvale
