// Windows names for resource names and the long-path form, on every platform:
// the name rule, UTF-8 and byte names, and the paths the Windows calls get.
#include "windows_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace morvale {

namespace {

// UTF-16 code units as a wide string, whatever the width of wchar_t.
std::wstring Units(std::initializer_list<uint32_t> units) {
  std::wstring text;
  for (uint32_t unit : units) text.push_back(static_cast<wchar_t>(unit));
  return text;
}

std::string Printable(const std::wstring& text) {
  std::string shown;
  for (wchar_t c : text) {
    const uint32_t code = static_cast<uint32_t>(c);
    if (code >= 0x20 && code < 0x7F) {
      shown.push_back(static_cast<char>(code));
    } else {
      char escaped[12];
      std::snprintf(escaped, sizeof escaped, "<%04x>", static_cast<unsigned>(code));
      shown += escaped;
    }
  }
  return shown;
}

bool EqualsNoCaseAscii(const std::wstring& text, const wchar_t* lower) {
  const std::wstring other(lower);
  if (text.size() != other.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = (text[i] >= L'A' && text[i] <= L'Z') ? text[i] - L'A' + L'a' : text[i];
    if (c != other[i]) return false;
  }
  return true;
}

struct RuleCase {
  std::wstring name;
  std::wstring on_disk;
};

TEST(WindowsNameRuleTest, Table) {
  const RuleCase cases[] = {
      // Control characters.
      {Units({'a', 0x01, 'b'}), L"a_b"},
      {Units({0x1F}), L"_"},
      {Units({'x', '/', 0x0A, '/', 'y', 0x09}), L"x/_/y_"},
      // Names that end in dots or spaces: the last such character goes.
      {L"a.", L"a_"},
      {L"a ", L"a_"},
      {L"...", L".._"},
      {L"a..", L"a._"},
      {L"a. ", L"a._"},
      {L"   ", L"  _"},
      {L"..../x", L"..._/x"},
      {L"dir./f", L"dir_/f"},
      {L"x\\y ", L"x\\y_"},
      // Reserved device names, alone, before an extension, in any case.
      {L"CON", L"_CON"},
      {L"prn", L"_prn"},
      {L"Aux.tar.gz", L"_Aux.tar.gz"},
      {L"nul.txt", L"_nul.txt"},
      {L"nul .txt", L"_nul .txt"},
      {L"COM1", L"_COM1"},
      {L"lpt9.log", L"_lpt9.log"},
      {Units({'C', 'O', 'M', 0xB9}), Units({'_', 'C', 'O', 'M', 0xB9})},
      {Units({'l', 'p', 't', 0xB3, '.', 'x'}), Units({'_', 'l', 'p', 't', 0xB3, '.', 'x'})},
      {L"conin$", L"_conin$"},
      {L"CONOUT$.txt", L"_CONOUT$.txt"},
      {L"nul/x", L"_nul/x"},
      {L"a/con/b.txt", L"a/_con/b.txt"},
      // Both rules: the trailing character first, then the device name.
      {L"nul.", L"nul_"},
      {L"con.txt ", L"_con.txt_"},
      // Separators of both kinds: every name by itself.
      {L"a./b./c.", L"a_/b_/c_"},
      {L"nul\\aux/con", L"_nul\\_aux/_con"},
      {L"../x.", L"../x_"},
      // Names that stay.
      {L"..", L".."},
      {L".", L"."},
      {L"a/..", L"a/.."},
      {L"./", L"./"},
      {L".hidden", L".hidden"},
      {L"a.b", L"a.b"},
      {L"CONSOLE", L"CONSOLE"},
      {L"com10", L"com10"},
      {L"COM0", L"COM0"},
      {L"lpt", L"lpt"},
      {L"nulx.txt", L"nulx.txt"},
      {L"con_", L"con_"},
      {L"x y", L"x y"},
      {L" x", L" x"},
      {Units({0x7F, 0xE9, 0x20AC}), Units({0x7F, 0xE9, 0x20AC})},
      {L"a//b", L"a//b"},
      {L"/lead", L"/lead"},
      {L"trail/", L"trail/"},
      {L"", L""},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(Printable(c.name));
    std::wstring name = c.name;
    ApplyWindowsNameRule(&name);
    EXPECT_EQ(Printable(c.on_disk), Printable(name));
  }
}

// Every path of up to five characters from an alphabet of the characters
// the rule looks at: afterwards no name but "." and ".." ends in a dot or a
// space, holds a control character or names the device NUL; the separators
// stand where they stood, and a second pass changes nothing.
TEST(WindowsNameRuleTest, EveryShortPathComesOutSafe) {
  const wchar_t alphabet[] = {L'.', L' ', L'/', L'\\', 0x01, L'n', L'u', L'L', L'x'};
  const size_t size = sizeof alphabet / sizeof alphabet[0];
  for (size_t length = 0; length <= 5; ++length) {
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) count *= size;
    for (size_t number = 0; number < count; ++number) {
      std::wstring path;
      for (size_t rest = number, i = 0; i < length; ++i, rest /= size) {
        path.push_back(alphabet[rest % size]);
      }
      std::wstring safe = path;
      ApplyWindowsNameRule(&safe);
      SCOPED_TRACE(Printable(path) + " -> " + Printable(safe));
      std::wstring again = safe;
      ApplyWindowsNameRule(&again);
      ASSERT_EQ(safe, again);
      std::wstring separators_before, separators_after;
      for (wchar_t c : path) {
        if (c == L'/' || c == L'\\') separators_before.push_back(c);
      }
      size_t start = 0;
      for (size_t i = 0; i <= safe.size(); ++i) {
        if (i < safe.size() && safe[i] != L'/' && safe[i] != L'\\') continue;
        if (i < safe.size()) separators_after.push_back(safe[i]);
        const std::wstring name = safe.substr(start, i - start);
        start = i + 1;
        if (name.empty() || name == L"." || name == L"..") continue;
        ASSERT_NE(L'.', name.back());
        ASSERT_NE(L' ', name.back());
        ASSERT_EQ(std::wstring::npos, name.find(wchar_t{0x01}));
        std::wstring base = name.substr(0, name.find(L'.'));
        while (!base.empty() && base.back() == L' ') base.pop_back();
        ASSERT_FALSE(EqualsNoCaseAscii(base, L"nul"));
      }
      ASSERT_EQ(separators_before, separators_after);
    }
  }
}

