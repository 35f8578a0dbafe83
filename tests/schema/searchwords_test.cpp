// The search of the closed incidents: its words made once on a database from
// before it, kept by the trigger whoever writes, and the pages it reads.
#include "admin/mdldbupdate.h"
#include "createddb.h"
#include "host/mdlgetsql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// madelines counts the log lines that start with this text, so anything the update writes after it
// on the same line does not matter.
constexpr const char* kMadeLine = "Datenbank: Suche der geschlossenen Einsätze eingerichtet";

int madelines(const std::vector<std::string>& log) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with(kMadeLine);
  }));
}

// Calls ZIRA_GESCHLOSSENE with the quoted search text, a start offset and a page size. It returns
// the incident numbers in the order the procedure yields them. The default page of 100 is larger
// than any result these tests expect.
std::vector<std::string> found(CreatedDatabase& database, const std::string& suche, int from = 0, int count = 100) {
  return database.column("SELECT EINSATZNUMMER FROM ZIRA_GESCHLOSSENE(" + sqlquote(suche) + ", " +
                         std::to_string(from) + ", " + std::to_string(count) + ")");
}

// Inserts an incident that is already closed and has a fixed opening timestamp, so the date
// searches below can match it. columns and values are spliced in unchanged, so callers pass text
// values already quoted. The generated incident number comes back from RETURNING.
std::string closedincident(TestDatabase& db, const std::string& columns, const std::string& values) {
  return db.value("INSERT INTO EINSAETZE (STATUS, EROEFF, " + columns +
                  ") VALUES ('Geschlossen', TIMESTAMP '2026-07-14 23:30:00', " + values + ") RETURNING EINSATZNUMMER");
}

} // namespace

TEST_F(UpdatedDatabase, TheWordsOfAnIncidentAreItsRunsBetweenBlanksAndPunctuationInCapitals) {
  // Quotes, commas, slashes, dashes, semicolons, apostrophes, underscores and percent signs all
  // split words as blanks do. Letters with umlauts are upper-cased too.
  EXPECT_EQ(fresh_->column("SELECT WORT FROM ZIRA_WOERTER('„Gymnasium“ am Park, Tor 3/4 – süd; O''Neill_100%')"),
            (std::vector<std::string>{"GYMNASIUM", "AM", "PARK", "TOR", "3", "4", "SÜD", "O", "NEILL", "100"}));
  // Text of separators alone gives no row. A run of 50 characters comes back as one word of 40
  // characters.
  EXPECT_EQ(fresh_->column("SELECT WORT FROM ZIRA_WOERTER(' .,;  ')"), std::vector<std::string>{});
  EXPECT_EQ(fresh_->column("SELECT CHAR_LENGTH(WORT) FROM ZIRA_WOERTER('" + std::string(50, 'x') + "')"),
            std::vector<std::string>{"40"});
}

