// Reading files whole and by position, output files (some created anew),
// copies between files, and directory creation.
#include "morvale/support/files.h"
#include "morvale/support/system_names.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

#include "tests/fault_file_system.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

uint32_t MakeTree(const std::string& path) { return CreateDirectoryTree(SystemFileSystem(), Wide(path)); }

std::unique_ptr<Directory> OpenDir(const std::string& path) {
  DirectoryFailure code;
  std::unique_ptr<Directory> directory = SystemFileSystem().OpenDirectory(Wide(path), &code);
  EXPECT_NE(nullptr, directory) << code.code;
  return directory;
}

TEST(ReadWholeFile, EmptyFileIsAPresentImageOfLengthZero) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("empty"), std::string()));
  FileImage image;
  MessageCapture capture;
  ASSERT_TRUE(ReadWholeFile(capture.reporter(), Wide(dir.Join("empty")), &image).ok());
  EXPECT_NE(nullptr, image.bytes.get());
  EXPECT_EQ(0u, image.length);
  EXPECT_EQ("", capture.text());
}

TEST(ReadWholeFile, ReadsEveryByte) {
  ScopedTempDir dir;
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(WriteBytes(dir.Join("f"), bytes));
  FileImage image;
  ASSERT_TRUE(ReadWholeFile(Reporter{}, Wide(dir.Join("f")), &image).ok());
  EXPECT_EQ(bytes, std::string(reinterpret_cast<char*>(image.bytes.get()), image.length));
}

TEST(ReadWholeFile, FailuresPrintTheirMessageAndLeaveTheImage) {
  ScopedTempDir dir;
  const std::string missing = dir.Join("missing.toc");
  FileImage image;
  image.length = 7;
  MessageCapture capture;
  EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(missing), &image).ok());
  EXPECT_EQ("ReadWholeFile error file not found: \"" + missing + "\".\n", capture.Take());
  EXPECT_EQ(nullptr, image.bytes.get());
  EXPECT_EQ(7u, image.length);

  // A directory is refused, with the system's error number.
  EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(dir.path()), &image).ok());
  EXPECT_EQ(0u, capture.text().find("ReadWholeFile file read error: "));
  EXPECT_NE(std::string::npos, capture.text().find(", \"" + dir.path() + "\".\n"));
}

// What is not a regular file is refused at once, by what it is, and both
// halves of reading refuse it alike: nothing waits on a FIFO without a
// writer, and no device is read.
TEST(ReadWholeFile, OnlyRegularFilesAreRead) {
  ScopedTempDir dir;
  const ScopedFifo fifo(dir.Join("fifo"));
  struct Case {
    std::string path;
    const char* what;
  };
#ifdef _WIN32
  const Case cases[] = {
      {fifo.path(), "a FIFO"},
      {"NUL", "a device"},
      {"\\\\.\\nul", "a device"},
  };
#else
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.Join("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(0, bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  const Case cases[] = {
      {fifo.path(), "a FIFO"},
      {"/dev/null", "a device"},
      {"/dev/zero", "a device"},
      {socket_path, "a socket"},
  };
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string message =
        "ReadWholeFile file read error: not a regular file (" + std::string(c.what) + "), \"" +
        c.path + "\".\n";
    MessageCapture capture;
    FileImage image;
    EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(c.path), &image).ok());
    EXPECT_EQ(nullptr, image.bytes.get());
    EXPECT_EQ(message, capture.Take());
    DataSource source;
    EXPECT_FALSE(OpenDataSource(capture.reporter(), Wide(c.path), &source).ok());
    EXPECT_EQ(nullptr, source.file);
    EXPECT_EQ(message, capture.Take());
  }
#ifndef _WIN32
  close(sock);
#endif
}

// Images start on a cache line, where the system copies into them fastest.
TEST(ReadWholeFile, ImagesAreAligned) {
  ScopedTempDir dir;
  for (const size_t size : {size_t{1}, size_t{17}, size_t{300000}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(WriteBytes(dir.Join("f"), std::string(size, 'x')));
    FileImage image;
    ASSERT_TRUE(ReadWholeFile(Reporter{}, Wide(dir.Join("f")), &image).ok());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image.bytes.get()) % kBufferAlignment);
  }
}

TEST(ReadWholeFile, BackslashesSeparateToo) {
  ScopedTempDir dir;
  ASSERT_EQ(0u, MakeTree(dir.Join("sub")));
  ASSERT_TRUE(WriteBytes(dir.Join("sub/f"), std::string("x")));
  FileImage image;
  EXPECT_TRUE(ReadWholeFile(Reporter{}, Wide(dir.path() + "\\sub\\f"), &image).ok());
  EXPECT_EQ(1u, image.length);
}

