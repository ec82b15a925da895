// Keys at run time through the built program: packages signed with -S, checked
// and packaged with the salt and public key of a -K file, and every refused
// key file, standard output byte for byte and the exit code.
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
  return {Resource("ui/a.dds", 5, 0x2B, 3), Resource("sound/b.wav", 0x1234, 1, 0),
          Resource("big.bin", 0x50000 + 77)};
}

// A resource tree with its listing, and the key files of tests/data beside
// it, so that the command lines name them as they stand.
class KeysEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteTree(dir_.path(), "pack", Resources()));
    for (const char* name : {"test-signing-key.pem", "test-signing-key.pub.pem",
                             "other-signing-key.pem", "other-keys.txt", "rsa-2048-key.pem",
                             "ec-key.pem", "even-modulus-key.pem", "inconsistent-key.pem",
                             "wrong-exponents-key.pem"}) {
      ASSERT_TRUE(WriteBytes(dir_.Join(name), TestData(name)));
    }
  }

  ProgramResult Run(const std::vector<std::string>& args) {
    ProgramResult result = RunProgram(args, dir_.path());
    EXPECT_EQ("", result.err);
    return result;
  }

  ScopedTempDir dir_;
};

// Signed with the test key, which the built-in public key checks: the same
// bytes as the test packages that OpenSSL signs, and the full check passes.
TEST_F(KeysEndToEnd, SignedPackagePassesTheFullCheck) {
  const TestPackage expected = BuildTestPackage(Resources(), /*sign=*/true);
  const std::string builtin_keys = TestData("salt.hex") + TestData("modulus-big-endian.hex");
  ASSERT_TRUE(WriteBytes(dir_.Join("builtin-keys.txt"), builtin_keys));
  for (const std::vector<std::string>& packaging :
       {std::vector<std::string>{"-P=pack.toc.data.csv", "-S=test-signing-key.pem"},
        std::vector<std::string>{"--sign=test-signing-key.pem", "--keys=builtin-keys.txt",
                                 "--package=pack.toc.data.csv", "-J=1"}}) {
    SCOPED_TRACE(packaging[0]);
    const ProgramResult packaged = Run(packaging);
    EXPECT_EQ("", packaged.out);
    EXPECT_EQ(0, packaged.exit_code);
    EXPECT_TRUE(AsString(expected.toc) == ReadBytes(dir_.Join("pack.toc")));
    EXPECT_TRUE(AsString(expected.data) == ReadBytes(dir_.Join("pack.data")));

    const ProgramResult checked = Run({"-I", "-T=pack.toc", "-D=pack.data"});
    EXPECT_EQ("", checked.out);
    EXPECT_EQ(0, checked.exit_code);
  }
}

