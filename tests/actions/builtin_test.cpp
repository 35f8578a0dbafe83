// The built-in actions reached through the dispatcher: feedback, measures,
// crew strength and first-aid patients, with their rows, answers and telegrams.
#include "actionfixture.h"

#include "actions/mdlaction.h"
#include "actions/mdlsavedata.h"

#include <algorithm>

namespace {

// Tests of the dispatcher's built-in actions. ActionTest::SetUp first deletes actions.dat, so this
// override must call it before writing its own actions.dat, which switches on the four actions
// under [default]; the other way round, the file would be removed again.
class BuiltinTest : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    writefile("actions.dat", "[default]\nsaverm=1\nsavemasn=1\nsavebes=1\nsavepatuhs=1\n");
  }
  // Runs the full dispatch with a fresh response and returns only the page text. Without a caller
  // it uses a new session with an empty user level.
  std::string dispatch(platform::RequestInfo& req, const TSessionPtr& caller = session()) {
    platform::ResponseInfo response;
    doaction(req, response, caller);
    return response.contentText;
  }
};

// One built-in write per row: the action name, the table it fills, the column whose form field is
// "field" plus textcolumn, the telegram expected per saved row, and the answer to a failed write.
struct IncidentEntryCase {
  const char* action;
  const char* table;
  const char* textcolumn;
  const char* telegram;
  const char* failure;
};

TEST_F(BuiltinTest, FeedbackAndMeasuresAreWrittenOnlyForOpenIncidents) {
  const IncidentEntryCase cases[] = {
      {"saverm", "RUECKMELDUNGEN", "MELDUNG", "EINSATZ|RUECKM|17", "Fehlern beim Speichern der Rückmeldung!"},
      {"savemasn", "MASSNAHMEN", "EINTRAG", "EINSATZ|MASSN|17", "Fehlern beim Speichern der Maßnahme!"},
  };
  for (const IncidentEntryCase& c : cases) {
    SCOPED_TRACE(c.action);
    // The telegram list grows over the whole test, so the second case counts only what came after
    // this mark.
    const std::size_t sent = telegrams().size();
    const auto newtelegrams = [&] {
      const auto all = telegrams();
      return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end());
    };
    // The author and the time come from the session and the server, whatever
    // the form claims.
    const auto author = session();
    author->Benutzer = std::string("builtin-") + c.action;
    const std::string column = std::string("field") + c.textcolumn;
    // Counts only rows carrying the session's user, a checksum and a time after 2020. The forged
    // 2001 timestamp added below would fail this filter, so a count of 2 shows that the server's
    // values won.
    const std::string rows = "SELECT COUNT(*) FROM " + std::string(c.table) + " WHERE ADD_USER = '" +
                             author->Benutzer + "' AND CHECKSUM IS NOT NULL AND ADD_TIMESTAMP > '01.01.2020'";
    auto with = [](ParamList fields) {
      auto req = request(fields);
      // Appends the forged author and time as raw "name=value" entries after the fields built from
      // the list.
      req.params.insert(req.params.end(), {"fieldADD_USER=Gefälscht", "fieldADD_TIMESTAMP=01.01.2001 00:00:00"});
      return req;
    };

    auto open = with({{"action", c.action}, {"fieldEINSATZNUMMER", "17"}, {column, "offen"}});
    EXPECT_EQ(dispatch(open, author), site("einsatz", "", open, author));
    auto targeted = with({{"action", c.action}, {"fieldEINSATZNUMMER", "17"}, {column, "mit Ziel"}, {"target", "lage"}});
    EXPECT_EQ(dispatch(targeted, author), site("lage", "", targeted, author));
    // Two rows: the plain request answers with the "einsatz" page, the one with target "lage" with
    // the "lage" page, and both write.
    EXPECT_EQ(value(rows), "2");
    EXPECT_EQ(value("SELECT COUNT(*) FROM " + std::string(c.table) + " WHERE ADD_USER = 'Gefälscht'"), "0");
    EXPECT_EQ(newtelegrams(), (std::vector<std::string>{c.telegram, c.telegram}));

    auto closed = with({{"action", c.action}, {"fieldEINSATZNUMMER", "18"}, {column, "zu"}});
    // Incident 18 is closed, so the answer is empty and, as checked below, no row and no telegram
    // is added.
    EXPECT_EQ(dispatch(closed, author), "");
    // The unknown column makes the insert fail. The answer is the case's failure text, and nothing
    // is written.
    auto refused = request({{"action", c.action}, {"fieldEINSATZNUMMER", "17"}, {"fieldGIBTSNICHT", "1"}});
    EXPECT_EQ(dispatch(refused, author), c.failure);
    EXPECT_EQ(value(rows), "2");
    EXPECT_EQ(newtelegrams().size(), 2u);
  }
}