TEST(OpenDataSource, ReadsByPositionAndFailsAsReadingWholeWould) {
  ScopedTempDir dir;
  const std::string bytes("0123456789", 10);
  ASSERT_TRUE(WriteBytes(dir.Join("f"), bytes));
  DataSource source;
  MessageCapture capture;
  ASSERT_TRUE(OpenDataSource(capture.reporter(), Wide(dir.Join("f")), &source).ok());
  EXPECT_EQ(10u, source.size);
  uint8_t buffer[16] = {};
  EXPECT_EQ(4u, ReadAt(source, 3, buffer, 4));
  EXPECT_EQ("3456", std::string(reinterpret_cast<char*>(buffer), 4));
  EXPECT_EQ(2u, ReadAt(source, 8, buffer, 16)) << "short at the end";
  EXPECT_EQ(0u, ReadAt(source, 10, buffer, 1));
  EXPECT_EQ(0u, ReadAt(source, 1000, buffer, 1));
  EXPECT_EQ("", capture.text());

  // The same messages as reading the file whole.
  for (const std::string& path : {dir.Join("missing"), dir.path()}) {
    SCOPED_TRACE(path);
    MessageCapture whole;
    FileImage image;
    EXPECT_FALSE(ReadWholeFile(whole.reporter(), Wide(path), &image).ok());
    DataSource other;
    EXPECT_FALSE(OpenDataSource(capture.reporter(), Wide(path), &other).ok());
    EXPECT_EQ(whole.text(), capture.Take());
    EXPECT_EQ(nullptr, other.file);
  }
}

// Each way that opening or reading a file can fail has its message, in
// both halves of reading it whole; the image and the source stay untouched.
TEST(ReadWholeFile, FaultsGiveTheirMessages) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("f"), std::string(1000, 'f')));
  const std::string path = dir.Join("f");
  const std::string shown = "\"" + path + "\".\n";
  struct Case {
    Fault fault;
    std::string message;
    bool opens = false;  // only reading the bytes fails
  };
  const Case cases[] = {
      {FailWithError(FileOp::kOpenFile, "/f", kErrnoNotFound),
       "ReadWholeFile error file not found: " + shown},
      {FailWithError(FileOp::kOpenFile, "/f", kErrnoAccess),
       "ReadWholeFile file read error: 13, " + shown},
      {FailWithError(FileOp::kOpenFile, "/f", 24), "ReadWholeFile file read error: 24, " + shown},
      {FailFinding(FileOp::kOpenFile, "/f", FileKind::kFifo),
       "ReadWholeFile file read error: not a regular file (a FIFO), " + shown},
      {FailFinding(FileOp::kOpenFile, "/f", FileKind::kDevice),
       "ReadWholeFile file read error: not a regular file (a device), " + shown},
      {FailFinding(FileOp::kOpenFile, "/f", FileKind::kSocket),
       "ReadWholeFile file read error: not a regular file (a socket), " + shown},
      {FailFinding(FileOp::kOpenFile, "/f", FileKind::kOther),
       "ReadWholeFile file read error: not a regular file (neither a file nor a directory), " +
           shown},
      {Fail(FileOp::kLength, "/f"), "ReadWholeFile error could not find the size of file " + shown},
      {Fail(FileOp::kLength, "/f").Leaving(int64_t{1} << 32),
       "ReadWholeFile error file is 4 GiB or larger (size 0x100000000) and cannot be read whole "
       "(file " + shown.substr(0, shown.size() - 2) + ").\n"},
      {Fail(FileOp::kReadAt, "/f"),
       "ReadWholeFile error did not read whole file (whole 0x000003e8) (read 0x000001f4) (file " +
           shown.substr(0, shown.size() - 2) + ").\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FaultFileSystem files({c.fault.AndAfter()});  // both halves meet it
    MessageCapture capture;
    FileImage image;
    EXPECT_FALSE(ReadWholeFile(files, capture.reporter(), Wide(path), &image).ok());
    EXPECT_EQ(nullptr, image.bytes.get());
    EXPECT_EQ(0u, image.length);
    EXPECT_EQ(c.message, capture.Take());
    DataSource source;
    EXPECT_EQ(c.opens, OpenDataSource(files, capture.reporter(), Wide(path), &source).ok());
    EXPECT_EQ(c.opens, source.file != nullptr);
    EXPECT_EQ(c.opens ? "" : c.message, capture.Take());
  }
}

