// Pure text handling: the password hash and the splitting of scripts.
#include "admin/mdldbcreate.h"
#include "admin/sqlscript.h"
#include "session/mdlpasswort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(GetHashString, HashesSaltedNameAndPasswordAsLowerHex) {
  struct Case { const char* user; const char* password; const char* md5; };
  const Case cases[] = {
      {"admin", "geheim", "0d069d76ebf94e651da0b8b52a0325c3"},  // MD5 of "w7#admin:geheim~^6"
      {"ADMIN", "geheim", "0d069d76ebf94e651da0b8b52a0325c3"},  // only the user name is lowered
      {"admin", "", "bd137a4a7b2fe7f7a2442030be2b8b7c"},        // empty password
      {"Müller", "bär", "a940cde0b2d7144d64e061eabee964a3"},    // "w7#m?ller:b?r~^6"
  };
  for (const Case& c : cases) EXPECT_EQ(getHashString(c.user, c.password), c.md5) << c.user << "/" << c.password;
  EXPECT_NE(getHashString("admin", "Geheim"), getHashString("admin", "geheim"));
}

// Each of CRLF, LF and a lone CR ends a line. A break at the very end adds no empty line, and an
// empty text gives no lines. Blank lines inside the text stay as empty strings, and surrounding
// blanks are kept. A single byte outside ASCII is read as Latin-1.
TEST(ScriptLines, SplitsAtEveryLineBreakAndDecodesLatin1) {
  struct Case { std::string text; std::vector<std::string> lines; };
  const Case cases[] = {
      {"a;\r\nb;\r\n", {"a;", "b;"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\n/**/\r\n", {"a", "", "/**/"}},
      {"\r\n", {""}},
      {"", {}},
      {"x  \r\n  y", {"x  ", "  y"}},  // lines are not trimmed
      {"'St\xfc" "ck'\r\n", {"'Stück'"}},
  };
  // The text is streamed after a failure because the case table is walked in one loop and would
  // otherwise not say which row failed.
  for (const Case& c : cases) EXPECT_EQ(scriptlines(c.text), c.lines) << c.text;
}

TEST(ScriptLines, TellsLinesWithoutAStatement) {
  struct Case { const char* line; bool empty; };
  const Case cases[] = {
      {"", true},
      {" \t ", true},
      {"/*Versionsdaten schreiben*/", true},
      {"  /*/OLDVERSION=4.3.8/*/ ", true},
      {"/* a */ /* b */", true},
      {"/**/", true},
      {"/* a */ SELECT 1 FROM RDB$DATABASE /* b */", false},
      {"UPDATE OPTIONEN SET WERT='1'; /* done */", false},
      {"/* unclosed", false},
      {"/*/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isblankorcomment(c.line), c.empty) << '"' << c.line << '"';
}

// Only a database name without a server part is taken as a file, and its backslashes become
// forward slashes. A host prefix, a host with port, an inet URL, a bare alias and the empty name
// all give an empty string.
TEST(EmbeddedDatabaseFile, TellsFilesFromServersAndAliases) {
  struct Case { const char* database; const char* file; };
  const Case cases[] = {
      {"/srv/vazi/VAZI.fdb", "/srv/vazi/VAZI.fdb"},
      {"daten/VAZI.fdb", "daten/VAZI.fdb"},
      {"C:\\VAZI\\VAZI.fdb", "C:/VAZI/VAZI.fdb"},
      {"server:/srv/vazi/VAZI.fdb", ""},
      {"server/3051:C:\\VAZI\\VAZI.fdb", ""},
      {"inet://server/vazi", ""},
      {"vazi", ""},  // an alias of the server's databases.conf
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(embeddeddatabasefile(c.database), c.file) << c.database;
}
