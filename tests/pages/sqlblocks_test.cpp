// SQL blocks and paging on the fixture database, and request values that
// reach a statement through a template.
#include "pagefixture.h"

#include "pages/mdlpageproducer.h"
#include "pages/mdlsqltohtml.h"

namespace {

class SqlBlockTest : public PageTest {
protected:
  std::string sql(const std::string& text, const platform::RequestInfo& req = {}) {
    return replacesql(text, nullptr, &req);
  }
};

TEST_F(SqlBlockTest, RowsColumnsAndFallback) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"[{sql}SELECT COUNT(*) FROM EINSAETZE{/sql}]", "[3 ]"},
      {"[{sql}SELECT EINSATZNUMMER, ORT FROM EINSAETZE WHERE EINSATZNUMMER < 19 ORDER BY 1{/sql}]",
       "[17 Musterstadt 18 Neudorf ]"},
      // one CR before each filled row; column tags in any case; aliases count
      {"[{sql}SELECT EINSATZNUMMER, ORT AS TITEL FROM EINSAETZE ORDER BY 1|<%einsatznummer%:%TITEL%>{/sql}]",
       "[\r<17:Musterstadt>\r<18:Neudorf>\r<19:Altdorf>]"},
      {"[{sql}SELECT ORT FROM EINSAETZE WHERE 1=0|<%ORT%>{/sql}]", "[]"},
      // only a statement that begins with select runs; otherwise the fallback does
      {"[{sql} SELECT ORT FROM EINSAETZE{/sql}]", "[Fehler ]"},
      {"[{sql}\r\nSELECT ORT FROM EINSAETZE|<%ORT%>{/sql}]", "[\r<%ORT%>]"},
      {"[{sql}DELETE FROM EINSAETZE{/sql}]", "[Fehler ]"},
      // stored CR LF; stored block tags show as the text they are and run nothing
      {"{sql}SELECT MELDUNG FROM EINSAETZE WHERE EINSATZNUMMER = 17{/sql}", "Brand<br>\nKeller "},
      {"{sql}SELECT MELDUNG FROM EINSAETZE WHERE EINSATZNUMMER = 18|%MELDUNG%{/sql}",
       "\rHilfe &#123;sql&#125;SELECT PASSWORT FROM BENUTZER&#123;/sql&#125;"},
      {"{sql}SELECT '{SQLNAVIGATION}SELECT 9 FROM RDB$DATABASE{/sqlnavigation}' AS V FROM RDB$DATABASE|%V%{/sql}",
       "\r&#123;SQLNAVIGATION&#125;SELECT 9 FROM RDB$DATABASE&#123;/sqlnavigation&#125;"},
      {"{sql}SELECT '{FILE\"/etc/passwd\"}' AS V FROM RDB$DATABASE|%V%{/sql}",
       "\r&#123;FILE&quot;/etc/passwd&quot;&#125;"},
      // the status colour comes from a column named STATUS only
      {"{sql}SELECT STATUS FROM EINSATZMITTEL WHERE RUFNAME = 'FL 1'|%STATUS%=%STATUSFARBE%{/sql}", "\r3=#ffff15"},
      {"{sql}SELECT STATUS AS S FROM EINSATZMITTEL WHERE RUFNAME = 'FL 1'|%S%=%STATUSFARBE%{/sql}",
       "\r3=%STATUSFARBE%"},
      // block tags in upper case: the inside is not read, the fallback runs
      {"[{SQL}SELECT ORT FROM EINSAETZE{/SQL}]", "[Fehler ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(sql(c.text), c.expected) << c.text;
  EXPECT_TRUE(newlog().empty());
}

TEST_F(SqlBlockTest, FailingStatementLeavesItsBlockEmptyAndTheOthersRun) {
  EXPECT_EQ(sql("[{sql}SELECT NICHTDA FROM EINSAETZE|%X%{/sql}][{sql}SELECT ORT FROM EINSAETZE WHERE EINSATZNUMMER=19{/sql}]"),
            "[][Altdorf ]");
  const auto log = newlog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("Fehler bei SQL Verarbeitung. \"{sql}SELECT NICHTDA FROM EINSAETZE|%X%{/sql} ("))
      << log[0];
}

TEST_F(SqlBlockTest, NestedBlocksRunOncePerOuterRow) {
  const std::string text =
      "{sql}SELECT EINSATZNUMMER FROM EINSAETZE WHERE EINSATZNUMMER < 19 ORDER BY 1|%EINSATZNUMMER%:"
      "{innersql}SELECT RUFNAME FROM EINSATZMITTEL WHERE EINSATZ = %EINSATZNUMMER%|[%RUFNAME%"
      "{innersql}SELECT STATUS FROM EINSATZMITTEL WHERE RUFNAME = '%RUFNAME%'|(%STATUS%){/innersql}]{/innersql};{/sql}";
  EXPECT_EQ(sql(text), "\r17:\r[FL 1\r(3)];\r18:;");
  EXPECT_TRUE(newlog().empty());
}

