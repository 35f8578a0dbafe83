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

TEST(TextCodec, Latin1ReplacesWhatItCannotHold) {
  EXPECT_EQ(utf8ToLatin1("Grüße €"), "Gr\xFC\xDF" "e ?");
  EXPECT_EQ(latin1ToUtf8("\xFC"), "ü");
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
