#include "host/mdlUniversal_Dateisystem.h"
#include "host/mdlUniversal_Datenverarbeitung.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

using Fields = std::vector<std::string>;

TEST(ReplaceNonPrintableChars, NamesEveryControlCharacter) {
  EXPECT_EQ(ReplaceNonPrintableChars("a\r\nb\tc"), "a<CR><LF>b<HT>c");
  EXPECT_EQ(ReplaceNonPrintableChars(std::string(1, '\0') + "\x1F\x1B"), "<NUL><US><ESC>");
  EXPECT_EQ(ReplaceNonPrintableChars("Grüße"), "Grüße");
}

TEST(ReplaceNonPrintableChars, ReplacesTablesInIndexOrder) {
  // The second pass sees what the first one wrote.
  EXPECT_EQ(ReplaceNonPrintableChars("ab", {'a', 'b'}, {"b", "c"}), "cc");
  EXPECT_THROW(ReplaceNonPrintableChars("x", {'a'}, {}), std::invalid_argument);
  try {
    ReplaceNonPrintableChars("x", {'a'}, {});
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Zeichenersetzung: Datenlängenfehler");
  }
}

struct SplitCase {
  const char* text;
  char delimiter;
  Fields expected;
};

class UnDelimited : public testing::TestWithParam<SplitCase> {};

TEST_P(UnDelimited, Splits) {
  EXPECT_EQ(GetUnDelimitedText(GetParam().text, GetParam().delimiter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnDelimited,
    testing::Values(
        SplitCase{"eins;\"zw;ei\";drei vier", ';', {"eins", "zw;ei", "drei vier"}},
        SplitCase{"a;\"b \"\"c\"\"\";d", ';', {"a", "b \"c\"", "d"}},
        SplitCase{"a;;b", ';', {"a", "", "b"}},
        SplitCase{"a;", ';', {"a", ""}},
        SplitCase{"a\tb\r\nc", ';', {"a", "b", "c"}},
        SplitCase{"x\\_y", ';', {"x y"}},
        SplitCase{"", ';', {}}));

TEST(StrCmpI, ComparesAsciiWithoutCase) {
  EXPECT_TRUE(strcmpi("Einsatz", "EINSATZ"));
  EXPECT_FALSE(strcmpi("Einsatz", "Einsätze"));
}

TEST(TryCreateDirectory, CreatesMissingParents) {
  const auto base = std::filesystem::temp_directory_path() / ("zira-dir-" + std::to_string(::getpid()));
  const auto deep = base / "a" / "b";
  EXPECT_TRUE(TryCreateDirectory(deep.string()));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(TryCreateDirectory(deep.string())); // exists already
  std::filesystem::remove_all(base);
}

} // namespace
