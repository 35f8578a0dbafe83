// The dispatcher: role permissions from actions.dat, the order of the
// configured save and the built-in actions, logout.
#include "actionfixture.h"

#include "actions/mdlaction.h"
#include "pages/mdlpageproducer.h"

#include <filesystem>

namespace {

// Adds one helper to the shared action fixture, so that each test can run the whole dispatcher and
// compare only the text it answers with.
class DispatchTest : public ActionTest {
protected:
  // Runs doaction with req for caller and returns only the response body, which the tests compare
  // against refusalpage, site or a plain answer.
  std::string dispatch(platform::RequestInfo req, const TSessionPtr& caller) {
    platform::ResponseInfo response;
    doaction(req, response, caller);
    return response.contentText;
  }
};

TEST_F(DispatchTest, TheRoleMustAllowTheAction) {
  // Per role an entry of 1 allows an action; the cases show that 0, a non-number and an absent
  // entry all refuse, and that the UHS section turns setstatus off for that role alone.
  writefile("actions.dat", "[default]\nsaverm=0\nsetstatus=1\n"
                           "[Disponent]\nSETSTATUS = 1\nsavemasn=abc\n"
                           "[UHS]\nsetstatus=0\n");
  struct Case {
    const char* userlevel;
    const char* action;
    const char* answer; // nullptr: refused
  };
  const Case cases[] = {
      {"", "setstatus", "OK"},          // an empty level is the role "default"
      {"", "saverm", nullptr},          // 0
      {"Disponent", "setstatus", "OK"}, // entry names in any case
      {"disponent", "setstatus", "OK"}, // section names as well
      {"Disponent", "savemasn", nullptr}, // not a number
      {"Disponent", "savebes", nullptr},  // no entry
      {"UHS", "setstatus", nullptr},
      {"Disponent", "SETSTATUS", ""},   // allowed, but no built-in name matches
      {"Disponent", "gibtsnicht", nullptr},
  };
  // The request carries rufname and status so that the built-in setstatus, once allowed, has what
  // it needs to answer OK.
  for (const Case& c : cases) {
    const std::string answer =
        dispatch(request({{"action", c.action}, {"rufname", "FL 2"}, {"status", "2"}}), session(c.userlevel));
    // A refusal is compared with the refusal page for the exact action name as sent, and the
    // streamed level and action name the failing case.
    EXPECT_EQ(answer, c.answer ? c.answer : refusalpage(c.action)) << c.userlevel << " " << c.action;
  }
}

TEST_F(DispatchTest, ARefusedActionRunsNothingAndItsNameIsShownEscaped) {
  // The role forbids savepatuhs while saveform.ini holds an active insert section for it, so the
  // missing PATIENTEN row and empty telegram list show that the refusal comes before the
  // configured save.
  writefile("actions.dat", "[default]\nsavepatuhs=0\n");
  writefile("saveform.ini", "[savepatuhs]\nAktiv=1\nInsert=1\nTable=PATIENTEN\nTelegramm=X\n");
  EXPECT_EQ(dispatch(request({{"action", "savepatuhs"}, {"fieldNAME", "Verboten"}, {"fieldEINSATZNUMMER", "17"}}),
                     session()),
            refusalpage("savepatuhs"));
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE NAME = 'Verboten'"), "0");
  EXPECT_TRUE(telegrams().empty());

  // The refused name is echoed on the page with < and > turned into entities.
  EXPECT_EQ(dispatch(request({{"action", "<img src=x onerror=alert(1)>"}}), session()),
            refusalpage("&lt;img src=x onerror=alert(1)&gt;"));
}

TEST_F(DispatchTest, TheConfiguredSaveRunsFirstAndOnlyExactNamesReachTheBuiltins) {
  // setstatus is allowed and also has an active update section keyed on RUFNAME, so one request
  // runs the configured save and then the built-in.
  writefile("actions.dat", "[default]\nsetstatus=1\n");
  writefile("saveform.ini", "[setstatus]\nAktiv=1\nUpdate=1\nTable=EINSATZMITTEL\nKeyfield=RUFNAME\n"
                            "Target=einsatz\nTelegramm=STATUS|{KEYFIELD}\n");
  EXPECT_EQ(dispatch(request({{"action", "setstatus"}, {"fieldZUSATZ", "vorher"}, {"keyvalue", "RTW_1"}}),
                     session()),
            "OK");
  EXPECT_EQ(value("SELECT ZUSATZ FROM EINSATZMITTEL WHERE RUFNAME = 'RTW_1'"), "vorher");

  // The upper-case name still passes the role check and still runs the configured save, but no
  // built-in matches, so the answer is the configured Target site with the saved-data label.
  const auto upper = request({{"action", "SETSTATUS"}, {"fieldZUSATZ", "gross"}, {"keyvalue", "RTW_1"}});
  EXPECT_EQ(dispatch(upper, session()), site("einsatz", "<span class=\"label\">Daten gespeichert.</span>", upper,
                                             session()));
  EXPECT_EQ(value("SELECT ZUSATZ FROM EINSATZMITTEL WHERE RUFNAME = 'RTW_1'"), "gross");
  // One telegram per request, from the Telegramm line with {KEYFIELD} replaced by the keyvalue
  // RTW_1.
  EXPECT_EQ(telegrams(), (std::vector<std::string>{"STATUS|RTW_1", "STATUS|RTW_1"}));
}

TEST_F(DispatchTest, LoginActionShowsTheStartSiteOrLogsIn) {
  writefile("actions.dat", "[default]\nanmeldung=1\n");
  writefile("html/anmelden.htm", "<form>Anmeldeseite {MELDUNG}</form>");
  const auto req = request({{"action", "anmeldung"}});
  // With a session the login action answers with the start site, not the login page.
  EXPECT_EQ(dispatch(req, session()), site("start", "", req, session()));
  // Without a session the role is "default" and the login itself answers.
  EXPECT_NE(dispatch(req, nullptr).find("Eine leere Funktion ist nicht zulässig."), std::string::npos);
}

TEST_F(DispatchTest, LogoutRemovesOnlyTheCallersSessionAndShowsTheLoginPage) {
  writefile("actions.dat", "[default]\nlogout=1\n");
  writefile("html/anmelden.htm", "<form>Anmeldeseite {MELDUNG}</form>");
  // Both sessions go into the host's session list; logout must take out only the caller's, told
  // apart by ID.
  TSessionList& table = *ActionEnvironment::host().sessions;
  const TSessionPtr mine = session(), other = session();
  mine->ID = std::string(96, 'b');
  other->ID = std::string(96, 'c');
  table.records = {mine, other};

  const auto req = request({{"action", "logout"}});
  const std::string page = dispatch(req, mine);
  // The answer is the page makenewpage builds from html/anmelden.htm with an empty message.
  EXPECT_EQ(page, makenewpage(ActionEnvironment::host().programFolder() + "html/anmelden.htm", "", nullptr, &req));
  EXPECT_NE(page.find("Anmeldeseite"), std::string::npos);
  ASSERT_EQ(table.records.size(), 1u);
  EXPECT_EQ(table.records.front()->ID, other->ID);
  // Empties the host's shared list so these records do not stay behind for later tests.
  table.records.clear();
}

// Each answers with its own text once its name reaches it.
TEST_F(DispatchTest, PatientAndEventActionsReachTheirHandlers) {
  // Every action is allowed only for UHS, and each request below runs with a session of that
  // level.
  writefile("actions.dat", "[UHS]\nsavepatientuhs=1\npatentlassen=1\npatientlassstorno=1\naddpatverlauf=1\n"
                           "addmanvpatient=1\neditmanvpatient=1\nsaveereignis=1\n");
  const struct {
    const char* action;
    std::pair<std::string, std::string> param;
    const char* answer; // up to the first line break
  } cases[] = {
      {"savepatientuhs", {"keyvalue", "x"}, "Fehlern beim Speichern der Patientendaten!"},
      {"patentlassen", {"id", "x"}, "Fehler: &#39;x&#39; ist kein gültiger Integerwert"},
      {"patientlassstorno", {"id", "0"}, "Der Patient ist in dieser Sanitätsstelle nicht entlassen."},
      {"addpatverlauf", {"id", "0"}, "Der Patient ist nicht (mehr) in dieser Sanitätsstelle."},
      {"addmanvpatient", {"einsatznummer", "18"}, "Fehler"},
      {"editmanvpatient", {"einsatznummer", "18"}, "Fehler"},
      {"saveereignis", {"beginn_date", "nie"}, "Fehler: Die Angaben des Ereignisses wurden nicht gespeichert."},
  };
  for (const auto& c : cases) {
    const std::string text = dispatch(request({{"action", c.action}, c.param}), session("UHS"));
    // Only the text up to the first CR or LF is compared, since the answers may go on after it.
    EXPECT_EQ(text.substr(0, text.find_first_of("\r\n")), c.answer) << c.action;
  }
}

} // namespace