struct WidenCase {
  const char* bytes;
  std::wstring text;
};

TEST(WidenResourceNameTest, Utf8SpellsItsCharactersOtherBytesStayOneEach) {
  const WidenCase cases[] = {
      {"ui/a.dds", L"ui/a.dds"},
      {"\xC3\xA9.dds", Units({0xE9, '.', 'd', 'd', 's'})},
      {"\xE2\x82\xAC", Units({0x20AC})},
      {"\xEF\xBF\xBF", Units({0xFFFF})},
      {"\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00})},
      {"\xF4\x8F\xBF\xBF", Units({0xDBFF, 0xDFFF})},
      // Not UTF-8: every byte of the whole name one unit.
      {"caf\xE9", Units({'c', 'a', 'f', 0xE9})},
      {"\xC3\xA9\xFF", Units({0xC3, 0xA9, 0xFF})},
      {"\xC0\xAF", Units({0xC0, 0xAF})},              // overlong '/'
      {"\xE0\x80\xAF", Units({0xE0, 0x80, 0xAF})},    // overlong '/'
      {"\xED\xA0\x80", Units({0xED, 0xA0, 0x80})},    // a surrogate
      {"\xF4\x90\x80\x80", Units({0xF4, 0x90, 0x80, 0x80})},  // past U+10FFFF
      {"\xF5\x80\x80\x80", Units({0xF5, 0x80, 0x80, 0x80})},
      {"a\xC3", Units({'a', 0xC3})},                  // cut short
      {"\x80", Units({0x80})},
      // Name by name: a UTF-8 directory reads alike beside any file name.
      {"\xC3\xA9/caf\xE9", Units({0xE9, '/', 'c', 'a', 'f', 0xE9})},
      {"\xC3\xA9\\\xC3\xA9", Units({0xE9, '\\', 0xE9})},
      {"\xC3/\xA9", Units({0xC3, '/', 0xA9})},  // a sequence does not cross a separator
      {"", L""},
      {"/", L"/"},
  };
  for (const WidenCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Printable(c.text), Printable(WidenResourceName(c.bytes)));
  }
}

