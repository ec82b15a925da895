// Reading files whole and by position, output files (some created anew),
// copies between files, and directory creation.
#include "morvale/support/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

#include "tests/test_support.h"

namespace morvale {

namespace {

TEST(ReadWholeFile, EmptyFileIsAPresentImageOfLengthZero) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("empty"), std::string()));
  FileImage image;
  MessageCapture capture;
  ASSERT_TRUE(ReadWholeFile(capture.reporter(), Wide(dir.Join("empty")), &image));
  EXPECT_NE(nullptr, image.bytes.get());
  EXPECT_EQ(0u, image.length);
  EXPECT_EQ("", capture.text());
}

TEST(ReadWholeFile, ReadsEveryByte) {
  ScopedTempDir dir;
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(WriteBytes(dir.Join("f"), bytes));
  FileImage image;
  ASSERT_TRUE(ReadWholeFile(Reporter{}, Wide(dir.Join("f")), &image));
  EXPECT_EQ(bytes, std::string(reinterpret_cast<char*>(image.bytes.get()), image.length));
}

TEST(ReadWholeFile, FailuresPrintTheirMessageAndLeaveTheImage) {
  ScopedTempDir dir;
  const std::string missing = dir.Join("missing.toc");
  FileImage image;
  image.length = 7;
  MessageCapture capture;
  EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(missing), &image));
  EXPECT_EQ("ReadWholeFile error file not found: \"" + missing + "\".\n", capture.Take());
  EXPECT_EQ(nullptr, image.bytes.get());
  EXPECT_EQ(7u, image.length);

  // A directory is refused, with the system's error number.
  EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(dir.path()), &image));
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
    EXPECT_FALSE(ReadWholeFile(capture.reporter(), Wide(c.path), &image));
    EXPECT_EQ(nullptr, image.bytes.get());
    EXPECT_EQ(message, capture.Take());
    DataSource source;
    EXPECT_FALSE(OpenDataSource(capture.reporter(), Wide(c.path), &source));
    EXPECT_FALSE(source.file.is_open());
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
    ASSERT_TRUE(ReadWholeFile(Reporter{}, Wide(dir.Join("f")), &image));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image.bytes.get()) % kBufferAlignment);
  }
}

TEST(ReadWholeFile, BackslashesSeparateToo) {
  ScopedTempDir dir;
  ASSERT_TRUE(CreateDirectoryTree(Wide(dir.Join("sub"))) == 0);
  ASSERT_TRUE(WriteBytes(dir.Join("sub/f"), std::string("x")));
  FileImage image;
  EXPECT_TRUE(ReadWholeFile(Reporter{}, Wide(dir.path() + "\\sub\\f"), &image));
  EXPECT_EQ(1u, image.length);
}

