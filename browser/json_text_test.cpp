// JSON text: escapes, bytes that are not UTF-8 as visible text so that the
// result stays valid JSON, the commas of nested values, and names shown
// with whatever could pass for another name made visible.
#include "json_text.h"

#include <gtest/gtest.h>

namespace morvale::browser {

namespace {

TEST(JsonText, StringsAreEscapedAndStayValidUtf8) {
  const struct {
    std::string in;
    const char* out;
  } kCases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nend\r\t", "\"line\\nend\\r\\t\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"bad\xff\xc3", "\"bad\\\\xff\\\\xc3\""},
      {"\xed\xa0\x80", "\"\\\\xed\\\\xa0\\\\x80\""},  // a surrogate's encoding
      {"\xc0\xaf", "\"\\\\xc0\\\\xaf\""},              // an overlong '/'
  };
  for (const auto& c : kCases) {
    JsonWriter json;
    json.String(c.in);
    EXPECT_EQ(json.text(), c.out);
  }
}

TEST(JsonText, CommasBetweenNestedValues) {
  JsonWriter json;
  json.BeginObject();
  json.Key("a").Number(1);
  json.Key("b").BeginArray().Bool(true).Null().BeginObject().EndObject().Raw("[2]").EndArray();
  json.Key("c").String("x");
  json.EndObject();
  EXPECT_EQ(json.text(), "{\"a\":1,\"b\":[true,null,{},[2]],\"c\":\"x\"}");
}

TEST(JsonText, DisplayedNamesShowControlsAndLookalikes) {
  EXPECT_EQ(DisplayText("ui/menu.txt"), "ui/menu.txt");
  EXPECT_EQ(DisplayText("a\x1b[31m"), "a\\x1b[31m");
  EXPECT_EQ(DisplayText("x\x7f"), "x\\x7f");
  EXPECT_EQ(DisplayText("\xff\x9b"), "\\xff\\x9b");
  EXPECT_EQ(DisplayText("\xc2\x9b"), "\\u009b");                    // C1 control
  EXPECT_EQ(DisplayText("evil\xe2\x80\xaetxt.exe"), "evil\\u202etxt.exe");  // right-to-left override
  EXPECT_EQ(DisplayText("\xe2\x81\xa6" "a"), "\\u2066a");
  EXPECT_EQ(DisplayText("\xe2\x80\xa8"), "\\u2028");
  EXPECT_EQ(DisplayText("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");  // an emoji stays
}

}  // namespace

}  // namespace morvale::browser
