// One resource written to a file that the caller names, and the name under
// which extraction writes a resource's file below its resource directory.
#include <memory>
#include <string>
#include <vector>

#include "morvale/extract.h"
#include "morvale/ops/walked_records.h"
#include "morvale/support/file_system.h"
#include "morvale/support/files.h"
#include "morvale/support/paths.h"
#include "morvale/support/resource_files.h"
#include "morvale/support/system_names.h"
#include "morvale/support/system_text.h"
#include "package_state.h"

namespace morvale {

namespace {

constexpr const char* kTag = "ExtractResourcePackage";

// Writes `entry`, which can be read, to the file `name` of the directory
// `parent` that messages show as `path`; the failure when it cannot
// (kCancelled, without a message, when `cancel` stopped it).
Error WriteEntry(const PackageState& state, const Entry& entry, const WideString& parent,
                 const WideString& name, const WideString& path, const CancelToken* cancel) {
  if (cancel != nullptr && cancel->cancelled()) return Cancelled();
  Reporter quiet;  // the failures' messages come back in them
  quiet.message = [](std::string_view) {};
  FileSystem& files = SystemFileSystem();
  uint32_t code = CreateDirectoryTree(files, parent);
  std::unique_ptr<Directory> directory;
  if (code == 0) {
    DirectoryFailure failure;
    directory = files.OpenDirectory(parent, &failure);
    code = failure.code;
  }
  if (directory == nullptr) {
    return ReportFailure(quiet, ErrorKind::kIo, WindowsCause(code),
                         "%s error resource filepath could not be created with error 0x%08x "
                         "\"%ls\".\n",
                         kTag, code, parent.c_str());
  }
  // Never the package's own files, which the new file would replace.
  const FileIdentity keep[] = {state.toc_identity, state.data.file != nullptr
                                                       ? state.data.file->Identity()
                                                       : FileIdentity()};
  const char* const kept_names[] = {"TOC file being read", "DATA file being read"};
  const DirectoryEntry standing = directory->Look(name);
  for (size_t i = 0; i < 2; ++i) {
    if (SameFile(standing.itself, keep[i]) || SameFile(standing.target, keep[i])) {
      return ReportFailure(quiet, ErrorKind::kIo, {},
                           "%s error TOC resource package file element 0x%x cannot be extracted "
                           "as its file \"%ls\" is the %s.\n",
                           kTag, entry.ordinal, path.c_str(), kept_names[i]);
    }
  }
  ReplacingFile file;
  int error_number = 0;
  if (!file.Create(*directory, name, &error_number)) {
    return ReportOpenWriteFailure(quiet, path, error_number);
  }
  std::vector<uint8_t> buffer;
  const uint64_t written =
      CopyToFile(*DataOf(state), entry.offset, entry.size, file.file(), &buffer, cancel);
  if (written < entry.size) {
    file.Discard();
    if (cancel != nullptr && cancel->cancelled()) return Cancelled();
    return ReportFailure(quiet, ErrorKind::kIo, {},
                         "%s error did not write whole file (whole 0x%08x) (written 0x%08x) "
                         "(file \"%ls\").\n",
                         "WriteBufferToFile", entry.size, static_cast<unsigned>(written),
                         path.c_str());
  }
  if (!file.Finish() || (error_number = file.Commit()) != 0) {
    file.Discard();
    return ReportFailure(quiet, ErrorKind::kIo, RuntimeCause(error_number),
                         "%s error could not finish writing file \"%ls\".\n", kTag, path.c_str());
  }
  return {};
}

}  // namespace

std::filesystem::path ExtractedPath(const Entry& entry) {
  if (NamesDirectory(entry.name) || HoldsLineEnd(entry.name)) return {};
  // The names of the name on disk, as extraction makes and enters them:
  // separators in front and runs of them name no directory of their own.
  WideString path;
  ForEachName(std::wstring_view(ResourceNameFor(entry.name)), [&](std::wstring_view name, size_t) {
    if (!path.empty()) path += std::filesystem::path::preferred_separator;
    path += name;
    return true;
  });
  return WideToPath(path);
}

Error ExtractEntry(const Package& package, const Entry& entry, const std::filesystem::path& path,
                   const CancelToken* cancel) {
  // Whether the entry can be read at all, before anything is made for it.
  size_t none = 0;
  Error error = package.ReadAt(entry, 0, nullptr, 0, &none);
  if (!error.ok()) return error;
  const WideString shown = PathToWide(path);
  const WideString name = PathToWide(path.filename());
  if (name.empty() || NameLeadsAway(name)) {
    return FailureOf(ErrorKind::kInvalidArgument, {},
                     FormatNarrow("Error: \"%ls\" names no file to extract element 0x%x to.\n",
                                  shown.c_str(), entry.ordinal));
  }
  const std::filesystem::path parent = path.parent_path();
  error = WriteEntry(StateOf(package), entry,
                     PathToWide(parent.empty() ? std::filesystem::path(".") : parent), name,
                     shown, cancel);
  if (error.kind == ErrorKind::kCancelled) {
    error.message = FormatNarrow("Interrupted: element 0x%x was not extracted.\n", entry.ordinal);
  }
  return error;
}

}  // namespace morvale