// Packaged with another salt and signed with another key: checked with the
// keys file of both, the package passes; with the built-in keys, every chunk
// digest and both signatures fail.
TEST_F(KeysEndToEnd, AnotherSaltAndKey) {
  const std::string other_keys = TestData("other-keys.txt");
  ASSERT_TRUE(WriteBytes(dir_.Join("crlf-keys.txt"),
                         other_keys.substr(0, 32) + "\r\n" + other_keys.substr(33, 256) + "\r\n"));
  // The key with a UTF-8 byte order mark in front, as the keys file may
  // have one: read as it is without.
  ASSERT_TRUE(WriteBytes(dir_.Join("marked-key.pem"), "\xEF\xBB\xBF" + TestData("other-signing-key.pem")));
  const ProgramResult packaged =
      Run({"-P=pack.toc.data.csv", "-K=other-keys.txt", "-S=marked-key.pem"});
  EXPECT_EQ("", packaged.out);
  ASSERT_EQ(0, packaged.exit_code);

  const std::string wrong_digests =
      kToc + "HashTypeA index 0x0 SHA1 plus salt is incorrect.\n" + kToc +
      "HashTypeA index 0x1 SHA1 plus salt is incorrect.\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  } cases[] = {
      {"its keys", {"-I", "-K=other-keys.txt", "-T=pack.toc", "-D=pack.data"}, "", 0},
      {"its keys, CR LF", {"-I", "-T=pack.toc", "-D=pack.data", "--keys=crlf-keys.txt"}, "", 0},
      {"its keys, one thread", {"-I", "-K=other-keys.txt", "-T=pack.toc", "-D=pack.data", "-J=1"},
       "", 0},
      {"its keys, without DATA", {"-I", "-K=other-keys.txt", "-T=pack.toc"}, "", 0},
      {"built-in keys", {"-I", "-T=pack.toc", "-D=pack.data"}, wrong_digests + kBadSignatures, 1},
      {"built-in keys, without DATA", {"-I", "-T=pack.toc"}, kBadSignatures, 1},
      {"built-in keys, signatures ignored", {"-I", "-IES", "-T=pack.toc", "-D=pack.data"},
       wrong_digests, 1},
      {"its keys, then extraction",
       {"-I", "-K=other-keys.txt", "-T=pack.toc", "-D=pack.data", "-E=out/"}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = Run(c.args);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.exit_code, result.exit_code);
  }
  EXPECT_EQ(ReadBytes(dir_.Join("pack/big.bin")), ReadBytes(dir_.Join("out/pack/big.bin")));

  // The salt of -K alone, without a signing key: the digests are right, the
  // signature fields hold fill.
  ASSERT_EQ(0, Run({"-P=pack.toc.data.csv", "-K=other-keys.txt"}).exit_code);
  EXPECT_EQ("", Run({"-I", "-IES", "-K=other-keys.txt", "-T=pack.toc", "-D=pack.data"}).out);
  const ProgramResult unsigned_check =
      Run({"-I", "-K=other-keys.txt", "-T=pack.toc", "-D=pack.data"});
  EXPECT_EQ(kBadSignatures, unsigned_check.out);
  EXPECT_EQ(1, unsigned_check.exit_code);
}

