// The command line as users meet it: argument vectors in, standard output
// byte for byte and the exit code out.
#include <gtest/gtest.h>

#include "tests/run_program.h"
#include "tests/test_support.h"

namespace morvale {

namespace {

const char kUsage[] =
    "Usage: Morvale-TOC-DATA-Tool.exe [OPTION]...\n"
    " -V,    --version               Prints out the version of this tool and exits.\n"
    " -T=<>, --toc=<filepath>        The filepath of the .TOC resource package.\n"
    " -D=<>, --data=<filepath>       The filepath of the .DATA resource package.\n"
    " -I,    --integrity             Validate the integrity of the resource package.\n"
    " -E=<>, --extract=<path>        The path to extract the resource package to.\n"
    " -P=<>, --package=<filepath>    The filepath to place the resource package at.\n"
    " -IES,  --ignore-encryption-signature   Ignore when validating integrity.\n"
    " -J=<>, --jobs=<count>          The number of threads to work on (default: one per processor).\n"
    " -L,    --list                  Lists the resources of the resource package.\n"
    " -O=<>, --only=<pattern>        Extracts or lists only the resources whose path matches.\n"
    " -K=<>, --keys=<filepath>       The salt and public key file for validating and packaging.\n"
    " -S=<>, --sign=<filepath>       The RSA private key file (PEM) to sign the package with.\n"
    "        --digest                Lists each resource's SHA-256 first (with --list and --data).\n"
    "        --diff=<filepath>       The .TOC of a second package to compare the first with.\n"
    "        --diff-data=<filepath>  The .DATA of the second package.\n"
    "        --json                  Writes JSON Lines to standard output, one object a line.\n"
    " -U=<>, --update=<filepath>     The listing file whose resources replace or join those of the package.\n"
    " -R=<>, --remove=<pattern>      Removes the resources whose path matches from the package.\n";
const char kVersion[] = "Morvale-TOC-DATA-Tool.exe version: 1.0.1.1.\n";
const char kNoAction[] = "Error: No action was specified.\n";
const char kNoToc[] = "Error: --toc flag was not specified.\n";
const char kNoData[] = "Error: --data flag was not specified.\n";
const char kOnlyAlone[] = "Error: --only flag was specified without --extract or --list.\n";
const char kListPackage[] = "Error: --list and --package flags were both specified.\n";
const char kSignAlone[] = "Error: --sign flag was specified without --package.\n";
const char kSlash[] = "Error: --extract path must end in a slash ('/' or '\\').\n";
const char kExtractPackage[] = "Error: --extract and --package flags were both specified.\n";
// The last line of a failure that shows no usage text.
const char kSeeHelp[] = "Try --help for the options.\n";

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
};

// Messages of a failure that shows no usage text, then the line that points
// to --help.
std::string WithHint(const std::string& messages) { return messages + kSeeHelp; }

std::vector<CommandCase> Cases() {
  const std::string usage = kUsage;
  const std::string no_action = WithHint(kNoAction);
  const std::string no_toc = WithHint(kNoToc);
  const std::string only_alone = WithHint(kOnlyAlone);
  const std::string sign_alone = WithHint(kSignAlone);
  return {
      {"no arguments", {}, std::string(kNoAction) + usage, 1},
      {"version", {"-V"}, kVersion, 0},
      {"version stops the parse", {"-V", "-X"}, kVersion, 0},
      {"unknown before version", {"-X", "-V"}, "Unknown flag: \"-X\".\n" + usage, 1},
      {"help", {"-H"}, usage, 0},
      {"help /?", {"/?"}, usage, 0},
      {"help -?", {"-?"}, usage, 0},
      {"help --?", {"--?"}, usage, 0},
      {"help /help", {"/help"}, usage, 0},
      {"help lower case", {"-h"}, usage, 0},
      {"help stops the parse", {"-H", "-X"}, usage, 0},
      {"toc then help", {"-T=a.toc", "-H"}, usage, 0},
      {"extract then help", {"-E=out/", "-H"}, std::string(kNoToc) + kNoData + usage, 1},
      {"empty argument is version", {""}, kVersion, 0},
      {"=x is version", {"=x"}, kVersion, 0},
      {"- is version", {"-"}, kVersion, 0},
      {"-- is version", {"--"}, kVersion, 0},
      {"/ is help", {"/"}, usage, 0},
      {"-Vx unknown", {"-Vx"}, "Unknown flag: \"-Vx\".\n" + usage, 1},
      {"-Tfile unknown", {"-Tfile"}, "Unknown flag: \"-Tfile\".\n" + usage, 1},
      {"longer than the form", {"--integrity-check"},
       "Unknown flag: \"--integrity-check\".\n" + usage, 1},
      {"unknown shows its value", {"-X=5"}, "Unknown flag: \"-X=5\".\n" + usage, 1},
      {"missing parameter", {"-T"}, "-T requires an additional parameter.\n" + usage, 1},
      {"missing parameter drops the path", {"-E=out", "-E"},
       "-E requires an additional parameter.\n" + usage, 1},
      {"empty extract path", {"-E=", "-T=a.toc", "-D=a.data"}, WithHint(kSlash), 1},
      {"extract path without slash", {"-E=out", "-T=a.toc", "-D=a.data"}, WithHint(kSlash), 1},
      {"extract and package",
       {"-E=out", "-P=x.toc.data.csv", "-T=a.toc", "-D=a.data"},
       WithHint(std::string(kSlash) + kExtractPackage), 1},
      {"integrity extract and package",
       {"-I", "-E=out/", "-P=x.toc.data.csv", "-T=a.toc", "-D=a.data"},
       WithHint(kExtractPackage), 1},
      {"integrity and package", {"-I", "-P=x.toc.data.csv"},
       WithHint(std::string("Error: --integrity and --package flags were both specified.\n") +
                kNoToc),
       1},
      {"integrity without toc", {"-i"}, no_toc, 1},
      {"ignore signature alone", {"-IES"}, no_action, 1},
      {"toc alone", {"-T=a.toc"}, no_action, 1},
      {"data alone", {"-D=a.data"}, no_action, 1},
      {"version after a failed validation", {"-E=out/", "-V"},
       WithHint(std::string(kVersion) + kNoToc + kNoData), 1},
      {"jobs without a value", {"-J"}, "-J requires an additional parameter.\n" + usage, 1},
      {"jobs of zero", {"--jobs=0", "-I", "-T=a.toc"},
       "--jobs=0 requires a whole number of jobs from 1 up.\n" + usage, 1},
      {"jobs not a number", {"-j=two"}, "-j=two requires a whole number of jobs from 1 up.\n" + usage,
       1},
      {"jobs alone is no action", {"-J=4"}, no_action, 1},
      {"jobs before version", {"--jo=2", "-V"}, kVersion, 0},
      {"list without toc", {"-L"}, no_toc, 1},
      {"list leading piece without toc", {"--li"}, no_toc, 1},
      {"list is longer than its form", {"--listing"}, "Unknown flag: \"--listing\".\n" + usage, 1},
      {"list and package", {"-L", "-P=x.toc.data.csv"}, WithHint(std::string(kListPackage) + kNoToc),
       1},
      {"list, integrity and package", {"-l", "-I", "-T=a.toc", "-P=x.toc.data.csv"},
       WithHint(kListPackage), 1},
      {"extract, list and package", {"-L", "-E=out/", "-T=a.toc", "-D=a.data", "-P=x"},
       WithHint(kExtractPackage), 1},
      {"only without a value", {"-O"}, "-O requires an additional parameter.\n" + usage, 1},
      {"only without a value, long form", {"-L", "-T=a.toc", "--only"},
       "--only requires an additional parameter.\n" + usage, 1},
      {"only alone", {"-O=*.dds"}, only_alone, 1},
      {"only with integrity alone", {"-I", "-T=a.toc", "--on=x"}, only_alone, 1},
      {"only with package", {"-O=x", "-P=x.toc.data.csv"}, only_alone, 1},
      {"only, list and help", {"-O=x", "-H"}, std::string(kOnlyAlone) + usage, 1},
      {"list before version", {"-L", "-V"}, WithHint(std::string(kVersion) + kNoToc), 1},
      {"keys without a value", {"-K"}, "-K requires an additional parameter.\n" + usage, 1},
      {"keys alone is no action", {"--keys=k.txt"}, no_action, 1},
      {"sign without a value", {"-P=x.toc.data.csv", "--sign"},
       "--sign requires an additional parameter.\n" + usage, 1},
      {"sign alone", {"-S=k.pem"}, sign_alone, 1},
      {"sign with integrity", {"-I", "-T=a.toc", "-S=k.pem", "-K=k.txt"}, sign_alone, 1},
      {"sign with extraction", {"-E=out/", "-T=a.toc", "-D=a.data", "-s=k.pem"}, sign_alone, 1},
      {"digest alone", {"--digest"},
       WithHint("Error: --digest flag was specified without --list.\n"), 1},
      {"digest without data", {"-L", "--di", "-T=a.toc"},
       WithHint("Error: --digest flag was specified without --data.\n"), 1},
      // A diff's failures end with 2, as diff's and cmp's do.
      {"diff without a value", {"--diff"}, "--diff requires an additional parameter.\n" + usage,
       2},
      {"diff without its DATA", {"--diff=b.toc", "-T=a.toc", "-D=a.data"},
       WithHint("Error: --diff-data flag was not specified.\n"), 2},
      {"diff's DATA alone", {"--diff-d=b.data"},
       WithHint(std::string(kNoToc) + kNoData + "Error: --diff flag was not specified.\n"), 2},
      {"diff and list", {"-L", "--diff=b.toc", "--diff-data=b.data", "-T=a.toc", "-D=a.data"},
       WithHint("Error: --diff and --list flags were both specified.\n"), 2},
      {"diff and help", {"--dif=b.toc", "-H"},
       std::string(kNoToc) + kNoData + "Error: --diff-data flag was not specified.\n" + usage, 2},
      {"diff before version", {"--diff=b.toc", "--diff-data=b.data", "-V"},
       WithHint(std::string(kVersion) + kNoToc + kNoData), 2},
      {"unknown before diff", {"-X", "--diff=b.toc"}, "Unknown flag: \"-X\".\n" + usage, 2},
      {"update without a value", {"-U"}, "-U requires an additional parameter.\n" + usage, 1},
      {"remove without a value", {"-T=a.toc", "--remove"},
       "--remove requires an additional parameter.\n" + usage, 1},
      {"update is longer than its form", {"--updated=x"}, "Unknown flag: \"--updated=x\".\n" + usage,
       1},
      {"update without toc and data", {"-U=m.toc.data.csv"},
       WithHint(std::string(kNoToc) + kNoData), 1},
      {"remove without data", {"--rem=*.dds", "-T=a.toc"}, WithHint(kNoData), 1},
      {"update and extract", {"-U=m.toc.data.csv", "-E=out/", "-T=a.toc", "-D=a.data"},
       WithHint("Error: --update and --extract flags were both specified.\n"), 1},
      {"remove and package", {"-R=x", "-P=x.toc.data.csv", "-T=a.toc", "-D=a.data"},
       WithHint("Error: --remove and --package flags were both specified.\n"), 1},
      {"update, remove and list", {"-L", "-R=x", "-u=m.toc.data.csv", "-T=a.toc", "-D=a.data"},
       WithHint("Error: --update and --list flags were both specified.\n"), 1},
      {"remove with only", {"-R=x", "-O=y", "-T=a.toc", "-D=a.data"}, only_alone, 1},
      {"diff and update",
       {"-U=m.toc.data.csv", "--diff=b.toc", "--diff-data=b.data", "-T=a.toc", "-D=a.data"},
       WithHint("Error: --diff and --update flags were both specified.\n"), 2},
  };
}

// Every message ends its line: on Windows with CR LF, as a console program's
// text output does, so that no two stand on one line and the prompt that
// follows starts a line of its own.
TEST(CommandLineEndToEnd, OutputAndExitCode) {
  ScopedTempDir dir;
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunProgram(c.args, dir.path());
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.exit_code, result.exit_code);
    EXPECT_EQ("", result.err);
    std::string ends = c.out;
    if (TestingWindows()) {
      for (size_t at = 0; (at = ends.find('\n', at)) != std::string::npos; at += 2) {
        ends.insert(at, "\r");
      }
    }
    EXPECT_EQ(ends, result.raw_out);
  }
  EXPECT_TRUE(ListTree(dir.path()).empty()) << "the command line alone writes nothing";
}

}  // namespace

}  // namespace morvale