// The pieces make up the file in order, none larger than asked for; a file
// cut short after it was opened gives the message of a short whole read.
TEST(ReadSourceInPieces, HandsOverTheFileInOrderOrReportsAShortRead) {
  ScopedTempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(WriteBytes(dir.Join("f"), bytes));
  const WideString path = Wide(dir.Join("f"));
  DataSource source;
  ASSERT_TRUE(OpenDataSource(Reporter{}, path, &source).ok());
  for (size_t piece : {size_t{1}, size_t{7}, size_t{999}, size_t{1000}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    std::string got;
    size_t largest = 0;
    MessageCapture capture;
    EXPECT_TRUE(ReadSourceInPieces(capture.reporter(), path, source, piece,
                                   [&](const uint8_t* p, size_t length) {
                                     got.append(reinterpret_cast<const char*>(p), length);
                                     largest = std::max(largest, length);
                                   }).ok());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(std::min<size_t>(piece, bytes.size()), largest);
    EXPECT_EQ("", capture.text());
  }

  ASSERT_TRUE(ResizeFile(dir.Join("f"), 300));
  MessageCapture capture;
  size_t handed = 0;
  EXPECT_FALSE(ReadSourceInPieces(capture.reporter(), path, source, 256,
                                  [&](const uint8_t*, size_t length) { handed += length; }).ok());
  EXPECT_EQ(256u, handed);
  EXPECT_EQ("ReadWholeFile error did not read whole file (whole 0x000003e8) (read 0x0000012c) "
            "(file \"" + dir.Join("f") + "\").\n",
            capture.text());
}

TEST(ReadAt, MemorySource) {
  const uint8_t bytes[] = {1, 2, 3};
  const DataSource source = MemorySource(bytes, 3);
  uint8_t buffer[4] = {};
  EXPECT_EQ(2u, ReadAt(source, 1, buffer, 4));
  EXPECT_EQ(2, buffer[0]);
  EXPECT_EQ(3, buffer[1]);
  EXPECT_EQ(0u, ReadAt(source, 3, buffer, 1));
}

// A file written under a temporary name takes its name only when committed;
// until then, and when discarded, what stood at the name stays.
TEST(ReplacingFile, ReplacesOnlyWhenCommitted) {
  ScopedTempDir dir;
  const std::unique_ptr<Directory> directory = OpenDir(dir.path());
  ASSERT_TRUE(WriteBytes(dir.Join("out.bin"), std::string("old contents")));
  ASSERT_TRUE(WriteBytes(dir.Join("victim"), std::string("victim")));
#ifndef _WIN32  // Windows needs a privilege for a symbolic link, and Wine makes none.
  ASSERT_EQ(0, symlink(dir.Join("victim").c_str(), dir.Join("link.bin").c_str()));
  const char* const names[] = {"out.bin", "new.bin", "link.bin"};
  const std::vector<std::string> tree = {"link.bin", "new.bin", "out.bin", "victim"};
#else
  const char* const names[] = {"out.bin", "new.bin"};
  const std::vector<std::string> tree = {"new.bin", "out.bin", "victim"};
#endif

  for (const char* name : names) {
    SCOPED_TRACE(name);
    {
      ReplacingFile discarded;
      int error_number = 0;
      ASSERT_TRUE(discarded.Create(*directory, Wide(name), &error_number));
      EXPECT_EQ(0u, discarded.temporary_name().find(L"." + Wide(name) + L"."));
      ASSERT_EQ(4u, discarded.file().Write("junk", 4));
    }  // goes uncommitted
    ReplacingFile file;
    int error_number = 0;
    ASSERT_TRUE(file.Create(*directory, Wide(name), &error_number));
    ASSERT_EQ(3u, file.file().Write("new", 3));
    ASSERT_TRUE(file.Finish());
    ASSERT_EQ(0, file.Commit());
    EXPECT_EQ("new", ReadBytes(dir.Join(name)));
  }
  // The link itself was replaced, never what it led to.
  EXPECT_EQ("victim", ReadBytes(dir.Join("victim")));
  EXPECT_EQ(tree, ListTree(dir.path()));

#ifndef _WIN32
  // A temporary that cannot be made says why.
  ASSERT_EQ(0u, MakeTree(dir.Join("sub")));
  const std::unique_ptr<Directory> sub = OpenDir(dir.Join("sub"));
  ASSERT_EQ(0, chmod(dir.Join("sub").c_str(), 0500));
  if (geteuid() != 0) {
    ReplacingFile refused;
    int error_number = 0;
    EXPECT_FALSE(refused.Create(*sub, L"x", &error_number));
    EXPECT_EQ(kErrnoAccess, error_number);
  }
#endif
}

// What stands at a name before CreateFileAnew, and what it leaves there.
TEST(CreateFileAnew, ReplacesWhatStandsThereWithoutWritingThroughIt) {
  struct Case {
    const char* name;
    bool (*prepare)(const ScopedTempDir& dir);  // makes dir/target
  };
  const Case cases[] = {
      {"nothing", [](const ScopedTempDir&) { return true; }},
      {"a file",
       [](const ScopedTempDir& dir) { return WriteBytes(dir.Join("target"), "a longer old file"); }},
      {"a second name of a file",
       [](const ScopedTempDir& dir) {
         return MakeHardLink(dir.Join("outside"), dir.Join("target"));
       }},
#ifndef _WIN32  // Windows needs a privilege for a symbolic link, and Wine makes none.
      {"a link to a file outside",
       [](const ScopedTempDir& dir) {
         return symlink(dir.Join("outside").c_str(), dir.Join("target").c_str()) == 0;
       }},
      {"a link to nothing",
       [](const ScopedTempDir& dir) {
         return symlink(dir.Join("nowhere").c_str(), dir.Join("target").c_str()) == 0;
       }},
      {"a link to a directory",
       [](const ScopedTempDir& dir) {
         return symlink(dir.Join("sub").c_str(), dir.Join("target").c_str()) == 0;
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join("outside"), "outside"));
    ASSERT_EQ(0u, MakeTree(dir.Join("sub/")));
    ASSERT_TRUE(c.prepare(dir));
    const std::unique_ptr<Directory> directory = OpenDir(dir.path());
    MessageCapture capture;
    NewFile created =
        CreateFileAnew(*directory, L"target", capture.reporter(), Wide(dir.Join("target")), {});
    ASSERT_NE(nullptr, created.file);
    EXPECT_EQ(nullptr, created.kept);
    ASSERT_EQ(3u, created.file->Write("new", 3));
    EXPECT_TRUE(created.file->Close());
    EXPECT_EQ("", capture.text());
    EXPECT_TRUE(IsPlainFile(dir.Join("target")));
    EXPECT_EQ(1u, LinkCount(dir.Join("target")));
    EXPECT_EQ("new", ReadBytes(dir.Join("target")));
    EXPECT_EQ("outside", ReadBytes(dir.Join("outside")));
    EXPECT_EQ((std::vector<std::string>{"outside", "sub/", "target"}), ListTree(dir.path()));
  }
}

TEST(CreateFileAnew, LeavesDirectoriesAndKeptFilesAlone) {
  ScopedTempDir dir;
  ASSERT_EQ(0u, MakeTree(dir.Join("directory/inside/")));
  ASSERT_TRUE(WriteBytes(dir.Join("input"), "the input"));
  ASSERT_TRUE(MakeHardLink(dir.Join("input"), dir.Join("second-name")));
#ifndef _WIN32  // Windows needs a privilege for a symbolic link, and Wine makes none.
  ASSERT_EQ(0, symlink(dir.Join("input").c_str(), dir.Join("link").c_str()));
  const char* const names[] = {"input", "link", "second-name"};
#else
  const char* const names[] = {"input", "second-name"};
#endif
  ASSERT_TRUE(WriteBytes(dir.Join("other"), "other"));
  const std::vector<FileIdentity> keep = {SystemFileSystem().Identify(Wide(dir.Join("other"))),
                                          SystemFileSystem().Identify(Wide(dir.Join("input")))};
  ASSERT_TRUE(keep[1].known);
  const std::unique_ptr<Directory> directory = OpenDir(dir.path());

  for (const char* name : names) {
    SCOPED_TRACE(name);
    MessageCapture capture;
    NewFile created =
        CreateFileAnew(*directory, Wide(name), capture.reporter(), Wide(dir.Join(name)), keep);
    EXPECT_EQ(nullptr, created.file);
    EXPECT_EQ(&keep[1], created.kept);
    EXPECT_EQ("", capture.text());
  }
  EXPECT_EQ("the input", ReadBytes(dir.Join("input")));
#ifndef _WIN32
  EXPECT_EQ("the input", ReadBytes(dir.Join("link")));
#endif
  EXPECT_EQ("the input", ReadBytes(dir.Join("second-name")));

  MessageCapture capture;
  NewFile created = CreateFileAnew(*directory, L"directory", capture.reporter(),
                                   Wide(dir.Join("directory")), keep);
  EXPECT_EQ(nullptr, created.file);
  EXPECT_EQ(nullptr, created.kept);
  EXPECT_EQ(DirectoryWriteMessage(dir.Join("directory")), capture.Take());
  EXPECT_TRUE(PathExists(dir.Join("directory/inside")));
}

// A file that cannot be created anew is reported by its error, and what
// stood at its name is either left as it was or gone: never a file cut short.
TEST(CreateFileAnew, FaultsAreReportedAndLeaveNoFileOfTheName) {
  const std::string permissions = "OpenWriteFile error failed to open file for writing due to "
                                  "insufficient permissions: ";
  struct Case {
    const char* name;
    bool earlier;  // a file stands at the name before
    Fault fault;
    std::string message;  // before the quoted path
    const char* left;     // what the name holds afterwards; null: nothing
  };
  const Case cases[] = {
      {"no space", false, FailWithError(FileOp::kCreateNewFile, "/target", 28),
       "OpenWriteFile file write error: 28, ", nullptr},
      {"access denied", false, FailWithError(FileOp::kCreateNewFile, "/target", kErrnoAccess),
       permissions, nullptr},
      {"not permitted", false,
       FailWithError(FileOp::kCreateNewFile, "/target", kErrnoPermission), permissions, nullptr},
      {"no such directory", false,
       FailWithError(FileOp::kCreateNewFile, "/target", kErrnoNotFound),
       "OpenWriteFile error failed to open file for writing due to path not existing: ",
       nullptr},
      {"the earlier file cannot be removed", true,
       FailWithError(FileOp::kRemove, "/target", kErrnoAccess), permissions, "earlier"},
      {"no space once the earlier file is gone", true,
       FailWithError(FileOp::kCreateNewFile, "/target", 28).Nth(2),
       "OpenWriteFile file write error: 28, ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string path = dir.Join("target");
    if (c.earlier) {
      ASSERT_TRUE(WriteBytes(path, "earlier"));
    }
    FaultFileSystem files({c.fault});
    DirectoryFailure code;
    const std::unique_ptr<Directory> directory = files.OpenDirectory(Wide(dir.path()), &code);
    ASSERT_NE(nullptr, directory);
    MessageCapture capture;
    const NewFile created = CreateFileAnew(*directory, L"target", capture.reporter(), Wide(path), {});
    EXPECT_EQ(nullptr, created.file);
    EXPECT_EQ(c.message + "\"" + path + "\".\n", capture.text());
    EXPECT_EQ(1u, files.Failed());
    EXPECT_EQ(c.left != nullptr, PathExists(path));
    if (c.left != nullptr) {
      EXPECT_EQ(c.left, ReadBytes(path));
    }
  }
}

// Whichever step of replacing a file fails, what stood at the name stays
// as it was and no temporary file is left; a temporary name that is taken
// is passed over for another.
TEST(ReplacingFile, FaultsLeaveWhatStoodThere) {
  enum class Step { kCreate, kFinish, kCommit, kNone };
  struct Case {
    const char* name;
    Fault fault;
    Step fails;
  };
  const Case cases[] = {
      {"no space for the temporary", FailWithError(FileOp::kCreateNewFile, ".out.bin.", 28),
       Step::kCreate},
      {"the temporary's name is taken",
       FailWithError(FileOp::kCreateNewFile, ".out.bin.", kErrnoExists), Step::kNone},
      {"every temporary's name is taken",
       FailWithError(FileOp::kCreateNewFile, ".out.bin.", kErrnoExists).AndAfter(),
       Step::kCreate},
      {"the write does not reach the disk", Fail(FileOp::kSyncFile, ".out.bin."), Step::kFinish},
      {"the close fails", Fail(FileOp::kClose, ".out.bin."), Step::kFinish},
      {"the rename is refused", FailWithError(FileOp::kRename, "/out.bin", kErrnoAccess),
       Step::kCommit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join("out.bin"), "earlier"));
    FaultFileSystem files({c.fault});
    DirectoryFailure code;
    const std::unique_ptr<Directory> directory = files.OpenDirectory(Wide(dir.path()), &code);
    ASSERT_NE(nullptr, directory);
    Step failed = Step::kNone;
    {
      ReplacingFile file;
      int error_number = 0;
      if (!file.Create(*directory, L"out.bin", &error_number)) {
        failed = Step::kCreate;
        EXPECT_EQ(c.fault.error_number, error_number);
      } else if (file.file().Write("new", 3) != 3 || !file.Finish()) {
        failed = Step::kFinish;
      } else if (file.Commit() != 0) {
        failed = Step::kCommit;
      }
    }
    EXPECT_EQ(c.fails, failed);
    EXPECT_EQ(c.fails == Step::kNone ? "new" : "earlier", ReadBytes(dir.Join("out.bin")));
    EXPECT_EQ(std::vector<std::string>{"out.bin"}, ListTree(dir.path()));
  }
}

// Below a directory held open, every name is one name, and a link at it is
// never followed: not as a directory, not as a file to read.
TEST(Directory, NamesAreOneNameAndLinksAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes none";
#else
  ScopedTempDir dir;
  ASSERT_EQ(0u, MakeTree(dir.Join("tree/real/")));
  ASSERT_EQ(0u, MakeTree(dir.Join("elsewhere/")));
  ASSERT_TRUE(WriteBytes(dir.Join("elsewhere/secret"), "secret"));
  ASSERT_TRUE(WriteBytes(dir.Join("tree/file"), "file"));
  ASSERT_EQ(0, symlink(dir.Join("elsewhere").c_str(), dir.Join("tree/dirlink").c_str()));
  ASSERT_EQ(0, symlink(dir.Join("elsewhere/secret").c_str(), dir.Join("tree/filelink").c_str()));
  const std::unique_ptr<Directory> tree = OpenDir(dir.Join("tree"));

  DirectoryFailure failure;
  EXPECT_NE(nullptr, tree->OpenDirectory(L"real", false, &failure));
  EXPECT_EQ(nullptr, tree->OpenDirectory(L"dirlink", true, &failure));
  EXPECT_TRUE(failure.link);
  EXPECT_EQ(nullptr, tree->OpenDirectory(L"file", true, &failure));
  EXPECT_FALSE(failure.link);
  EXPECT_TRUE(failure.not_directory);
  EXPECT_EQ(kErrorPathNotFound, failure.code);
  EXPECT_EQ(kErrnoNotFound, failure.error_number);
  EXPECT_EQ(nullptr, tree->OpenDirectory(L"missing", false, &failure));
  EXPECT_EQ(kErrorPathNotFound, failure.code);
  for (const wchar_t* name : {L"", L".", L"..", L"real/..", L"a\\b"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    EXPECT_EQ(nullptr, tree->OpenDirectory(name, true, &failure));
    int error_number = 0;
    EXPECT_EQ(nullptr, tree->CreateNewFile(name, &error_number));
    OpenFailure open_failure;
    EXPECT_EQ(nullptr, tree->OpenFile(name, &open_failure));
  }

  OpenFailure open_failure;
  EXPECT_NE(nullptr, tree->OpenFile(L"file", &open_failure));
  EXPECT_EQ(nullptr, tree->OpenFile(L"filelink", &open_failure));
  EXPECT_EQ(FileKind::kLink, open_failure.kind);
  EXPECT_EQ(nullptr, tree->OpenFile(L"dirlink", &open_failure));
  EXPECT_EQ(FileKind::kLink, open_failure.kind);
  EXPECT_EQ(EntryKind::kLink, tree->Look(L"filelink").kind);
  EXPECT_EQ(EntryKind::kDirectory, tree->Look(L"real").kind);
  EXPECT_EQ(EntryKind::kOther, tree->Look(L"file").kind);
  EXPECT_EQ(EntryKind::kMissing, tree->Look(L"missing").kind);
  EXPECT_EQ((std::vector<std::string>{"secret"}), ListTree(dir.Join("elsewhere")));
#endif
}

// The walk makes what is missing, keeps the directory it entered for the
// next call, and stops at a link however deep, also one put there after the
// directory above it was entered.
TEST(DirectoryWalk, EntersNameByNameAndStopsAtLinks) {
  ScopedTempDir dir;
  ASSERT_EQ(0u, MakeTree(dir.Join("root/")));
  ASSERT_EQ(0u, MakeTree(dir.Join("elsewhere/")));
  const std::unique_ptr<Directory> root = OpenDir(dir.Join("root"));
  DirectoryWalk walk(*root);
  DirectoryFailure failure;
  size_t failed_end = 0;
  EXPECT_EQ(root.get(), walk.Enter(L"", true, &failure, &failed_end));
  Directory* a_b = walk.Enter(L"a/b/", true, &failure, &failed_end);
  ASSERT_NE(nullptr, a_b);
  EXPECT_EQ(a_b, walk.Enter(L"a/b/", true, &failure, &failed_end));
  ASSERT_NE(nullptr, walk.Enter(L"a\\b\\\\c", true, &failure, &failed_end));
  EXPECT_TRUE(PathExists(dir.Join("root/a/b/c")));
  EXPECT_EQ(nullptr, walk.Enter(L"x/y", false, &failure, &failed_end));
  EXPECT_EQ(1u, failed_end);
#ifndef _WIN32  // Windows needs a privilege for a symbolic link, and Wine makes none.

  ASSERT_EQ(0, symlink(dir.Join("elsewhere").c_str(), dir.Join("root/a/link").c_str()));
  EXPECT_EQ(nullptr, walk.Enter(L"a/link/deeper/", true, &failure, &failed_end));
  EXPECT_TRUE(failure.link);
  EXPECT_EQ(std::wstring_view(L"a/link"), std::wstring_view(L"a/link/deeper/").substr(0, failed_end));

  // A directory swapped for a link after the walk entered its parent.
  ASSERT_NE(nullptr, walk.Enter(L"a/", true, &failure, &failed_end));
  ASSERT_EQ(0, rename(dir.Join("root/a/b").c_str(), dir.Join("elsewhere/b").c_str()));
  ASSERT_EQ(0, symlink(dir.Join("elsewhere/b").c_str(), dir.Join("root/a/b").c_str()));
  EXPECT_EQ(nullptr, walk.Enter(L"a/b/c/", true, &failure, &failed_end));
  EXPECT_TRUE(failure.link);
  EXPECT_EQ((std::vector<std::string>{"b/", "b/c/"}), ListTree(dir.Join("elsewhere")));
#endif
}

TEST(CopyToFile, CopiesFromMemoryAndFromFilesAndStopsAtTheirEnd) {
  ScopedTempDir dir;
  std::string bytes(2 * kCopyBufferSize + 333, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_TRUE(WriteBytes(dir.Join("data"), bytes));
  DataSource file_source;
  ASSERT_TRUE(OpenDataSource(Reporter{}, Wide(dir.Join("data")), &file_source).ok());
  const DataSource memory_source =
      MemorySource(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));

  struct Copy {
    uint64_t offset, length, copied;
  };
  const Copy copies[] = {
      {0, bytes.size(), bytes.size()},
      {5, 0, 0},
      {kCopyBufferSize - 1, kCopyBufferSize + 2, kCopyBufferSize + 2},
      {bytes.size() - 10, 100, 10},  // the source ends first
      {bytes.size() + 5, 1, 0},
  };
  const DataSource* const sources[] = {&memory_source, &file_source};
  const std::unique_ptr<Directory> directory = OpenDir(dir.path());
  for (const DataSource* source : sources) {
    SCOPED_TRACE(source == &file_source ? "from a file" : "from memory");
    std::vector<uint8_t> buffer;
    for (const Copy& c : copies) {
      SCOPED_TRACE(c.offset);
      NewFile target = CreateFileAnew(*directory, L"copy", Reporter{}, Wide(dir.Join("copy")), {});
      ASSERT_NE(nullptr, target.file);
      EXPECT_EQ(c.copied, CopyToFile(*source, c.offset, c.length, *target.file, &buffer));
      EXPECT_TRUE(target.file->Close());
      const std::string copied = ReadBytes(dir.Join("copy"));
      EXPECT_TRUE(copied == bytes.substr(std::min<uint64_t>(c.offset, bytes.size()), c.copied));
    }
  }
  // A DATA file cut short after it was opened gives a short copy, no fault.
  ASSERT_TRUE(ResizeFile(dir.Join("data"), 1000));
  std::vector<uint8_t> buffer;
  NewFile target = CreateFileAnew(*directory, L"copy", Reporter{}, Wide(dir.Join("copy")), {});
  EXPECT_EQ(1000u, CopyToFile(file_source, 0, bytes.size(), *target.file, &buffer));
}

TEST(CreateDirectoryTree, CreatesMissingParentsOutermostFirst) {
  ScopedTempDir dir;
  ASSERT_EQ(0u, MakeTree(dir.Join("x")));
  EXPECT_EQ(0u, MakeTree(dir.Join("x/y/z/")));
  EXPECT_EQ((std::vector<std::string>{"x/", "x/y/", "x/y/z/"}), ListTree(dir.path()));
  EXPECT_EQ(0u, MakeTree(dir.path() + "\\a\\b\\"));
  EXPECT_TRUE(PathExists(dir.Join("a/b")));
}

TEST(CreateDirectoryTree, ExistingNamesAreLeftAlone) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("file"), std::string("keep")));
  EXPECT_EQ(0u, MakeTree(dir.path()));
  EXPECT_EQ(0u, MakeTree(dir.Join("file")));
  EXPECT_EQ("keep", ReadBytes(dir.Join("file")));
}