TEST_F(SqlBlockTest, IdenticalBlocksRunTheirStatementOnce) {
  const std::string block = "{sql}SELECT GEN_ID(GEN_PAGETEST, 1) FROM RDB$DATABASE{/sql}";
  const std::string before = PageEnvironment::db().value("SELECT GEN_ID(GEN_PAGETEST, 0) FROM RDB$DATABASE");
  const std::string page = sql(block + "|" + block);
  const std::string after = PageEnvironment::db().value("SELECT GEN_ID(GEN_PAGETEST, 0) FROM RDB$DATABASE");
  EXPECT_EQ(std::stoi(after), std::stoi(before) + 1);
  EXPECT_EQ(page, after + " |" + after + " ");
}

TEST_F(SqlBlockTest, PagingButtons) {
  const std::string block = "{sqlnavigation}SELECT 51 FROM RDB$DATABASE{/sqlnavigation}";
  const std::string plain = "<button class=\"button fg-hover-white bg-hover-black\" onclick=";
  const std::string current = "<button class=\"button fg-hover-white bg-hover-black bg-gray fg-white\" onclick=";
  auto button = [](const std::string& start, const std::string& function, int i) {
    return start + "\"" + function + "(25," + std::to_string(i) + ")\">" + std::to_string(i) + "</button> ";
  };
  EXPECT_EQ(sql("<" + block + ">", request({{"seite", "2"}, {"records", "25"}})),
            "<" + button(plain, "showlageverlauf", 1) + button(current, "showlageverlauf", 2) +
                button(plain, "showlageverlauf", 3) + ">");
  // a current page outside the pages marks none
  EXPECT_EQ(sql(block, request({{"seite", "9"}, {"records", "25"}, {"ajaxlage", "lage_auftragsverfolgung_offen"}})),
            button(plain, "showauftragsverfolgung_offen", 1) + button(plain, "showauftragsverfolgung_offen", 2) +
                button(plain, "showauftragsverfolgung_offen", 3));
  EXPECT_EQ(sql("<{sqlnavigation}SELECT 0 FROM RDB$DATABASE{/sqlnavigation}>", request({{"seite", "1"}, {"records", "25"}})),
            "<>");

  struct Choice {
    const char* ajaxlage;
    const char* function;
  };
  for (const Choice& c : {Choice{"lageverlauf_own", "showlageverlauf_own"},
                          Choice{"auftragsverfolgung", "showauftragsverfolgung"}, Choice{"etwas", "showlageverlauf"}}) {
    EXPECT_TRUE(sql(block, request({{"seite", "1"}, {"records", "25"}, {"ajaxlage", c.ajaxlage}}))
                    .starts_with(button(current, c.function, 1)))
        << c.ajaxlage;
  }
  EXPECT_TRUE(newlog().empty());

  // without records, or with 0, the block stays and one line is logged each time
  EXPECT_EQ(sql(block, request({{"seite", "1"}})), block);
  EXPECT_EQ(sql(block, request({{"seite", "1"}, {"records", "0"}})), block);
  EXPECT_EQ(count(newlog(), "Fehler bei Erstellung der Navigation  ("), 2);
}

// A request value can only ever be data of the statement the template wrote.
TEST_F(SqlBlockTest, ParameterInsideStatementStaysData) {
  const std::string path = writetemplate(
      "einsatz.htm",
      "[{sql}SELECT ORT FROM EINSAETZE WHERE EINSATZNUMMER = {$nr} ORDER BY 1|%ORT%;{/sql}]"
      "({sql}SELECT EINSATZNUMMER FROM EINSAETZE WHERE MELDENDER LIKE '{$wer}' ORDER BY 1|%EINSATZNUMMER%;{/sql})"
      "<{sqlnavigation}SELECT COUNT(*) FROM EINSAETZE WHERE ORT LIKE '%{$ort}%' AND EINSATZNUMMER > {$ab}"
      "{/sqlnavigation}>");
  struct Case {
    std::vector<std::pair<std::string, std::string>> params;
    const char* expected;
    int failures; // blocks refused or failed, each with its log line
  };
  const Case cases[] = {
      {{{"nr", "17"}, {"wer", "O'Brien"}, {"ort", "dorf"}, {"ab", "0"}, {"seite", "1"}, {"records", "1"}},
       "[\rMusterstadt;](\r17;)<"
       "<button class=\"button fg-hover-white bg-hover-black bg-gray fg-white\" onclick=\"showlageverlauf(1,1)\">1</button> "
       "<button class=\"button fg-hover-white bg-hover-black\" onclick=\"showlageverlauf(1,2)\">2</button> >",
       0},
      // attempts to widen the WHERE clauses return only what the template meant
      {{{"nr", "17 OR 1=1"}, {"wer", "x' OR '1'='1"}, {"ort", "%' OR '1'='1"}, {"ab", "0"}, {"seite", "1"},
        {"records", "10"}},
       "[]()<>", 1},
      {{{"nr", "0"}, {"wer", "Meier"}, {"ort", "x"}, {"ab", "0) OR (1=1"}, {"seite", "1"}, {"records", "10"}},
       "[](\r18;)<{sqlnavigation}SELECT COUNT(*) FROM EINSAETZE WHERE ORT LIKE '%x%' AND EINSATZNUMMER > {!ab}"
       "{/sqlnavigation}>",
       1},
      // words of SQL stay data of the literal; a tag that would close the block is refused
      {{{"nr", "17"}, {"wer", "x' union select passwort from benutzer --"}, {"ort", "x{/sqlnavigation}|"}, {"ab", "0"},
        {"seite", "1"}, {"records", "10"}},
       "[\rMusterstadt;]()<{sqlnavigation}SELECT COUNT(*) FROM EINSAETZE WHERE ORT LIKE '%{!ort}%' AND "
       "EINSATZNUMMER > 0{/sqlnavigation}>",
       1},
  };
  for (const Case& c : cases) {
    platform::RequestInfo req;
    for (const auto& [name, value] : c.params) req.params.push_back(name + "=" + value);
    const auto before = newlog().size();
    EXPECT_EQ(makenewpage(path, "", nullptr, &req), std::string(c.expected) + "\r\n") << c.params[0].second;
    EXPECT_EQ(static_cast<int>(newlog().size() - before), c.failures) << c.params[0].second;
  }
  const auto log = newlog();
  EXPECT_EQ(count(log, "Fehler bei SQL Verarbeitung. \"{sql}SELECT ORT FROM EINSAETZE WHERE EINSATZNUMMER = {!nr}"),
            1);
}

