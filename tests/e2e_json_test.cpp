// --json as scripts meet it: every action's output as JSON Lines that the
// schema describes, one object for each line or message of the text form
// in its order, names as UTF-8 with their raw bytes beside them, and the
// command line's own refusals, the version line and the usage text as
// objects too. Every run's lines are checked against the schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvale/format/listing.h"
#include "tests/json_lines_check.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const char kStart[] =
    "{\"type\":\"start\",\"schema\":1,\"program\":\"Morvale-TOC-DATA-Tool\",\"version\":\"1.0.1.1\","
    "\"actions\":";

std::string Start(const std::string& actions) { return kStart + actions + "}"; }

std::string End(const char* outcome, int exit_code, int resources, int defects, int extracted,
                int packaged, int messages, int updated = 0) {
  return std::string("{\"type\":\"end\",\"outcome\":\"") + outcome +
         "\",\"exit_code\":" + std::to_string(exit_code) + ",\"counts\":{\"resource\":" +
         std::to_string(resources) + ",\"defect\":" + std::to_string(defects) +
         ",\"extracted\":" + std::to_string(extracted) + ",\"packaged\":" +
         std::to_string(packaged) + ",\"change\":0,\"message\":" + std::to_string(messages) +
         ",\"updated\":" + std::to_string(updated) + "}}";
}

std::string Message(const char* level, const std::string& text, const char* record = "null") {
  return std::string("{\"type\":\"message\",\"level\":\"") + level + "\",\"text\":\"" + text +
         "\",\"record\":" + record + ",\"chunk\":null}";
}