TEST(OpenDataSource, ReadsByPositionAndFailsAsReadingWholeWould) {
  ScopedTempDir dir;
  const std::string bytes("0123456789", 10);
  ASSERT_TRUE(WriteBytes(dir.Join("f"), bytes));
  DataSource source;
  MessageCapture capture;
  ASSERT_TRUE(OpenDataSource(capture.reporter(), Wide(dir.Join("f")), &source));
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
    EXPECT_FALSE(ReadWholeFile(whole.reporter(), Wide(path), &image));
    DataSource other;
    EXPECT_FALSE(OpenDataSource(capture.reporter(), Wide(path), &other));
    EXPECT_EQ(whole.text(), capture.Take());
    EXPECT_FALSE(other.file.is_open());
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
  ASSERT_TRUE(OpenDataSource(Reporter{}, path, &source));
  for (size_t piece : {size_t{1}, size_t{7}, size_t{999}, size_t{1000}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    std::string got;
    size_t largest = 0;
    MessageCapture capture;
    EXPECT_TRUE(ReadSourceInPieces(capture.reporter(), path, source, piece,
                                   [&](const uint8_t* p, size_t length) {
                                     got.append(reinterpret_cast<const char*>(p), length);
                                     largest = std::max(largest, length);
                                   }));
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(std::min<size_t>(piece, bytes.size()), largest);
    EXPECT_EQ("", capture.text());
  }

  ASSERT_EQ(0, truncate(dir.Join("f").c_str(), 300));
  MessageCapture capture;
  size_t handed = 0;
  EXPECT_FALSE(ReadSourceInPieces(capture.reporter(), path, source, 256,
                                  [&](const uint8_t*, size_t length) { handed += length; }));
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

TEST(OpenWriteFile, EmptiesAnExistingFileAndReadsBack) {
  ScopedTempDir dir;
  const std::string path = dir.Join("out.bin");
  ASSERT_TRUE(WriteBytes(path, std::string("old contents")));
  FileStream stream = OpenWriteFile(Reporter{}, Wide(path));
  ASSERT_TRUE(stream);
  EXPECT_EQ("", ReadBytes(path));
  ASSERT_EQ(3u, std::fwrite("a\nb", 1, 3, stream.get()));
  std::fseek(stream.get(), 0, SEEK_SET);
  char back[4] = {};
  EXPECT_EQ(3u, std::fread(back, 1, 3, stream.get()));
  EXPECT_STREQ("a\nb", back);
}

TEST(OpenWriteFile, MissingDirectory) {
  ScopedTempDir dir;
  const std::string path = dir.Join("no/such/dir/f");
  MessageCapture capture;
  EXPECT_FALSE(OpenWriteFile(capture.reporter(), Wide(path)));
  EXPECT_EQ("OpenWriteFile error failed to open file for writing due to path not existing: \"" +
                path + "\".\n",
            capture.text());
  // A part of the path that is a file counts as a missing directory.
  ASSERT_TRUE(WriteBytes(dir.Join("file"), std::string("x")));
  capture.Take();
  EXPECT_FALSE(OpenWriteFile(capture.reporter(), Wide(dir.Join("file/f"))));
  EXPECT_EQ(0u, capture.text().find("OpenWriteFile error failed to open file for writing due "
                                    "to path not existing"));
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
    ASSERT_EQ(0u, CreateDirectoryTree(Wide(dir.Join("sub/"))));
    ASSERT_TRUE(c.prepare(dir));
    MessageCapture capture;
    NewFile created = CreateFileAnew(capture.reporter(), Wide(dir.Join("target")), {});
    ASSERT_TRUE(created.file.is_open());
    EXPECT_EQ(nullptr, created.kept);
    ASSERT_EQ(3u, WriteFileAll(created.file, "new", 3));
    EXPECT_TRUE(created.file.Close());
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
  ASSERT_EQ(0u, CreateDirectoryTree(Wide(dir.Join("directory/inside/"))));
  ASSERT_TRUE(WriteBytes(dir.Join("input"), "the input"));
  ASSERT_TRUE(MakeHardLink(dir.Join("input"), dir.Join("second-name")));
#ifndef _WIN32  // Windows needs a privilege for a symbolic link, and Wine makes none.
  ASSERT_EQ(0, symlink(dir.Join("input").c_str(), dir.Join("link").c_str()));
  const char* const names[] = {"input", "link", "second-name"};
#else
  const char* const names[] = {"input", "second-name"};
#endif
  ASSERT_TRUE(WriteBytes(dir.Join("other"), "other"));
  const std::vector<FileIdentity> keep = {IdentifyPath(Wide(dir.Join("other"))),
                                          IdentifyPath(Wide(dir.Join("input")))};
  ASSERT_TRUE(keep[1].known);

  for (const char* name : names) {
    SCOPED_TRACE(name);
    MessageCapture capture;
    NewFile created = CreateFileAnew(capture.reporter(), Wide(dir.Join(name)), keep);
    EXPECT_FALSE(created.file.is_open());
    EXPECT_EQ(&keep[1], created.kept);
    EXPECT_EQ("", capture.text());
  }
  EXPECT_EQ("the input", ReadBytes(dir.Join("input")));
#ifndef _WIN32
  EXPECT_EQ("the input", ReadBytes(dir.Join("link")));
#endif
  EXPECT_EQ("the input", ReadBytes(dir.Join("second-name")));

  MessageCapture capture;
  NewFile created = CreateFileAnew(capture.reporter(), Wide(dir.Join("directory")), keep);
  EXPECT_FALSE(created.file.is_open());
  EXPECT_EQ(nullptr, created.kept);
  EXPECT_EQ(DirectoryWriteMessage(dir.Join("directory")), capture.Take());
  EXPECT_TRUE(PathExists(dir.Join("directory/inside")));

  created = CreateFileAnew(capture.reporter(), Wide(dir.Join("missing/f")), keep);
  EXPECT_FALSE(created.file.is_open());
  EXPECT_EQ("OpenWriteFile error failed to open file for writing due to path not existing: \"" +
                dir.Join("missing/f") + "\".\n",
            capture.Take());
}

TEST(CopyToFile, CopiesFromMemoryAndFromFilesAndStopsAtTheirEnd) {
  ScopedTempDir dir;
  std::string bytes(2 * kCopyBufferSize + 333, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_TRUE(WriteBytes(dir.Join("data"), bytes));
  DataSource file_source;
  ASSERT_TRUE(OpenDataSource(Reporter{}, Wide(dir.Join("data")), &file_source));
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
  for (const DataSource* source : sources) {
    SCOPED_TRACE(source == &file_source ? "from a file" : "from memory");
    std::vector<uint8_t> buffer;
    for (const Copy& c : copies) {
      SCOPED_TRACE(c.offset);
      NewFile target = CreateFileAnew(Reporter{}, Wide(dir.Join("copy")), {});
      ASSERT_TRUE(target.file.is_open());
      EXPECT_EQ(c.copied, CopyToFile(*source, c.offset, c.length, target.file, &buffer));
      EXPECT_TRUE(target.file.Close());
      const std::string copied = ReadBytes(dir.Join("copy"));
      EXPECT_TRUE(copied == bytes.substr(std::min<uint64_t>(c.offset, bytes.size()), c.copied));
    }
  }
  // A DATA file cut short after it was opened gives a short copy, no fault.
  ASSERT_TRUE(ResizeFile(dir.Join("data"), 1000));
  std::vector<uint8_t> buffer;
  NewFile target = CreateFileAnew(Reporter{}, Wide(dir.Join("copy")), {});
  EXPECT_EQ(1000u, CopyToFile(file_source, 0, bytes.size(), target.file, &buffer));
}

TEST(CreateDirectoryTree, CreatesMissingParentsOutermostFirst) {
  ScopedTempDir dir;
  ASSERT_EQ(0u, CreateDirectoryTree(Wide(dir.Join("x"))));
  EXPECT_EQ(0u, CreateDirectoryTree(Wide(dir.Join("x/y/z/"))));
  EXPECT_EQ((std::vector<std::string>{"x/", "x/y/", "x/y/z/"}), ListTree(dir.path()));
  EXPECT_EQ(0u, CreateDirectoryTree(Wide(dir.path() + "\\a\\b\\")));
  EXPECT_TRUE(PathExists(dir.Join("a/b")));
}

TEST(CreateDirectoryTree, ExistingNamesAreLeftAlone) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("file"), std::string("keep")));
  EXPECT_EQ(0u, CreateDirectoryTree(Wide(dir.path())));
  EXPECT_EQ(0u, CreateDirectoryTree(Wide(dir.Join("file"))));
  EXPECT_EQ("keep", ReadBytes(dir.Join("file")));
}

