// Writes the database refuses: no handler answers success for them.
#include "actionfixture.h"

#include "actions/mdlactions.h"
#include "actions/mdleinsatzmittel.h"
#include "host/mdlgetsql.h"
#include "support/refusedwrites.h"

#include <string>

namespace {

using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);

// Fixture that calls action handlers directly while a RefusedWrites guard is in scope. Each test
// first checks the failure answer and then that no row or telegram was left.
class FailedWritesTest : public ActionTest {
protected:
  static void exec(const std::string& sql) { ActionEnvironment::db().exec(sql); }
  // Takes the request by value, because the handler gets a non-const reference and may change it.
  static std::string call(Handler handler, platform::RequestInfo req) {
    platform::ResponseInfo response;
    handler(req, response, session());
    return response.contentText;
  }
  // The status is passed through sqlquote, while the number is formatted with std::to_string.
  static void incident(int number, const std::string& status) {
    exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (" + std::to_string(number) + "," +
         sqlquote(status) + ")");
  }
};

TEST_F(FailedWritesTest, RefusedSectionWritesAnswerTheirFailure) {
  incident(690, "Alarmiert");
  // Creates a section named `name` on incident 690 through newabschnitt and returns the handler's
  // body text.
  const auto newsection = [](const std::string& name) {
    return call(newabschnitt, request({{"einsatznummer", "690"}, {"bezeichnung", name}}));
  };
  {
    // While this guard exists, the test expects the section insert to fail and the handler to
    // answer "error".
    const RefusedWrites guard(ActionEnvironment::db(), "EINSATZABSCHNITTE");
    EXPECT_EQ(newsection("Nord"), "error");
  }
  // The failed section insert must leave no section, no journal entry and no telegram behind.
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = 690"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSATZVERLAUF WHERE EINSATZNUMMER = 690"), "0");
  EXPECT_TRUE(telegrams().empty());

  // The same call succeeds once the guard is gone, which shows that the earlier "error" came from
  // the refused write.
  EXPECT_EQ(newsection("Süd"), "ok");
  const std::string id = value("SELECT ID FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = 690");
  {
    const RefusedWrites guard(ActionEnvironment::db(), "EINSATZABSCHNITTE");
    // With writes to the table refused, the delete is answered with its failure text and the
    // section is kept.
    EXPECT_EQ(call(deleteabschnitt, request({{"einsatznummer", "690"}, {"abschnitt", id}})),
              "Der Abschnitt konnte nicht gelöscht werden!");
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = 690"), "1");
}

TEST_F(FailedWritesTest, ResourceHandlersAnswerTheirFailureTexts) {
  incident(691, "Alarmiert");
  exec("INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('FW-1', '2')");
  {
    const RefusedWrites guard(ActionEnvironment::db(), "EINSATZMITTEL");
    // With EINSATZMITTEL refused, saving the resource dialog answers "Fehler!".
    EXPECT_EQ(call(saveemdlg, request({{"rufname", "FW-1"}, {"bes1", "1"}, {"bes2", "1"}, {"bes3", "1"},
                                       {"abschnitt", ""}, {"auftrag", "Angriff"}})),
              "Fehler!");
    // A foreign resource that cannot be created is not dispatched.
    EXPECT_EQ(emzuteilen("FW-fremd", "691", request({{"createnew", "1"}}), session()), "Fehler beim Zuteilen des EM.");
  }
  {
    // With only the HISTORY table refused, the status change still fails as a whole.
    const RefusedWrites guard(ActionEnvironment::db(), "HISTORY");
    EXPECT_EQ(call(statusaction, request({{"rufname", "FW-1"}, {"status", "3"}})), "Fehler beim Setzen des Status!");
  }
  // Status '2' and no order: neither the dialog save nor the status change took effect.
  EXPECT_EQ(value("SELECT STATUS || '|' || COALESCE(AUFTRAG, '-') FROM EINSATZMITTEL WHERE RUFNAME = 'FW-1'"), "2|-");
  // The foreign resource was neither created nor linked to incident 691.
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSATZMITTEL WHERE RUFNAME = 'FW-fremd'"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM EM_EINSAETZE WHERE EINSATZNUMMER = 691"), "0");

  // Without a guard the same status change answers "OK".
  EXPECT_EQ(call(statusaction, request({{"rufname", "FW-1"}, {"status", "3"}})), "OK");
}

TEST_F(FailedWritesTest, ReportAndTriageAnswerTheirFailureTexts) {
  {
    const RefusedWrites guard(ActionEnvironment::db(), "EINSATZBERICHT");
    // Incident 692 is not inserted first; the refused EINSATZBERICHT write alone decides the
    // answer.
    EXPECT_EQ(call(ebneu, request({{"einsatznummer", "692"}})), "Der Einsatzbericht konnte nicht angelegt werden!");
  }
  incident(693, "Unwetter");
  {
    const RefusedWrites guard(ActionEnvironment::db(), "RUECKMELDUNGEN");
    // The storm rating is refused through its feedback table, yet the incident's own UWPRIO must
    // stay empty too.
    EXPECT_EQ(call(saveuwsichtung, request({{"action", "saveuwsichtung"}, {"param2", "693"}, {"keyvalue", "693"},
                                            {"fieldUWPRIO", "1"}})),
              "Fehlern beim Speichern des Unwettersichtung!");
  }
  // Nothing half-done is left: saving again starts from the same state.
  EXPECT_EQ(value("SELECT COALESCE(UWPRIO, '-') FROM EINSAETZE WHERE EINSATZNUMMER = 693"), "-");
  // None of the failed writes in this test sends a telegram.
  EXPECT_TRUE(telegrams().empty());
}

} // namespace
