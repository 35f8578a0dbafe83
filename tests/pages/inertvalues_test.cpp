// Values from the session, the request and the database are text wherever
// they land: no tag of the template language forms in them, they are
// HTML-escaped in the page and data inside a statement.
#include "pagefixture.h"

#include "pages/mdlpageproducer.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class InertValueTest : public PageTest {
protected:
  // The incidents a test adds (numbers from 40 on) go again.
  void TearDown() override { PageEnvironment::db().exec("DELETE FROM EINSAETZE WHERE EINSATZNUMMER >= 40"); }
  std::string registered() const { return readtextfile(folder() + "files.dat").value_or(""); }
};

TEST_F(InertValueTest, StoredValuesShowAsTheirText) {
  struct Case {
    const char* stored; // as an SQL literal
    const char* shown;
  };
  const Case cases[] = {
      // A keyword text that blanked the incident list for every user.
      {"'Kleinbrand {----HIDE##}'", "Kleinbrand &#123;----HIDE##&#125;"},
      {"'<script>alert(1)</script>'", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"'<img src=x onerror=\"alert(1)\">'", "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"},
      {"'{file\"/etc/passwd\"} {laufkarte\"/etc/\"}'",
       "&#123;file&quot;/etc/passwd&quot;&#125; &#123;laufkarte&quot;/etc/&quot;&#125;"},
      {"'{if}\"a\"==\"a\"{then}ja{endif} {tableau}1{/tableau} {nobr}x{/nobr} {$q} {commandlist}'",
       "&#123;if&#125;&quot;a&quot;==&quot;a&quot;&#123;then&#125;ja&#123;endif&#125; &#123;tableau&#125;1&#123;/"
       "tableau&#125; &#123;nobr&#125;x&#123;/nobr&#125; &#123;$q&#125; &#123;commandlist&#125;"},
      // another column's tag, and the status colour's
      {"'%ORT% %STATUSFARBE%'", "&#37;ORT&#37; &#37;STATUSFARBE&#37;"},
      {"'O''Brien & \"Söhne\" ß'", "O&#39;Brien &amp; &quot;Söhne&quot; ß"},
      // line breaks: a stored CR and markup a client sent for one
      {"'eins' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'zwei<br>drei<BR/>vier'",
       "eins<br>\nzwei<br>drei<br>vier"},
      {"'Einsatz #17 <!-- Titel: x -->'", "Einsatz #17 &lt;!-- Titel: x --&gt;"},
      // A browser's reference for a character beyond Windows-1252 shows that
      // character; references to any other character show as typed.
      {"'Florian &#128658; &#937;&#937'", "Florian &#128658; &#937;&amp;#937"},
      {"'&#60;b&#62; &#8364; &#x1F692; &#55357; &#99999999;'",
       "&amp;#60;b&amp;#62; &amp;#8364; &amp;#x1F692; &amp;#55357; &amp;#99999999;"},
  };
  const std::string path = writetemplate(
      "gespeichert.htm", "<!-- Titel: Liste -->{sql}SELECT MELDUNG, ORT FROM EINSAETZE WHERE EINSATZNUMMER = "
                         "{$nr}|[%MELDUNG%]{/sql}{if}\"1\"==\"1\"{then}Ende{endif}");
  int number = 40;
  for (const Case& c : cases) {
    PageEnvironment::db().exec("INSERT INTO EINSAETZE (EINSATZNUMMER, ORT, MELDUNG) VALUES (" +
                               std::to_string(number) + ", 'Ort', " + c.stored + ")");
    const auto req = request({{"nr", std::to_string(number++)}});
    EXPECT_EQ(makenewpage(path, "", session(), &req),
              "<!-- Titel: Liste -->\r[" + std::string(c.shown) + "]Ende\r\n")
        << c.stored;
  }
  EXPECT_EQ(registered().find("passwd"), std::string::npos);
  EXPECT_TRUE(newlog().empty());
}

TEST_F(InertValueTest, SessionValuesShowAsTextAndStayDataInStatements) {
  // A function name chosen at login reaches every page through the session.
  const char* attacks[] = {
      "{file\"/etc/passwd\"}",
      "{sql}SELECT\tMELDENDER AS A,MELDUNG AS B FROM EINSAETZE|%A%:%B%{/sql}",
      "{HIDE}",
      "<script>alert(1)</script>",
      "x' OR '1'='1",
      "a|{/sql}",
  };
  const std::string path = writetemplate(
      "kopf.htm", "<b>{FUNKTION}</b>|{sql}SELECT COUNT(*) FROM EINSAETZE WHERE MELDENDER = '{FUNKTION}'{/sql}|"
                  "{sql}SELECT COUNT(*) FROM EINSAETZE WHERE EINSATZNUMMER = {FUNKTION}{/sql}");
  for (const char* attack : attacks) {
    const auto user = session("gast");
    user->Funktion = attack;
    const std::string page = makenewpage(path, "", user, nullptr);
    const bool closesblock = contains(attack, "sql}");
    EXPECT_EQ(page, "<b>" + htmlescape(attack) + "</b>|" + (closesblock ? "" : "0 ") + "|\r\n") << attack;
  }
  EXPECT_EQ(registered().find("passwd"), std::string::npos);
  // The number slot refused each value, the literal the two holding a block
  // tag; one log line each.
  EXPECT_EQ(count(newlog(), "Fehler bei SQL Verarbeitung."), static_cast<int>(std::size(attacks)) + 2);

  // A function that is a number is a number.
  const auto numbered = session("gast");
  numbered->Funktion = "17";
  EXPECT_EQ(makenewpage(path, "", numbered, nullptr), "<b>17</b>|0 |1 \r\n");
  // A "|" in a literal is part of the statement, not the start of a row.
  const auto piped = session("gast");
  piped->Funktion = "a|b";
  EXPECT_EQ(makenewpage(path, "", piped, nullptr), "<b>a|b</b>|0 |\r\n");
}

