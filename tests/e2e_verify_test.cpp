// The integrity check through the built program: "-I" with and without a
// DATA file and "-IES", standard output byte for byte and the exit code.
#include <gtest/gtest.h>

#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const std::string kToc = "VerifyResourcePackage error TOC resource package ";
const std::string kBadSignatures =
    kToc + "EncryptionSignature1 is invalid.\n" + kToc + "EncryptionSignature2 is invalid.\n";

std::vector<TestResource> Resources() {
  return {{"ui/a.dds", "five!", 0x2B, 3}, {"sound\\b.wav", std::string(0x1234, 's'), 1, 0}};
}

struct VerifyCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
};

class VerifyEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const TestPackage signed_package = BuildTestPackage(Resources());
    ASSERT_TRUE(WriteBytes(dir_.Join("pack.toc"), signed_package.toc));
    ASSERT_TRUE(WriteBytes(dir_.Join("pack.data"), signed_package.data));
    ASSERT_TRUE(WriteBytes(dir_.Join("empty.data"), std::string()));

    const TestPackage filled = BuildTestPackage(Resources(), false);
    ASSERT_TRUE(WriteBytes(dir_.Join("fill.toc"), filled.toc));
    ASSERT_TRUE(WriteBytes(dir_.Join("fill.data"), filled.data));

    const TestPackage empty = BuildTestPackage({});
    ASSERT_TRUE(WriteBytes(dir_.Join("nothing.toc"), empty.toc));

    // Flag 10 on the second record, a byte in ZeroPadding1, signed again.
    TestPackage damaged = signed_package;
    const size_t second_flag = 44 + 64 + 19 + 8 + 18;
    damaged.toc[second_flag] = 10;
    damaged.toc[44 + 64 + GetU32(damaged.toc, 36) + 128 + 32 + 5] = 1;
    ResignToc(&damaged.toc);
    ASSERT_TRUE(WriteBytes(dir_.Join("damaged.toc"), damaged.toc));
  }

  ScopedTempDir dir_;
};

TEST_F(VerifyEndToEnd, OutputAndExitCode) {
  const std::string damaged = kToc + "file invalid ItemResource Flag on element 0x2.\n" + kToc +
                              "ZeroPadding1 is not all zeros.\n";
  const std::vector<VerifyCase> cases = {
      {"signed package", {"-I", "-T=pack.toc", "-D=pack.data"}, "", 0},
      {"long forms", {"--integrity", "--toc=pack.toc", "--data=pack.data"}, "", 0},
      {"without DATA", {"-I", "-T=pack.toc"}, "", 0},
      {"signatures checked too", {"-I", "-IES", "-T=pack.toc", "-D=pack.data"}, "", 0},
      {"fill signatures", {"-I", "-T=fill.toc", "-D=fill.data"}, kBadSignatures, 1},
      {"fill signatures without DATA", {"-I", "-T=fill.toc"}, kBadSignatures, 1},
      {"fill signatures ignored", {"-I", "-IES", "-T=fill.toc", "-D=fill.data"}, "", 0},
      {"ignored, long form first",
       {"--ignore-encryption-signature", "-T=fill.toc", "-i"}, "", 0},
      {"damaged package", {"-I", "-T=damaged.toc", "-D=pack.data"}, damaged, 1},
      {"damaged package without DATA", {"-I", "-T=damaged.toc"}, damaged, 1},
      {"empty package, named empty DATA", {"-I", "-T=nothing.toc", "-D=empty.data"}, "", 0},
      {"named empty DATA",
       {"-I", "-T=pack.toc", "-D=empty.data"},
       kToc + "numOfData0x50000SizedChunks (0x1) not expected value (0x0).\n" + kToc +
           "sizeofResourceArrayInData (0x1250) is greater than size of .DATA resource package "
           "(0x0).\n" +
           kToc +
           "HashTypeA index 0x0 SHA1 plus salt cannot be verified as the .DATA resource "
           "package is not big enough.\n"
           "VerifyResourcePackage error DATA resource package file not big enough as it does "
           "not have space for 0x10 alignment padding on end of resource 0x1.\n"
           "VerifyResourcePackage error DATA resource package file not big enough as it does "
           "not have space for 0x10 alignment padding on end of resource 0x2.\n",
       1},
      {"DATA of another package",
       {"-I", "-T=nothing.toc", "-D=pack.data"},
       kToc + "numOfData0x50000SizedChunks (0x0) not expected value (0x1).\n", 1},
      {"TOC not found",
       {"-I", "-T=missing.toc", "-D=pack.data"},
       "ReadWholeFile error file not found: \"missing.toc\".\n", 1},
      {"DATA not found",
       {"-I", "-T=pack.toc", "-D=missing.data"},
       "ReadWholeFile error file not found: \"missing.data\".\n", 1},
      {"a DATA file as the TOC",
       {"-I", "-T=pack.data"},
       kToc + "magic header does not match expected \"1rrs\".\n", 1},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunProgram(c.args, dir_.path());
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ("", result.err);
  }
}

TEST_F(VerifyEndToEnd, FailedCheckExtractsNothing) {
  const ProgramResult result =
      RunProgram({"-I", "-E=out/", "-T=fill.toc", "-D=fill.data"}, dir_.path());
  EXPECT_EQ(kBadSignatures, result.out);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_FALSE(PathExists(dir_.Join("out")));
}

}  // namespace

}  // namespace morvale