TEST(CreateDirectoryTree, AFileInThePathFailsInsteadOfLooping) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteBytes(dir.Join("a"), std::string("x")));
  EXPECT_EQ(kErrorPathNotFound, CreateDirectoryTree(Wide(dir.Join("a/b/c/"))));
  EXPECT_EQ(std::vector<std::string>{"a"}, ListTree(dir.path()));
}

TEST(CreateDirectoryTree, NothingLeftToCreate) {
  EXPECT_NE(0u, CreateDirectoryTree(L""));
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
    MessageCapture capture;
    EXPECT_NE(0u, CreateDirectoryTree(path));
    EXPECT_FALSE(OpenWriteFile(capture.reporter(), path));
    EXPECT_FALSE(CreateFileAnew(capture.reporter(), path, {}).file.is_open());
    EXPECT_TRUE(ListTree(dir.path()).empty());

    ASSERT_TRUE(WriteBytes(dir.Join("x"), "the shorter path's file"));
    FileImage image;
    EXPECT_FALSE(ReadWholeFile(capture.reporter(), path, &image));
    DataSource source;
    EXPECT_FALSE(OpenDataSource(capture.reporter(), path, &source));
    EXPECT_FALSE(IdentifyPath(path).known);
    EXPECT_EQ(EntryKind::Missing, LookAtPath(path).kind);
    EXPECT_FALSE(CreateFileAnew(capture.reporter(), path, {}).file.is_open());
    EXPECT_FALSE(OpenWriteFile(capture.reporter(), path));
    EXPECT_EQ("the shorter path's file", ReadBytes(dir.Join("x")));
  }
}

}  // namespace

}  // namespace morvale