TEST_F(BuiltinTest, InstallationSwitchesRefuseSaving) {
  // Overwrites the geocoding ini from ActionTest::SetUp. The [Rechte] switches refuse all three
  // actions even though actions.dat allows them.
  writefile("zirarivada.ini", "[Rechte]\nSaveEinsatzData=0\nSaveEMData=0\n");
  for (const char* action : {"saverm", "savemasn", "savebes"}) {
    auto req = request({{"action", action}, {"fieldEINSATZNUMMER", "17"}, {"fieldADD_USER", "switch-test"},
                        {"fieldBESATZUNG_1", "1"}, {"fieldBESATZUNG_2", "1"}, {"fieldBESATZUNG_3", "1"},
                        {"keyvalue", "RTW_1"}});
    EXPECT_EQ(dispatch(req), "Sie besitzen keine Berechtigung zum Speichern dieser Daten.") << action;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM RUECKMELDUNGEN WHERE ADD_USER = 'switch-test'"), "0");
  EXPECT_EQ(value("SELECT BESATZUNG_GES FROM EINSATZMITTEL WHERE RUFNAME = 'RTW_1'"), "0");
  EXPECT_TRUE(telegrams().empty());
}

// 2 + 3 + 4 = 9 goes into BESATZUNG_GES of FL 1's active assignment and of the resource. The
// finished assignment keeps its 5, and one update telegram names the resource.
TEST_F(BuiltinTest, CrewStrengthGoesToTheActiveAssignmentAndTheResource) {
  auto req = request({{"action", "savebes"}, {"fieldBESATZUNG_1", "2"}, {"fieldBESATZUNG_2", "3"},
                      {"fieldBESATZUNG_3", "4"}, {"keyvalue", "FL 1"}, {"param2", "FL 1"}});
  EXPECT_EQ(dispatch(req), site("einsatz", "", req, session()));
  EXPECT_EQ(value("SELECT BESATZUNG_1 || '/' || BESATZUNG_2 || '/' || BESATZUNG_3 || '/' || BESATZUNG_GES "
                  "FROM EM_EINSAETZE WHERE RUFNAME = 'FL 1' AND AKTIV = 1"),
            "2/3/4/9");
  EXPECT_EQ(value("SELECT BESATZUNG_GES FROM EM_EINSAETZE WHERE RUFNAME = 'FL 1' AND AKTIV = 0"), "5");
  EXPECT_EQ(value("SELECT BESATZUNG_GES FROM EINSATZMITTEL WHERE RUFNAME = 'FL 1'"), "9");
  EXPECT_EQ(telegrams(), std::vector<std::string>{"UPDATE|EMITTEL|FL 1"});
}

TEST_F(BuiltinTest, CrewStrengthFailures) {
  // A count that is no whole number ends the dispatch before anything is written.
  auto missing = request({{"action", "savebes"}, {"fieldBESATZUNG_1", "2"}, {"fieldBESATZUNG_2", ""},
                          {"fieldBESATZUNG_3", "4"}, {"keyvalue", "FL 2"}, {"param2", "FL 2"}});
  // An empty count is no whole number. The dispatch logs the conversion error and answers nothing.
  EXPECT_EQ(dispatch(missing), "");
  const auto lines = newlog();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Fehler doaction ('' ist kein gültiger Integerwert)"), lines.end())
      << testing::PrintToString(lines);

  // Too large for the column: the database refuses the update.
  auto overflow = request({{"action", "savebes"}, {"fieldBESATZUNG_1", "99999"}, {"fieldBESATZUNG_2", "0"},
                           {"fieldBESATZUNG_3", "0"}, {"keyvalue", "FL 2"}, {"param2", "FL 2"}});
  // 99999 does not fit the column, so the write fails. Below, FL 2's assignment keeps 6 and the
  // resource keeps 0.
  EXPECT_EQ(dispatch(overflow), "Fehlern beim Speichern der Besatzung!");

  EXPECT_EQ(value("SELECT BESATZUNG_GES FROM EM_EINSAETZE WHERE RUFNAME = 'FL 2'"), "6");
  EXPECT_EQ(value("SELECT BESATZUNG_GES FROM EINSATZMITTEL WHERE RUFNAME = 'FL 2'"), "0");
  EXPECT_TRUE(telegrams().empty());
}

// Without an incident number the patient form comes back with a note. The saved name appears
// HTML-escaped in the confirmation.
TEST_F(BuiltinTest, FirstAidPatientsNeedAnIncidentAndReportTheirOutcome) {
  auto none = request({{"action", "savepatuhs"}, {"fieldNAME", "Ohne Einsatz"}});
  EXPECT_EQ(dispatch(none),
            site("pateingabe", "<span class=\"label\">Es wurde kein Einsatz ausgewählt.</span>", none, session()));

  auto saved = request({{"action", "savepatuhs"}, {"fieldEINSATZNUMMER", "17"}, {"fieldNAME", "Meier <b>"}});
  EXPECT_EQ(dispatch(saved), site("pateingabe", "<span class=\"label\">Patient \"Meier &lt;b&gt;\" gespeichert.</span>",
                                  saved, session()));
  // LIST over the matching rows gives "17": exactly one row, attached to incident 17.
  EXPECT_EQ(value("SELECT LIST(EINSATZNUMMER) FROM PATIENTEN WHERE NAME = 'Meier <b>'"), "17");
  EXPECT_EQ(telegrams(), std::vector<std::string>{"EINSATZ|PAT|17"});

  auto failed = request({{"action", "savepatuhs"}, {"fieldEINSATZNUMMER", "17"}, {"fieldNAME", "Schulz"},
                         {"fieldGIBTSNICHT", "1"}});
  EXPECT_EQ(dispatch(failed),
            site("pateingabe", "<span class=\"label\">Fehlern beim Speichern des Patienten \"Schulz\"!</span>", failed,
                 session()));
  // Neither the patient without an incident nor the failed one left a row, and the single telegram
  // is the one from the save.
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE NAME IN ('Ohne Einsatz', 'Schulz')"), "0");
  EXPECT_EQ(telegrams().size(), 1u);
}

} // namespace
