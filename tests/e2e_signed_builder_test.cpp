// Packages made in process by the builder of the public interface, signed
// with a private key, and checked by the built program: the full check (-I,
// signatures included) passes under the keys file of the matching public key
// and salt, and fails under others, standard output byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvale/builder.h"
#include "morvale/keys.h"
#include "tests/package_builder.h"
#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const std::string kToc = "VerifyResourcePackage error TOC resource package ";
const std::string kBadSignatures =
    kToc + "EncryptionSignature1 is invalid.\n" + kToc + "EncryptionSignature2 is invalid.\n";
const std::string kWrongDigests = kToc + "HashTypeA index 0x0 SHA1 plus salt is incorrect.\n" +
                                  kToc + "HashTypeA index 0x1 SHA1 plus salt is incorrect.\n";

TEST(SignedBuilderEndToEnd, PassesTheFullCheckUnderItsKeys) {
  ScopedTempDir dir;
  const std::string builtin_keys =
      ReadBytes(TestDataPath("salt.hex")) + ReadBytes(TestDataPath("modulus-big-endian.hex"));
  ASSERT_TRUE(WriteBytes(dir.Join("builtin-keys.txt"), builtin_keys));
  ASSERT_TRUE(WriteBytes(dir.Join("other-keys.txt"), ReadBytes(TestDataPath("other-keys.txt"))));

  const struct {
    const char* name;
    const char* keys_file;   // the salt and public key; null: the built-in ones
    const char* signing_key;
    const char* matching;    // the keys file that matches
    const char* other;       // one that does not
  } cases[] = {
      {"the test key", nullptr, "test-signing-key.pem", "builtin-keys.txt", "other-keys.txt"},
      {"another salt and key", "other-keys.txt", "other-signing-key.pem", "other-keys.txt",
       "builtin-keys.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options;
    if (c.keys_file != nullptr) {
      ASSERT_TRUE(LoadKeys(dir.Join(c.keys_file), &options.keys).ok());
    }
    ASSERT_TRUE(LoadSigningKey(TestDataPath(c.signing_key), &options.keys).ok());
    PackageBuilder builder;
    const std::string big(0x50000 + 77, 'b');
    ASSERT_TRUE(builder.Add("ui/a.dds", {'a', 'b', 'c'}, 0x2B, 3).ok());
    ASSERT_TRUE(builder.Add("big.bin", std::vector<uint8_t>(big.begin(), big.end())).ok());
    const BuildResult built = builder.Write(dir.Join("pack.toc"), dir.Join("pack.data"), options);
    ASSERT_TRUE(built.ok()) << built.error.message;

    const struct {
      std::vector<std::string> args;
      std::string out;
      int exit_code;
    } runs[] = {
        {{"-I", std::string("-K=") + c.matching, "-T=pack.toc", "-D=pack.data"}, "", 0},
        {{"-I", std::string("--keys=") + c.matching, "-T=pack.toc"}, "", 0},
        {{"-I", std::string("-K=") + c.other, "-T=pack.toc", "-D=pack.data"},
         kWrongDigests + kBadSignatures, 1},
        {{"-I", "-IES", std::string("-K=") + c.other, "-T=pack.toc", "-D=pack.data"},
         kWrongDigests, 1},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(testing::PrintToString(run.args));
      const ProgramResult result = RunProgram(run.args, dir.path());
      EXPECT_EQ(run.out, result.out);
      EXPECT_EQ("", result.err);
      EXPECT_EQ(run.exit_code, result.exit_code);
    }
  }
}

}  // namespace

}  // namespace morvale