// A database made before the search gets it once, with the words of the
// incidents it holds; the next start logs nothing; from then on the trigger
// follows every change, also of other programs writing straight to the table.
TEST_F(UpdatedDatabase, AnOlderDatabaseGetsTheSearchOnceAndItsTriggerFollowsEveryChange) {
  TestDatabase& db = fresh_->db;
  // The trigger is dropped first, then the procedures, then the table they use, so the database
  // has the shape it had before the search existed.
  for (const char* drop : {"DROP TRIGGER ZIRA_EINSAETZE_SUCHWORTE", "DROP PROCEDURE ZIRA_GESCHLOSSENE",
                           "DROP PROCEDURE ZIRA_SUCHWORTE_SETZEN", "DROP PROCEDURE ZIRA_WOERTER",
                           "DROP TABLE ZIRA_SUCHWORTE"})
    db.exec(drop);
  // Written before the update, so its words can only come from the one-time fill and not from the
  // trigger.
  const std::string older = closedincident(db, "STICHWORT, MELDUNG, STRASSE", "'TH1', 'Ölspur „groß“', 'Lindenallee'");

  // Only the log lines added by this update are counted, because making the fixture may already
  // have logged the same text.
  const auto before = db.logTexts().size();
  dodbupdate();
  const auto afterFirst = db.logTexts();
  EXPECT_EQ(madelines({afterFirst.begin() + static_cast<long>(before), afterFirst.end()}), 1);
  // Upper-casing keeps ß, so the SS spelling finds nothing while the ß spelling does. Words from
  // the keyword, message and street columns combine in one search.
  EXPECT_EQ(found(*fresh_, "ölspur GROSS lindenallee"), std::vector<std::string>{}) << "ß is no SS";
  EXPECT_EQ(found(*fresh_, "ölspur GROß lindenallee"), std::vector<std::string>{older});
  dodbupdate();
  EXPECT_EQ(db.logTexts().size(), afterFirst.size()) << "the second start logs nothing";

  const std::string newer = closedincident(db, "ORT, ORTSTEIL", "'Musterstadt', 'Lindenallee-Süd'");
  // Both incidents match, the newer one first.
  EXPECT_EQ(found(*fresh_, "lindenallee"), (std::vector<std::string>{newer, older}));
  // A plain UPDATE by SQL, outside the service, replaces the incident's words: the old street word
  // no longer finds it and the new one does.
  db.exec("UPDATE EINSAETZE SET STRASSE = 'Am Anger' WHERE EINSATZNUMMER = " + older);
  EXPECT_EQ(found(*fresh_, "lindenallee"), std::vector<std::string>{newer});
  EXPECT_EQ(found(*fresh_, "anger"), std::vector<std::string>{older});
  db.exec("DELETE FROM EINSAETZE WHERE EINSATZNUMMER = " + older);
  // Deleting the incident also removes its rows from the word table.
  EXPECT_EQ(db.value("SELECT COUNT(*) FROM ZIRA_SUCHWORTE WHERE EINSATZNUMMER = " + older), "0");
}

TEST_F(UpdatedDatabase, TheClosedListReadsOnlyClosedIncidentsPageByPage) {
  TestDatabase& db = fresh_->db;
  std::vector<std::string> storm;
  // Inserting each number at the front keeps storm newest first, the order the procedure returns.
  for (int i = 0; i < 5; ++i) storm.insert(storm.begin(), closedincident(db, "STICHWORT_KLARTEXT", "'Sturm Zeltlager'"));
  // Same words, but the status is not closed, so the search must leave this incident out.
  db.value("INSERT INTO EINSAETZE (STATUS, STICHWORT_KLARTEXT) VALUES ('Erfasst', 'Sturm Zeltlager') RETURNING EINSATZNUMMER");
  EXPECT_EQ(found(*fresh_, "zeltlager sturm"), storm) << "newest first, the open one left out";
  // Offset 1 with count 2 skips the newest match and returns the next two.
  EXPECT_EQ(found(*fresh_, "zeltlager", 1, 2), (std::vector<std::string>{storm[1], storm[2]}));
  // Searching for an incident number finds exactly that incident.
  EXPECT_EQ(found(*fresh_, storm[3]), std::vector<std::string>{storm[3]});
  // A search in day.month.year form matches the day of the opening timestamp. Every stormy
  // incident was opened on the day closedincident stamps.
  const auto onday = found(*fresh_, "14.07.2026");
  for (const std::string& number : storm) EXPECT_NE(std::find(onday.begin(), onday.end(), number), onday.end());
  EXPECT_EQ(found(*fresh_, "15.07.2026"), std::vector<std::string>{});
  // An impossible day matches nothing and does not raise an error.
  EXPECT_EQ(found(*fresh_, "30.02.2026"), std::vector<std::string>{}) << "no such day";
  // An empty search lists closed incidents, limited to the requested page size.
  EXPECT_EQ(found(*fresh_, "", 0, 3).size(), 3u);
}
