#include "host/mdlhtmlfunktionen.h"
#include "platform/httptypes.h"

#include <gtest/gtest.h>

namespace {

struct ParamCase {
  const char* text;
  const char* name;
  const char* expected;
};

class GetParamCases : public testing::TestWithParam<ParamCase> {};

TEST_P(GetParamCases, PrefersALineOfItsOwnThenTheFirstMatch) {
  const ParamCase& c = GetParam();
  EXPECT_EQ(getparam(c.name, c.text), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetParamCases,
    testing::Values(
        // One field no longer fills another: a line of the name's own wins.
        ParamCase{"von=Florian an=Leitstelle\r\nan=Wache 2\r\n", "an", "Wache 2"},
        ParamCase{"einsatzid=5\r\nid=7\r\n", "id", "7"},
        ParamCase{"text=foo=bar\r\nfoo=baz\r\n", "foo", "baz"},
        // Without such a line the first match anywhere counts, as older
        // clients expect: the tail of a longer name or a place in a value.
        ParamCase{"einsatzid=5\r\n", "id", "5"},
        ParamCase{"text=foo=bar\r\n", "foo", "bar"},
        ParamCase{"Name=Meier\r\n", "NAME", "Meier"},
        ParamCase{"x=  blank ends  \r\n", "x", "  blank ends  "},
        ParamCase{"x=\r\n", "x", ""},
        ParamCase{"a=1\r\nlast=9", "last", ""}, // no CR LF after the last line
        // Words of SQL are text like any other.
        ParamCase{"q=Bitte Update des Lagebilds machen\r\n", "q", "Bitte Update des Lagebilds machen"},
        ParamCase{"q=select * from x\r\n", "q", "select * from x"},
        ParamCase{"", "x", ""}));

TEST(ParamText, ALineBreakInAValueCannotForgeALine) {
  platform::RequestInfo request;
  request.params = {"von=Florian\r\nan=Leitstelle", "an=Wache 2", "text=zwei\r\nZeilen"};
  const std::string text = request.paramText();
  EXPECT_EQ(getparam("an", text), "Wache 2");
  EXPECT_EQ(getparam("text", text), "zwei\nZeilen");
  EXPECT_EQ(getparam("von", text), "Florian\nan=Leitstelle");
}

TEST(SetParam, TheServersValueReplacesTheClientsInAnyCase) {
  platform::RequestInfo request;
  request.params = {"records=1000000", "RECORDS=5", "seite=2", "xrecords=7"};
  request.setparam("records", "25");
  EXPECT_EQ(request.params, (std::vector<std::string>{"records=25", "seite=2", "xrecords=7"}));
  EXPECT_EQ(getparam("records", request.paramText()), "25");
}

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
  // The bytes of U+E03C, a marker of the page builder, come back as a reference.
  EXPECT_EQ(getutfparam("n", "n=\xC3\xAE\xE2\x82\xAC\xC2\xBCsvg\r\n"), "&#57404;svg");
}

TEST(DivuduzUrlDecode, RestoresLineBreaksInAnyCase) {
  EXPECT_EQ(divuduzurldecode("eins~~ZEILENUMBRUCHzwei"), "eins\nzwei");
  EXPECT_EQ(divuduzurldecode("a~~zeilenumbruch~~Zeilenumbruchb"), "a\n\nb");
  EXPECT_EQ(divuduzurldecode("nichts"), "nichts");
}

} // namespace
