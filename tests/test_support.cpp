// Shared test helpers.
#include "tests/test_support.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "morvale/support/crypto.h"

namespace morvale {

namespace fs = std::filesystem;

namespace {

// A path of the helpers as the file-system library takes it, and back.
#ifdef _WIN32
fs::path FsPath(const std::string& path) { return fs::u8path(path); }
std::string PathBytes(const fs::path& path) { return path.generic_u8string(); }
#else
fs::path FsPath(const std::string& path) { return fs::path(path); }
std::string PathBytes(const fs::path& path) { return path.generic_string(); }
#endif

}  // namespace

ScopedTempDir::ScopedTempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken once nobody has it.
  std::random_device seed;
  std::mt19937_64 random(uint64_t{seed()} << 32 | seed());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("morvale-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) path_ = candidate.u8string();
  }
  if (path_.empty()) throw std::runtime_error("cannot create a scratch directory");
#else
  std::string pattern = (fs::temp_directory_path() / "morvale-test-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // Restore permissions that a test took away, so that everything goes.
  for (auto it = fs::recursive_directory_iterator(FsPath(path_), ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(FsPath(path_), ignored);
}

WideString Wide(const std::string& bytes) {
#ifdef _WIN32
  return FsPath(bytes).wstring();
#else
  WideString wide;
  for (unsigned char c : bytes) wide.push_back(static_cast<wchar_t>(c));
  return wide;
#endif
}

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256Hasher hasher;
  uint8_t digest[32] = {};
  if (!hasher.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
      !hasher.Finish(digest)) {
    throw std::runtime_error("the platform's SHA-256 failed");
  }
  return Hex(digest, sizeof digest);
}

std::string TestDataPath(const std::string& name) {
  return std::string(MORVALE_TEST_DATA_DIR) + "/" + name;
}

std::string TestData(const std::string& name) { return ReadBytes(TestDataPath(name)); }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(FsPath(path), ignored));
}

bool IsPlainFile(const std::string& path) {
  std::error_code ignored;
  return fs::symlink_status(FsPath(path), ignored).type() == fs::file_type::regular;
}

uint64_t LinkCount(const std::string& path) {
#ifdef _WIN32
  // The runtime's stat always says 1.
  const HANDLE file = CreateFileW(FsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != FALSE;
  CloseHandle(file);
  return known ? info.nNumberOfLinks : 0;
#else
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
#endif
}

ScopedFifo::ScopedFifo(const std::string& fifo_path) {
#ifdef _WIN32
  static_cast<void>(fifo_path);
  static int serial = 0;
  path_ = "\\\\.\\pipe\\morvale-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++serial);
  // Outbound: the server would write, so a client may open it for reading.
  // Each open takes an instance of its own.
  for (intptr_t& server : servers_) {
    const HANDLE handle = CreateNamedPipeW(FsPath(path_).c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 4096, 4096,
                                           0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
    server = reinterpret_cast<intptr_t>(handle);
  }
#else
  if (mkfifo(fifo_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  path_ = fifo_path;
#endif
}

ScopedFifo::~ScopedFifo() {
#ifdef _WIN32
  for (const intptr_t server : servers_) {
    if (server != -1) CloseHandle(reinterpret_cast<HANDLE>(server));
  }
#endif
}

bool MakeDir(const std::string& path) {
  std::error_code error;
  return fs::create_directory(FsPath(path), error) && !error;
}

bool MakeHardLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_hard_link(FsPath(target), FsPath(link), error);
  return !error;
}

int PermissionBitsOf(const std::string& path) {
  std::error_code error;
  const fs::perms perms = fs::status(FsPath(path), error).permissions();
  if (error) return -1;
#ifdef _WIN32
  return (perms & fs::perms::owner_write) == fs::perms::none ? 0444 : 0666;
#else
  return static_cast<int>(perms & fs::perms::all);
#endif
}

bool SetPermissionBitsOf(const std::string& path, int bits) {
  std::error_code error;
  fs::permissions(FsPath(path), static_cast<fs::perms>(bits) & fs::perms::all,
                  fs::perm_options::replace, error);
  return !error;
}

bool ResizeFile(const std::string& path, uint64_t size) {
  std::error_code error;
  fs::resize_file(FsPath(path), size, error);
  return !error;
}

std::vector<std::string> ListTree(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ignored;
  const fs::path top = FsPath(root);
  for (auto it = fs::recursive_directory_iterator(top, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string relative = PathBytes(fs::relative(it->path(), top, ignored));
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

HeldLock::HeldLock(const std::string& path, const std::wstring& name) {
  DirectoryFailure failure;
  directory_ = SystemFileSystem().OpenDirectory(Wide(path), &failure);
  if (directory_ == nullptr) return;
  LockRequest request;
  request.files = &SystemFileSystem();
  request.directory = directory_.get();
  request.directory_shown = Wide(path + "/");
  request.name = name;
  TakeLockFile(Reporter(), request, &lock_);
}

std::string DirectoryWriteMessage(const std::string& shown) {
#ifdef _WIN32
  return "OpenWriteFile error failed to open file for writing due to insufficient "
         "permissions: \"" + shown + "\".\n";
#else
  return "OpenWriteFile file write error: 21, \"" + shown + "\".\n";
#endif
}

std::string ResourcePathAsShown(const std::string& path) {
#ifdef _WIN32
  std::string shown = "\\\\?\\" + path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
#else
  return path;
#endif
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

#ifndef _WIN32
ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes) {
  // The signal would end the process; ignored, the write fails instead, and
  // programs started meanwhile inherit both.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  old_soft_limit_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_soft_limit_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}
#endif

std::string Joined(const std::vector<std::string>& messages) {
  std::string all;
  for (const std::string& message : messages) all += message;
  return all;
}

MessageCallback MessagesTo(const Reporter& reporter) {
  return [&reporter](std::string_view message) {
    if (reporter.message) reporter.message(message);
  };
}

ProgressCallback ProgressTo(const Reporter& reporter) {
  return [&reporter](const Progress& progress) {
    ReportProgress(reporter, progress);
    return true;
  };
}

}  // namespace morvale