TEST(CreateDirectoryTree, AFileInThePathFailsInsteadOfLooping) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("a"), std::string("x")));
  EXPECT_EQ(kErrorPathNotFound, MakeTree(dir.Join("a/b/c/")));
  EXPECT_EQ(std::vector<std::string>{"a"}, ListTree(dir.path()));
}

TEST(CreateDirectoryTree, NothingLeftToCreate) {
  EXPECT_NE(0u, MakeTree(""));
}

// A directory that cannot be made gives its code, whether it is the one
// named, a parent on the climb, or one on the way back down.
TEST(CreateDirectoryTree, FaultsGiveTheirCode) {
  struct Case {
    Fault fault;
    uint32_t code;
    std::vector<std::string> tree;
  };
  const Case cases[] = {
      {FailWithCode(FileOp::kMakeDirectory, "/z", 5), 5, {}},
      {FailWithCode(FileOp::kMakeDirectory, "/x/", 112).Nth(3), 112, {}},
      {FailWithCode(FileOp::kMakeDirectory, "/z", 112).Nth(2), 112, {"x/", "x/y/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.nth);
    ScopedTempDir dir;
    FaultFileSystem files({c.fault});
    EXPECT_EQ(c.code, CreateDirectoryTree(files, Wide(dir.Join("x/y/z/"))));
    EXPECT_EQ(c.tree, ListTree(dir.path()));
  }
}

// However deep the path, one copy of it is all the making holds.
TEST(CreateDirectoryTree, DeepPathsAreMadeInALoop) {
  ScopedTempDir dir;
  std::string path = dir.path();
  for (int i = 0; i < 200; ++i) path += "/d";
  EXPECT_EQ(0u, MakeTree(path + "/"));
  EXPECT_TRUE(PathExists(path));
}

// A path longer than the system takes fails whole, and nothing happens at a
// shorter path: not at one that its length, counted round in 16 bits, would
// leave (Wine makes, opens and removes there), nor anywhere on the way.
TEST(PathsTooLongForTheSystem, TouchNothingElse) {
  for (const size_t wrap : {size_t{32768}, size_t{65536}}) {
    SCOPED_TRACE(wrap);
    ScopedTempDir dir;
    const WideString shorter = FileSystemPath(Wide(dir.Join("x")));
    const WideString path = shorter + L"/" + WideString(wrap - 1, L'n');
    FileSystem& files = SystemFileSystem();
    EXPECT_NE(0u, CreateDirectoryTree(files, path));
    EXPECT_TRUE(ListTree(dir.path()).empty());

    ASSERT_TRUE(WriteBytes(dir.Join("x"), "the shorter path's file"));
    MessageCapture capture;
    FileImage image;
    EXPECT_FALSE(ReadWholeFile(capture.reporter(), path, &image).ok());
    DataSource source;
    EXPECT_FALSE(OpenDataSource(capture.reporter(), path, &source).ok());
    EXPECT_FALSE(files.Identify(path).known);
    DirectoryFailure code;
    EXPECT_EQ(nullptr, files.OpenDirectory(path, &code));
    // Below a directory, a name that makes the path too long.
    const std::unique_ptr<Directory> directory = OpenDir(dir.path());
    const WideString long_name(wrap - 1 - FileSystemPath(Wide(dir.path())).size() - 1, L'n');
    EXPECT_EQ(EntryKind::kMissing, directory->Look(long_name).kind);
    EXPECT_EQ(nullptr, CreateFileAnew(*directory, long_name, capture.reporter(), path, {}).file);
    DirectoryFailure failure;
    EXPECT_EQ(nullptr, directory->OpenDirectory(long_name, true, &failure));
    EXPECT_EQ("the shorter path's file", ReadBytes(dir.Join("x")));
    EXPECT_EQ((std::vector<std::string>{"x"}), ListTree(dir.path()));
  }
}

}  // namespace

}  // namespace morvale