std::string HexOf(const std::string& bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void WritePackage(const ScopedTempDir& dir, const TestPackage& package) {
  ASSERT_TRUE(WriteBytes(dir.Join("pack.toc"), package.toc));
  ASSERT_TRUE(WriteBytes(dir.Join("pack.data"), package.data));
}

// The listing as resource objects: names cleaned, bytes that are not UTF-8
// as U+FFFD, control characters, quotes and backslashes escaped, the raw
// path beside in hex, the node of 64 bits as a string; a refused record's
// message and a directory's in their places, naming their records; with
// --digest each resource's SHA-256. The same on every thread count.
TEST(JsonEndToEnd, ListingAsResources) {
  ScopedTempDir dir;
  const std::vector<TestResource> resources = {
      {"./ui/icon:large.dds", "icon", 0xffffffffffffffffull, 3},
      {"caf\xC3\xA9/\xE9\xFF.bin", "high bytes", 7, 9},
      {"q\"uo\\te\x1b\t\x7f.txt", "controls", 8, 1},
      {"forged\n0x0,0x0,v.txt", "forged", 10, 1},
      {"sub/", "a directory", 11, 0},
  };
  WritePackage(dir, BuildTestPackage(resources));
  const ProgramResult result =
      RunJson({"-L", "--json", "-T=pack.toc", "-D=pack.data", "--digest"}, dir.path());
  EXPECT_EQ(1, result.exit_code);
  const std::vector<std::string> lines = LinesOf(result.out);
  ASSERT_EQ(7u, lines.size()) << result.out;
  EXPECT_EQ(Start("[\"list\"]"), lines[0]);
  EXPECT_EQ("{\"type\":\"resource\",\"ordinal\":1,\"name\":\"ui/icon:large.dds\",\"raw_name\":\"" +
                HexOf("./ui/icon:large.dds") +
                "\",\"size\":4,\"offset\":0,\"node\":\"ffffffffffffffff\",\"flag\":3,"
                "\"sha256\":\"" + Sha256Hex("icon") + "\"}",
            lines[1]);
  EXPECT_EQ("{\"type\":\"resource\",\"ordinal\":2,\"name\":\"caf\xC3\xA9/\xEF\xBF\xBD\xEF\xBF\xBD.bin\","
            "\"raw_name\":\"" + HexOf("caf\xC3\xA9/\xE9\xFF.bin") +
                "\",\"size\":10,\"offset\":16,\"node\":\"0000000000000007\",\"flag\":9,"
                "\"sha256\":\"" + Sha256Hex("high bytes") + "\"}",
            lines[2]);
  EXPECT_EQ(0u, lines[3].find("{\"type\":\"resource\",\"ordinal\":3,\"name\":\"q\\\"uo\\\\te\\u001b\\t\x7f.txt\""))
      << lines[3];
  EXPECT_EQ(Message("error",
                    "ListResourcePackage error TOC resource package file element 0x4 cannot be "
                    "listed as its path holds a line feed or carriage return, which the listing "
                    "file cannot hold.",
                    "4"),
            lines[4]);
  EXPECT_EQ(Message("error",
                    "ListResourcePackage error TOC resource package file element 0x5 cannot be "
                    "listed as its path names a directory, not a file.",
                    "5"),
            lines[5]);
  EXPECT_EQ(End("failed", 1, 3, 0, 0, 0, 2), lines[6]);
  for (const char* jobs : {"-J=1", "-J=8"}) {
    EXPECT_EQ(result.out,
              RunJson({"-L", "--json", "-T=pack.toc", "-D=pack.data", "--digest", jobs}, dir.path())
                  .out);
  }
  // Without --digest, without the field.
  const ProgramResult plain = RunJson({"--js", "-L", "-T=pack.toc"}, dir.path());
  EXPECT_EQ(std::string::npos, plain.out.find("sha256"));
  EXPECT_EQ(1, plain.exit_code);
}

// The check: a defect object for each of its messages, in its order, with
// its check's name and the chunk or record it concerns.
TEST(JsonEndToEnd, CheckAsDefects) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage({Resource("a.txt", 10), Resource("b.txt", 20)}, false);
  WritePackage(dir, package);
  std::string damaged = AsString(package.data);
  damaged[3] ^= 1;
  ASSERT_TRUE(WriteBytes(dir.Join("damaged.data"), damaged));
  const ProgramResult result = RunJson({"--json", "-I", "-T=pack.toc", "-D=damaged.data"}, dir.path());
  EXPECT_EQ(1, result.exit_code);
  const std::vector<std::string> lines = LinesOf(result.out);
  ASSERT_EQ(5u, lines.size()) << result.out;
  EXPECT_EQ(Start("[\"check\"]"), lines[0]);
  EXPECT_EQ("{\"type\":\"defect\",\"check\":\"chunk_digest_incorrect\",\"chunk\":0,\"record\":null,"
            "\"hash_type_d\":null,\"message\":\"VerifyResourcePackage error TOC resource package "
            "HashTypeA index 0x0 SHA1 plus salt is incorrect.\"}",
            lines[1]);
  EXPECT_EQ("{\"type\":\"defect\",\"check\":\"signature1\",\"chunk\":null,\"record\":null,"
            "\"hash_type_d\":null,\"message\":\"VerifyResourcePackage error TOC resource package "
            "EncryptionSignature1 is invalid.\"}",
            lines[2]);
  EXPECT_EQ(End("failed", 1, 0, 3, 0, 0, 0), lines[4]);
  // A sound package: no defect, no summary line.
  const ProgramResult sound =
      RunJson({"--json", "-I", "-IES", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ(Start("[\"check\"]") + "\n" + End("ok", 0, 0, 0, 0, 0, 0) + "\n", sound.out);
  // A file that cannot be read: its message.
  const ProgramResult missing = RunJson({"--json", "-I", "-T=none.toc"}, dir.path());
  EXPECT_EQ(Start("[\"check\"]") + "\n" +
                Message("error", "ReadWholeFile error file not found: \\\"none.toc\\\".") + "\n" +
                End("failed", 1, 0, 0, 0, 0, 1) + "\n",
            missing.out);
}

// Extraction gives an object for each file it wrote, after the messages of
// its record; packaging one for each record of the package it wrote, once
// both files have their names.
TEST(JsonEndToEnd, ExtractionAndPackaging) {
  ScopedTempDir dir;
  WritePackage(dir, BuildTestPackage({{"a.txt", "aaa", 1, 0},
                                      {"dir/", "d", 2, 0},
                                      {"b/c.bin", "cc", 0x123456789ull, 7}}));
  const ProgramResult extracted =
      RunJson({"-E=out/", "-T=pack.toc", "-D=pack.data", "--json", "-J=2"}, dir.path());
  EXPECT_EQ(0, extracted.exit_code);
  const std::vector<std::string> lines = LinesOf(extracted.out);
  ASSERT_EQ(5u, lines.size()) << extracted.out;
  EXPECT_EQ(Start("[\"extract\"]"), lines[0]);
  // The extract path as given, then the resource directory and the file's
  // name with the platform's separators (a backslash, in JSON "\\").
  const std::string a_path = TestingWindows() ? "out/pack\\\\a.txt" : "out/pack/a.txt";
  EXPECT_EQ("{\"type\":\"extracted\",\"ordinal\":1,\"name\":\"a.txt\",\"path\":\"" + a_path +
                "\",\"size\":3}",
            lines[1]);
  EXPECT_EQ(0u, lines[2].find("{\"type\":\"message\",\"level\":\"error\",\"text\":\"OpenWriteFile "))
      << lines[2];
  EXPECT_EQ(0u, lines[3].find("{\"type\":\"extracted\",\"ordinal\":3,\"name\":\"b/c.bin\",\"path\":\""))
      << lines[3];
  EXPECT_EQ(End("ok", 0, 0, 0, 2, 0, 1), lines[4]);

  const ProgramResult packaged = RunJson({"--json", "-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ(0, packaged.exit_code);
  EXPECT_EQ(Start("[\"package\"]") + "\n" +
                "{\"type\":\"packaged\",\"ordinal\":1,\"name\":\"a.txt\",\"raw_name\":\"" +
                HexOf("a.txt") +
                "\",\"offset\":0,\"size\":3,\"node\":\"0000000000000001\",\"flag\":0}\n"
                "{\"type\":\"packaged\",\"ordinal\":2,\"name\":\"b/c.bin\",\"raw_name\":\"" +
                HexOf("b/c.bin") +
                "\",\"offset\":16,\"size\":2,\"node\":\"0000000123456789\",\"flag\":7}\n" +
                End("ok", 0, 0, 0, 0, 2, 0) + "\n",
            packaged.out);
  // A packaging that fails gives its messages and no record.
  ASSERT_TRUE(WriteBytes(dir.Join("out/pack.toc.data.csv"),
                         FormatListingLine(1, 0, "a.txt") + FormatListingLine(2, 0, "gone.bin")));
  const ProgramResult failed = RunJson({"--json", "-P=out/pack.toc.data.csv"}, dir.path());
  EXPECT_EQ(1, failed.exit_code);
  EXPECT_EQ(std::string::npos, failed.out.find("\"packaged\",")) << failed.out;
}

// An update (-U, -R): the check's defects, a packaged object for each record
// of the package it wrote, once both files have their names, and an updated
// object of what it changed; one that changes nothing, nothing but that
// object; one that is refused, its messages and neither.
TEST(JsonEndToEnd, UpdateAsPackagedAndUpdated) {
  ScopedTempDir dir;
  const TestPackage package = BuildTestPackage(
      {{"a.txt", "aaa", 1, 0}, {"old.bin", "old", 3, 0}, {"b/c.bin", "cc", 0x123456789ull, 7}},
      false);
  WritePackage(dir, package);
  ASSERT_TRUE(WriteTree(dir.Join("mod"), "pack",
                        {{"a.txt", "AAAA", 5, 1}, {"new.txt", "n", 6, 2}}));
  const std::vector<std::string> update = {"--json", "-IES", "-R=old.bin",
                                           "-U=mod/pack.toc.data.csv", "-T=pack.toc",
                                           "-D=pack.data"};
  const ProgramResult updated = RunJson(update, dir.path());
  EXPECT_EQ(0, updated.exit_code);
  EXPECT_EQ(Start("[\"check\",\"update\"]") + "\n" +
                "{\"type\":\"packaged\",\"ordinal\":1,\"name\":\"a.txt\",\"raw_name\":\"" +
                HexOf("a.txt") +
                "\",\"offset\":0,\"size\":4,\"node\":\"0000000000000005\",\"flag\":1}\n"
                "{\"type\":\"packaged\",\"ordinal\":2,\"name\":\"b/c.bin\",\"raw_name\":\"" +
                HexOf("b/c.bin") +
                "\",\"offset\":16,\"size\":2,\"node\":\"0000000123456789\",\"flag\":7}\n"
                "{\"type\":\"packaged\",\"ordinal\":3,\"name\":\"new.txt\",\"raw_name\":\"" +
                HexOf("new.txt") +
                "\",\"offset\":32,\"size\":1,\"node\":\"0000000000000006\",\"flag\":2}\n"
                "{\"type\":\"updated\",\"toc\":\"pack.toc\",\"data\":\"pack.data\","
                "\"resources\":3,\"replaced\":1,\"added\":1,\"removed\":1,\"unchanged\":false}\n" +
                End("ok", 0, 0, 0, 0, 3, 0, 1) + "\n",
            updated.out);
  EXPECT_TRUE(ReadBytes(dir.Join("pack.toc")) != AsString(package.toc)) << "nothing was written";

  // Nothing to change: the pair stays, and the object says so.
  ASSERT_TRUE(WriteBytes(dir.Join("mod/pack.toc.data.csv"), std::string()));
  const ProgramResult unchanged =
      RunJson({"--json", "-IES", "-U=mod/pack.toc.data.csv", "-T=pack.toc", "-D=pack.data"},
              dir.path());
  EXPECT_EQ(0, unchanged.exit_code);
  EXPECT_EQ(Start("[\"check\",\"update\"]") + "\n" +
                "{\"type\":\"updated\",\"toc\":\"pack.toc\",\"data\":\"pack.data\","
                "\"resources\":3,\"replaced\":0,\"added\":0,\"removed\":0,\"unchanged\":true}\n" +
                End("ok", 0, 0, 0, 0, 0, 0, 1) + "\n",
            unchanged.out);

  // Refused: a -R pattern that matches nothing, and a package that fails
  // its check (its defects as objects).
  const ProgramResult no_match =
      RunJson({"--json", "-IES", "-R=none/**", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ(1, no_match.exit_code);
  EXPECT_EQ(Start("[\"check\",\"update\"]") + "\n" +
                Message("error", "Error: --remove pattern \\\"none/**\\\" matches no resource.") +
                "\n" + End("failed", 1, 0, 0, 0, 0, 1) + "\n",
            no_match.out);
  const ProgramResult unsigned_package =
      RunJson({"--json", "-R=a.txt", "-T=pack.toc", "-D=pack.data"}, dir.path());
  EXPECT_EQ(1, unsigned_package.exit_code);
  const std::vector<std::string> lines = LinesOf(unsigned_package.out);
  ASSERT_EQ(4u, lines.size()) << unsigned_package.out;
  EXPECT_EQ(0u, lines[1].find("{\"type\":\"defect\",\"check\":\"signature1\",")) << lines[1];
  EXPECT_EQ(0u, lines[2].find("{\"type\":\"defect\",\"check\":\"signature2\",")) << lines[2];
  EXPECT_EQ(End("failed", 1, 0, 2, 0, 0, 0), lines[3]);
}

// The command line's own output: the version line and the usage text as
// messages of level "info", its refusals of level "error", each after the
// start, wherever --json stands among the arguments.
TEST(JsonEndToEnd, CommandLine) {
  ScopedTempDir dir;
  const ProgramResult version = RunJson({"-V", "--json"}, dir.path());
  EXPECT_EQ(Start("[\"version\"]") + "\n" +
                Message("info", "Morvale-TOC-DATA-Tool.exe version: 1.0.1.1.") + "\n" +
                End("ok", 0, 0, 0, 0, 0, 1) + "\n",
            version.out);
  const ProgramResult refused = RunJson({"--json", "-E=out"}, dir.path());
  EXPECT_EQ(Start("[\"extract\"]") + "\n" +
                Message("error", "Error: --extract path must end in a slash ('/' or '\\\\').") +
                "\n" + Message("error", "Error: --toc flag was not specified.") + "\n" +
                Message("error", "Error: --data flag was not specified.") + "\n" +
                Message("error", "Try --help for the options.") + "\n" +
                End("failed", 1, 0, 0, 0, 0, 4) + "\n",
            refused.out);
  const ProgramResult help = RunJson({"-X", "--json"}, dir.path());
  const std::vector<std::string> lines = LinesOf(help.out);
  ASSERT_EQ(22u, lines.size()) << help.out;
  EXPECT_EQ(Start("[]"), lines[0]);
  EXPECT_EQ(Message("error", "Unknown flag: \\\"-X\\\"."), lines[1]);
  EXPECT_EQ(Message("info", "Usage: Morvale-TOC-DATA-Tool.exe [OPTION]..."), lines[2]);
  EXPECT_EQ(End("failed", 1, 0, 0, 0, 0, 20), lines[21]);
  EXPECT_EQ(1, help.exit_code);
  const ProgramResult usage = RunJson({"--json", "--help"}, dir.path());
  EXPECT_EQ(0, usage.exit_code);
  EXPECT_EQ(0u, usage.out.find(Start("[\"help\"]")));
  // Several actions, in the order they run.
  const ProgramResult several =
      RunJson({"-E=o/", "--json", "-L", "-I", "-T=a.toc", "-D=a.data"}, dir.path());
  EXPECT_EQ(0u, several.out.find(Start("[\"check\",\"list\",\"extract\"]")));
}

}  // namespace

}  // namespace morvale