TEST(LongPathFormTest, FullPathsGetThePrefix) {
  const struct {
    const wchar_t* full;
    const wchar_t* long_form;
  } cases[] = {
      {L"C:\\x\\y", L"\\\\?\\C:\\x\\y"},
      {L"Z:\\", L"\\\\?\\Z:\\"},
      {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {L"\\\\.\\NUL", L"\\\\.\\NUL"},
      {L"\\??\\C:\\x", L"\\??\\C:\\x"},
      {L"relative\\x", L"relative\\x"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.full));
    EXPECT_EQ(c.long_form, LongPathForm(c.full));
  }
  EXPECT_EQ(7u, LongPathVolumeLength(L"\\\\?\\C:\\x"));
  EXPECT_EQ(6u, LongPathVolumeLength(L"\\\\?\\C:"));
  EXPECT_EQ(18u, LongPathVolumeLength(L"\\\\?\\UNC\\srv\\share\\x"));
  EXPECT_EQ(0u, LongPathVolumeLength(L"C:\\x"));
}

TEST(AppendToLongPathTest, NamesAreJoinedAsTheyStand) {
  const std::wstring root = L"\\\\?\\C:\\out\\pack\\";
  const struct {
    std::wstring directory;
    const wchar_t* name;
    std::wstring path;
  } cases[] = {
      {root, L"ui/icon.dds", root + L"ui\\icon.dds"},
      // Nothing Windows would trim or take for a device is touched.
      {root, L"a./nul.txt/x ", root + L"a.\\nul.txt\\x "},
      {root, L"a//b\\\\c", root + L"a\\b\\c"},
      {root, L"/lead", root + L"lead"},
      {root, L"a/", root + L"a\\"},
      {root, L"", root},
      {root, L"a/..", L"\\\\?\\C:\\out\\pack"},
      {root, L"..", L"\\\\?\\C:\\out"},
      {root, L".", L"\\\\?\\C:\\out\\pack"},
      {root, L"../../../../x", L"\\\\?\\C:\\x"},
      {L"\\\\?\\C:\\out", L"x", L"\\\\?\\C:\\out\\x"},
      {L"\\\\?\\UNC\\srv\\share\\d\\", L"../../x", L"\\\\?\\UNC\\srv\\share\\x"},
      // A directory whose full path could not be had: the name as it stands.
      {L"out/pack/", L"a/b", L"out/pack/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.directory) + " + " + Printable(c.name));
    EXPECT_EQ(Printable(c.path), Printable(AppendToLongPath(c.directory, c.name)));
  }
}

// What the Windows calls get for a resource below an extract root of more
// than 300 characters: the file's directory and the file itself, each in the
// long-path form of the root's full path, the names as the rule left them.
TEST(AppendToLongPathTest, LongExtractRootGivesLongPathForms) {
  std::wstring full_root = L"C:\\Users\\modder\\";
  for (int level = 0; level < 30; ++level) full_root += L"directory" + std::to_wstring(level) + L"\\";
  full_root += L"pack\\";
  ASSERT_GT(full_root.size(), 300u);
  const std::wstring system_root = LongPathForm(full_root);
  ASSERT_EQ(L"\\\\?\\" + full_root, system_root);

  std::wstring name = WidenResourceName("levels/nul/\xC3\xA9t\xC3\xA9.dds ");
  ApplyWindowsNameRule(&name);
  EXPECT_EQ(Printable(system_root + L"levels\\_nul\\"),
            Printable(AppendToLongPath(system_root, name.substr(0, name.rfind(L'/') + 1))));
  EXPECT_EQ(Printable(system_root + L"levels\\_nul\\" + Units({0xE9, 't', 0xE9}) + L".dds_"),
            Printable(AppendToLongPath(system_root, name)));
}

}  // namespace

}  // namespace morvale