// A key file that cannot be read or is not what it must be stops the run
// before any other file is read or written.
TEST_F(KeysEndToEnd, RefusedKeyFiles) {
  const std::string other_keys = TestData("other-keys.txt");
  const std::string salt = other_keys.substr(0, 32);
  const std::string modulus = other_keys.substr(33, 256);
  ASSERT_TRUE(WriteBytes(dir_.Join("short-salt.txt"), salt.substr(1) + "\n" + modulus + "\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("not-hex.txt"),
                         salt + "\n" + modulus.substr(0, 9) + "g" + modulus.substr(10) + "\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("salt-only.txt"), salt + "\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("short-modulus.txt"), salt + "\n" + modulus.substr(2) + "\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("small-modulus.txt"), salt + "\n0" + modulus.substr(1) + "\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("three-lines.txt"), other_keys + salt + "\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("huge.pem"), std::string((1 << 20) + 1, '-')));
  ASSERT_TRUE(WriteBytes(dir_.Join("encrypted.pem"),
                         "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n"
                         "-----END ENCRYPTED PRIVATE KEY-----\n"));
  ASSERT_TRUE(WriteBytes(dir_.Join("broken.pem"),
                         "-----BEGIN RSA PRIVATE KEY-----\nMIIC*\n-----END RSA PRIVATE KEY-----\n"));

  const std::string keys_error = "Error: --keys file ";
  const std::string sign_error = "Error: --sign file ";
  const std::string package = "-P=pack.toc.data.csv";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"keys file not found", {package, "-K=missing.txt"},
       "ReadWholeFile error file not found: \"missing.txt\".\n"},
      {"salt too short", {package, "-K=short-salt.txt"},
       keys_error + "\"short-salt.txt\" line 1 has 31 characters, not the 32 hex digits of the "
                    "salt.\n"},
      {"modulus not hex", {"-I", "-T=pack.toc", "-K=not-hex.txt"},
       keys_error + "\"not-hex.txt\" line 2 has a character that is no hex digit at column 10.\n"},
      {"no modulus", {package, "-K=salt-only.txt"},
       keys_error + "\"salt-only.txt\" has no line 2, the 256 hex digits of the RSA modulus.\n"},
      {"modulus too short", {package, "-K=short-modulus.txt"},
       keys_error + "\"short-modulus.txt\" line 2 has 254 characters, not the 256 hex digits of "
                    "the RSA modulus.\n"},
      {"modulus of fewer bits", {package, "--keys=small-modulus.txt"},
       keys_error + "\"small-modulus.txt\" line 2 gives a modulus of fewer than 1024 bits (its "
                    "first digit is below 8).\n"},
      {"three lines", {package, "-K=three-lines.txt"},
       keys_error + "\"three-lines.txt\" has more than two lines.\n"},
      {"a PEM file as keys file", {package, "-K=test-signing-key.pem"},
       keys_error + "\"test-signing-key.pem\" line 1 has 27 characters, not the 32 hex digits of "
                    "the salt.\n"},
      {"key file too large", {package, "-S=huge.pem"},
       sign_error + "\"huge.pem\" is larger than 1 MiB, too large for a key file.\n"},
      {"private key not found", {package, "-S=missing.pem"},
       "ReadWholeFile error file not found: \"missing.pem\".\n"},
      {"public key", {package, "-S=test-signing-key.pub.pem"},
       sign_error + "\"test-signing-key.pub.pem\" holds no private key in PEM form (\"-----BEGIN "
                    "RSA PRIVATE KEY-----\" or \"-----BEGIN PRIVATE KEY-----\").\n"},
      {"keys file as private key", {package, "-S=other-keys.txt"},
       sign_error + "\"other-keys.txt\" holds no private key in PEM form (\"-----BEGIN RSA "
                    "PRIVATE KEY-----\" or \"-----BEGIN PRIVATE KEY-----\").\n"},
      {"2048 bits", {package, "--sign=rsa-2048-key.pem"},
       sign_error + "\"rsa-2048-key.pem\" holds a 2048-bit RSA key, not a 1024-bit one.\n"},
      {"EC key", {package, "-S=ec-key.pem"},
       sign_error + "\"ec-key.pem\" holds a private key that is not an RSA key.\n"},
      {"encrypted", {package, "-S=encrypted.pem"},
       sign_error + "\"encrypted.pem\" holds an encrypted private key; it must be unencrypted.\n"},
      {"broken", {package, "-S=broken.pem"},
       sign_error + "\"broken.pem\" holds a private key that cannot be decoded.\n"},
      {"an even modulus", {package, "-S=even-modulus-key.pem"},
       sign_error + "\"even-modulus-key.pem\" holds an RSA key whose modulus is even, which no "
                    "RSA key's is.\n"},
      {"primes that are not the modulus's factors", {package, "-S=inconsistent-key.pem"},
       sign_error + "\"inconsistent-key.pem\" holds an RSA key whose parts do not agree, so "
                    "that what it signs does not verify under its public key.\n"},
      {"exponents of the primes that do not agree", {package, "-S=wrong-exponents-key.pem"},
       sign_error + "\"wrong-exponents-key.pem\" holds an RSA key whose parts do not agree, so that "
                    "what it signs does not verify under its public key.\n"},
      {"keys file first", {package, "-S=ec-key.pem", "-K=three-lines.txt"},
       keys_error + "\"three-lines.txt\" has more than two lines.\n"},
      {"before the TOC", {"-I", "-T=missing.toc", "-E=out/", "-D=missing.data", "-K=salt-only.txt"},
       keys_error + "\"salt-only.txt\" has no line 2, the 256 hex digits of the RSA modulus.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = Run(c.args);
    EXPECT_EQ(c.out, result.out) << "standard error: " << result.err;
    EXPECT_EQ(1, result.exit_code);
    EXPECT_FALSE(PathExists(dir_.Join("pack.toc")));
    EXPECT_FALSE(PathExists(dir_.Join("pack.data")));
    EXPECT_FALSE(PathExists(dir_.Join("out")));
  }
}

}  // namespace

}  // namespace morvale
