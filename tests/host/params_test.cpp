#include "host/mdlhtmlfunktionen.h"

#include <gtest/gtest.h>

namespace {

struct ParamCase {
  const char* text;
  const char* name;
  const char* expected;
};

class GetParamCases : public testing::TestWithParam<ParamCase> {};

TEST_P(GetParamCases, FindsTheFirstMatchAndGuardsSqlWords) {
  const ParamCase& c = GetParam();
  EXPECT_EQ(getparam(c.name, c.text), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetParamCases,
    testing::Values(
        // The first match may be the tail of a longer name.
        ParamCase{"einsatzid=5\r\nid=7\r\n", "id", "5"},
        ParamCase{"Name=Meier\r\n", "NAME", "Meier"},
        ParamCase{"x=  blank ends  \r\n", "x", "  blank ends  "},
        ParamCase{"x=\r\n", "x", ""},
        ParamCase{"a=1\r\nlast=9", "last", ""}, // no CR LF after the last line
        ParamCase{"q=Select a\r\n", "q", ""},
        ParamCase{"q=bitte UPDATE machen\r\n", "q", ""},
        ParamCase{"q=x delete y\r\n", "q", ""},
        ParamCase{"q=INSERT into\r\n", "q", ""},
        ParamCase{"q=selection\r\n", "q", "selection"},
        ParamCase{"q=deleted\r\n", "q", "deleted"},
        // A match inside a value counts too.
        ParamCase{"text=foo=bar\r\nfoo=baz\r\n", "foo", "bar"},
        ParamCase{"", "x", ""}));

TEST(GetParamDefault, FallsBackOnEmptyValues) {
  EXPECT_EQ(getparamdefault("x", "x=\r\n", "vorgabe"), "vorgabe");
  EXPECT_EQ(getparamdefault("y", "x=1\r\n", "vorgabe"), "vorgabe");
  EXPECT_EQ(getparamdefault("x", "x=1\r\n", "vorgabe"), "1");
}

TEST(GetUtfParam, DecodesUtf8ReadAsSingleBytes) {
  // "Ã¼" is how Windows-1252 shows the UTF-8 bytes of "ü".
  EXPECT_EQ(getutfparam("n", "n=M\xC3\x83\xC2\xBCller\r\n"), "M\xC3\xBCller");
  EXPECT_EQ(getutfparam("n", "n=plain\r\n"), "plain");
  // A lone "ü" is one byte 0xFC in Windows-1252: no valid UTF-8.
  EXPECT_EQ(getutfparam("n", "n=\xC3\xBC\r\n"), "\xEF\xBF\xBD");
}

TEST(DivuduzUrlDecode, RestoresLineBreaksInAnyCase) {
  EXPECT_EQ(divuduzurldecode("eins~~ZEILENUMBRUCHzwei"), "eins\nzwei");
  EXPECT_EQ(divuduzurldecode("a~~zeilenumbruch~~Zeilenumbruchb"), "a\n\nb");
  EXPECT_EQ(divuduzurldecode("nichts"), "nichts");
}

} // namespace
