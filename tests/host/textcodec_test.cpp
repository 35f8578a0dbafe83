#include "platform/textcodec.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(TextCodec, Windows1252RoundTrip) {
  const std::string utf8 = "Äöüß € „zitiert“ – Ende";
  const std::string bytes = utf8ToCp1252(utf8);
  EXPECT_EQ(bytes, "\xC4\xF6\xFC\xDF \x80 \x84zitiert\x93 \x96 Ende");
  EXPECT_EQ(cp1252ToUtf8(bytes), utf8);
}

TEST(TextCodec, EncodingsOfCharactersBeyondTheCodePage) {
  const struct {
    std::string utf8, cp1252, html, latin1Folded;
  } cases[] = {
      {"Straße Äöü ½", "Stra\xDF" "e \xC4\xF6\xFC \xBD", "Stra\xDF" "e \xC4\xF6\xFC \xBD",
       "Stra\xDF" "e \xC4\xF6\xFC \xBD"},
      {"5 €", "5 \x80", "5 \x80", "5 EUR"},
      {"„a“ ”b” ‚c‘ ’", "\x84" "a\x93 \x94" "b\x94 \x82" "c\x91 \x92", "\x84" "a\x93 \x94" "b\x94 \x82" "c\x91 \x92",
       "\"a\" \"b\" 'c' '"},
      {"– — … ™ •", "\x96 \x97 \x85 \x99 \x95", "\x96 \x97 \x85 \x99 \x95", "- - ... (TM) \xB7"},
      {"Œœ Šš Žž Ÿ ƒ", "\x8C\x9C \x8A\x9A \x8E\x9E \x9F \x83", "\x8C\x9C \x8A\x9A \x8E\x9E \x9F \x83",
       "OEoe Ss Zz Y f"},
      {"‹› ˆ ˜ † ‡ ‰", "\x8B\x9B \x88 \x98 \x86 \x87 \x89", "\x8B\x9B \x88 \x98 \x86 \x87 \x89",
       "<> ^ ~ + ++ o/oo"},
      {"🚒 Ω", "? ?", "&#128658; &#937;", "? ?"},
      {"a\xFF" "b", "a?b", "a?b", "a?b"}, // invalid UTF-8
      {"\u0081", "\x81", "\x81", "\x81"},   // undefined in Windows-1252: the C1 control
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(utf8ToCp1252Html(c.utf8), c.html) << c.utf8;
    EXPECT_EQ(utf8ToLatin1Folded(c.utf8), c.latin1Folded) << c.utf8;
  }
  EXPECT_TRUE(inCp1252(U'€'));
  EXPECT_TRUE(inCp1252(U'ÿ'));
  EXPECT_FALSE(inCp1252(0x80)); // the C1 control whose byte is "€"
  EXPECT_FALSE(inCp1252(U'Ω'));
  EXPECT_EQ(latin1ToUtf8("\xFC\x80"), "ü\u0080");
}

TEST(TextCodec, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(sanitizeUtf8("a\xFC" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(sanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));                       // surrogate
  EXPECT_TRUE(isValidUtf8("Straße 🚒"));
}

TEST(TextCodec, TextFilesFollowTheirByteOrderMark) {
  EXPECT_EQ(decodeTextFile("M\xFCller"), "Müller");
  EXPECT_EQ(decodeTextFile("\xEF\xBB\xBFM\xC3\xBCller"), "Müller");
  EXPECT_EQ(decodeTextFile(std::string("\xFF\xFEM\0\xFC\0", 6)), "Mü");
  EXPECT_EQ(decodeTextFile(std::string("\xFE\xFF\0M\0\xFC", 6)), "Mü");
}

} // namespace