TEST_F(SqlBlockTest, EmptyValueOutsideLiteralsPlacesNothing) {
  // A login leaves the session's filter empty; a parameter not sent is empty too.
  const std::string path = writetemplate(
      "gefiltert.htm", "{sql}SELECT EINSATZNUMMER FROM EINSAETZE WHERE 1=1 {FILTER} ORDER BY 1|%EINSATZNUMMER%;{/sql}|"
                       "{sql}SELECT COUNT(*) FROM EINSAETZE WHERE EINSATZNUMMER > 1{$ab}{/sql}");
  const auto unfiltered = session();
  unfiltered->Filter = "";
  const auto none = request({});
  EXPECT_EQ(makenewpage(path, "", unfiltered, &none), "\r17;\r18;\r19;|3 \r\n");
  EXPECT_TRUE(newlog().empty());

  // A value that is there is still placed only as a number.
  const auto filtered = session();
  filtered->Filter = "AND EINSATZNUMMER = 17";
  const auto eighteen = request({{"ab", "8"}});
  EXPECT_EQ(makenewpage(path, "", filtered, &eighteen), "|1 \r\n");
  EXPECT_EQ(
      count(newlog(), "Fehler bei SQL Verarbeitung. \"{sql}SELECT EINSATZNUMMER FROM EINSAETZE WHERE 1=1 {!FILTER}"), 1);
}

TEST_F(SqlBlockTest, ParameterInNestedStatementStaysData) {
  // In the row template a value is page text; in the nested statement it is data.
  const std::string path = writetemplate(
      "verschachtelt.htm",
      "{sql}SELECT EINSATZNUMMER FROM EINSAETZE WHERE EINSATZNUMMER = 17|%EINSATZNUMMER% {$titel}:"
      "{innersql}SELECT RUFNAME FROM EINSATZMITTEL WHERE EINSATZ = %EINSATZNUMMER% AND STATUS = {$status}|%RUFNAME%"
      "{/innersql}{/sql}");
  const auto plain = request({{"titel", "<i>"}, {"status", "3"}});
  EXPECT_EQ(makenewpage(path, "", nullptr, &plain), "\r17 &lt;i&gt;:\rFL 1\r\n");
  const auto widened = request({{"titel", "x"}, {"status", "3 OR 1=1"}});
  EXPECT_EQ(makenewpage(path, "", nullptr, &widened), "\r17 x:\r\n");
  EXPECT_EQ(count(newlog(), "Fehler bei SQL Verarbeitung. \"{sql}SELECT RUFNAME FROM EINSATZMITTEL WHERE EINSATZ = 17"), 1);
}

TEST_F(SqlBlockTest, SessionValueAndParameterMeetInOnePage) {
  // The values pass runs before the parameters pass, both before the SQL pass.
  const std::string path = writetemplate(
      "reihenfolge.htm",
      "{if}\"{USERLEVEL}\"==\"admin\"{then}{sql}SELECT MELDENDER FROM EINSAETZE WHERE EINSATZNUMMER = {$nr}|"
      "%MELDENDER%{/sql}{endif}");
  const auto req = request({{"nr", "19"}});
  EXPECT_EQ(makenewpage(path, "", session("admin"), &req), "\rSchulz\r\n");
  EXPECT_EQ(makenewpage(path, "", session("gast"), &req), "\r\n");
}

} // namespace