TEST_F(InertValueTest, RowValuesInNestedStatementsStayData) {
  // A stored value that meets a nested statement is data of that statement:
  // the quote of O'Brien neither breaks nor widens it.
  const std::string path = writetemplate(
      "zweiter.htm",
      "{sql}SELECT MELDENDER, EINSATZNUMMER AS NR FROM EINSAETZE WHERE EINSATZNUMMER IN (17, 18) ORDER BY 2|"
      "%NR%:{innersql}SELECT COUNT(*) AS N FROM EINSAETZE WHERE MELDENDER = '%MELDENDER%'|%N%{/innersql};{/sql}");
  EXPECT_EQ(makenewpage(path, "", nullptr, nullptr), "\r17:\r1;\r18:\r1;\r\n");

  PageEnvironment::db().exec("INSERT INTO EINSAETZE (EINSATZNUMMER, MELDENDER) VALUES (60, '1 OR 1=1')");
  const std::string unquoted = writetemplate(
      "ohnequote.htm", "{sql}SELECT MELDENDER FROM EINSAETZE WHERE EINSATZNUMMER = 60|"
                       "{innersql}SELECT COUNT(*) AS N FROM EINSAETZE WHERE EINSATZNUMMER = %MELDENDER%|%N%"
                       "{/innersql}{/sql}");
  EXPECT_EQ(makenewpage(unquoted, "", nullptr, nullptr), "\r\r\n");
  EXPECT_EQ(count(newlog(), "Fehler bei SQL Verarbeitung."), 1);
}

TEST_F(InertValueTest, RawValuesPassEveryPassUntouchedAndComeBackExact) {
  PageEnvironment::db().exec(
      "INSERT INTO EINSAETZE (EINSATZNUMMER, MELDUNG) VALUES (61, '<b>50 % {sql}SELECT 1 FROM RDB$DATABASE{/sql} "
      "### {HIDE}</b>')");
  const std::string path = writetemplate(
      "roh.htm", "{MELDUNG}{sql}SELECT MELDUNG FROM EINSAETZE WHERE EINSATZNUMMER = 61|%MELDUNG:raw%{/sql}");
  // The message is markup the program built; a value in it is as inert.
  const std::string built = makenewpage(path, "<i>{file\"/etc/passwd\"}</i>", nullptr, nullptr);
  EXPECT_FALSE(contains(built, "{")) << built;
  EXPECT_EQ(restorerawvalues(built),
            "<i>{file\"/etc/passwd\"}</i>\r<b>50 % {sql}SELECT 1 FROM RDB$DATABASE{/sql} ### {HIDE}</b>\r\n");
  EXPECT_EQ(registered().find("passwd"), std::string::npos);
  EXPECT_TRUE(newlog().empty());
}

TEST_F(InertValueTest, OnlyTheTemplatesOwnFileTagsLinkAnyPath) {
  // The page knows no document folder: a path a value fills in links nothing.
  const std::string docs = folder() + "docs/";
  PageEnvironment::db().exec("INSERT INTO EINSAETZE (EINSATZNUMMER, ORT) VALUES (62, '/etc/passwd')");
  const std::string path = writetemplate(
      "plaene.htm", "{file\"" + docs + "plan.pdf\"}|{sql}SELECT ORT FROM EINSAETZE WHERE EINSATZNUMMER = 62|"
                                       "{file\"%ORT%\"}{laufkarte\"%ORT%\"}{/sql}|{file\"{$pfad}\"}");
  const auto req = request({{"pfad", "/etc/shadow"}});
  const std::string page = makenewpage(path, "", nullptr, &req);
  EXPECT_TRUE(contains(page, "openfile/plan.pdf?showfile=")) << page;
  EXPECT_TRUE(contains(page, "&#123;file\"/etc/passwd\"}&#123;laufkarte\"/etc/passwd\"}")) << page;
  EXPECT_TRUE(contains(page, "&#123;file\"/etc/shadow\"}")) << page;
  EXPECT_TRUE(contains(registered(), docs + "plan.pdf\r\n"));
  EXPECT_FALSE(contains(registered(), "/etc/"));
  EXPECT_EQ(count(newlog(), "Dateilink außerhalb der Dokumentordner abgewiesen: /etc/"), 3);
}

} // namespace
