// A user action that writes several rows writes all of them or none: the
// last of its writes is refused, nothing of the record is left (its first
// write neither), no telegram tells of it, and sending it again makes
// exactly one record.
#include "actionfixture.h"

#include "actions/mdlactions.h"
#include "actions/mdleinsatzmittel.h"
#include "actions/mdlereignisse.h"
#include "actions/mdlmanv.h"
#include "actions/mdlsavedata.h"
#include "host/vudided_ave.h"
#include "pages/mdlpageproducer.h"
#include "support/refusedwrites.h"

#include <string>

namespace {

using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);

// Fixture with two helpers: one that names a caller, and one that runs any action handler and
// returns its answer.
class WholeWritesTest : public ActionTest {
protected:
  // Sets user name and function on the record that session() returns, for handlers that act on the
  // caller's identity.
  static TSessionPtr user(const std::string& name, const std::string& function) {
    auto record = session();
    record->Benutzer = name;
    record->Funktion = function;
    return record;
  }
  // Builds a fresh request from the parameters on each call, so a retry never sees what the first
  // run changed in the request.
  static std::string call(Handler handler, const ParamList& params, const TSessionPtr& caller) {
    platform::RequestInfo req = request(params);
    platform::ResponseInfo response;
    handler(req, response, caller);
    return response.contentText;
  }
};

TEST_F(WholeWritesTest, ARefusedLastWriteLeavesNothingAndARetryMakesOneRecord) {
  // Page template that transportanforderung fills in; the expected failure answer below is built
  // from it.
  writefile("html/uhs/transportanf.htm", "Transportanforderung {MELDUNG}");
  // With both Update and Insert set, the retry in the last case first updates the old 7307 row to
  // "neu" and then inserts one more row, so its record goes from "1:alt" to "2:neu,neu".
  writefile("saveform.ini", "[ganz]\nAktiv=1\nUpdate=1\nInsert=1\nTable=RUECKMELDUNGEN\nKeyfield=EINSATZNUMMER\n");
  // Seed rows the cases act on, written before any guard exists.
  ActionEnvironment::db().execAll({
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (7301, 'Unwetter')",
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (7302, 'Alarmiert')",
      // Ganz 1 was released from 7304 and is its last active resource.
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (7304, 'Alarmiert')",
      "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZNUMMER) VALUES ('Ganz 1', '1', 7304)",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('Ganz 1', 7304, 1)",
      // Ganz 2 is dispatched to the new incident 7305.
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (7305, 'Erfasst')",
      "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ, EINSATZNUMMER) VALUES ('Ganz 2', '2', 7305, 7305)",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('Ganz 2', 7305, 1)",
      "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ, EINSATZNUMMER, BESATZUNG_GES) "
      "VALUES ('Ganz 3', '3', 7302, 7302, 0)",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV, BESATZUNG_GES) VALUES ('Ganz 3', 7302, 1, 0)",
      // 7306 is ended and shown on a display, with a reminder.
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (7306, 'Beendet')",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('Ganz 5', 7306, 1)",
      "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGE_GANZ', '7306')",
      "INSERT INTO ERINNERUNGEN (EINSATZNUMMER, BETREFF) VALUES (7306, 'ganz')",
      "INSERT INTO PATIENTEN (NAME, UHS_PAT, UHS_NAME) VALUES ('Ganz Transport', 1, 'UHS Stadtfest')",
      "INSERT INTO PATIENTEN (NAME, EINSATZNUMMER, EM) VALUES ('Ganz Edit', 17, 'RTW alt')",
      "INSERT INTO RUECKMELDUNGEN (EINSATZNUMMER, MELDUNG) VALUES (7307, 'alt')",
  });
  // The two IDs are read back because the params and record queries of the cases below need them.
  const std::string transported = value("SELECT ID FROM PATIENTEN WHERE NAME = 'Ganz Transport'");
  const std::string edited = value("SELECT ID FROM PATIENTEN WHERE NAME LIKE 'Ganz Edit%'");
  const auto post = user("ganz-uhs", "UHS Stadtfest");
  platform::RequestInfo transportform = request({});
  // The expected answer of the transport case: the template page with the failure message, made
  // for the same caller.
  const std::string transportfailed =
      makenewpage(ActionEnvironment::host().programFolder() + "html/uhs/transportanf.htm",
                  "<span class=\"label\">Die Transportanforderung konnte nicht gespeichert werden.</span>", post,
                  &transportform);

  // Per case: the table whose writes are refused, the events passed on to the guard when not
  // empty, the failure answer, the handler with its params and caller, and a query whose text must
  // read "nothing" after the refusal and "written" after the retry, e.g. emdispo goes from
  // "0:7304=1:Alarmiert" to "1:7302=1,7304=0:Beendet".
  const struct {
    std::string refused, events, answer;
    Handler handler;
    ParamList params;
    TSessionPtr caller;
    std::string record; // the record and its rows, one text
    std::string nothing, written;
  } cases[] = {
      {"EINSAETZE", "UPDATE",
       "<h1>Fehler</h1><p>Der Einsatz konnte wegen einer fehlerhaften Dateneingabe nicht erstellt werden.</p>",
       createeinsatz, {{"target", "einsatz"}, {"fieldORT", "Ganzstadt"}}, user("ganz-neu", "Einsatzleitung"),
       "SELECT COUNT(*) || ':' || COALESCE(LIST(ORT), '-') FROM EINSAETZE WHERE EROEFF_BENUTZER = 'ganz-neu'",
       "0:-", "1:Ganzstadt"},
      {"ERINNERUNGEN", "", "Fehler: Der Einsatz konnte nicht geschlossen werden.", closeeinsatz,
       {{"einsatznummer", "7306"}}, session(),
       "SELECT STATUS || ':' || (SELECT COUNT(*) FROM OPTIONEN WHERE WERT = '7306') || ':' || (SELECT AKTIV FROM "
       "EM_EINSAETZE WHERE RUFNAME = 'Ganz 5') || ':' || (SELECT COUNT(QUITTUNG_USER) FROM ERINNERUNGEN WHERE "
       "EINSATZNUMMER = 7306) FROM EINSAETZE WHERE EINSATZNUMMER = 7306",
       "Beendet:1:1:0", "Geschlossen:0:0:1"},
      {"PATIENTENVERLAUF", "", transportfailed, transportanforderung,
       {{"STICHWORT", "STICHWORT='RD 1'"}, {"ID", transported}, {"meldung", "Sturz"}, {"fieldZIELORT", "Klinikum"}},
       post,
       "SELECT COUNT(*) || ':' || (SELECT COALESCE(ZIELORT, '-') FROM PATIENTEN WHERE ID = " + transported +
           " AND UHS_TRANSPORT IS NOT DISTINCT FROM (SELECT MAX(EINSATZNUMMER) FROM EINSAETZE WHERE "
           "EROEFF_BENUTZER = 'ganz-uhs')) || ':' || (SELECT COUNT(*) FROM PATIENTENVERLAUF WHERE PATID = " +
           transported + ") FROM EINSAETZE WHERE EROEFF_BENUTZER = 'ganz-uhs'",
       "0:-:0", "1:Klinikum:1"},
      {"EINSAETZE", "", "Fehlern beim Speichern des Unwettersichtung!", saveuwsichtung,
       {{"action", "saveuwsichtung"}, {"param2", "7301"}, {"keyvalue", "7301"}, {"fieldUWPRIO", "1"}}, session(),
       "SELECT COUNT(*) || ':' || (SELECT COALESCE(UWPRIO, '-') FROM EINSAETZE WHERE EINSATZNUMMER = 7301) FROM "
       "RUECKMELDUNGEN WHERE EINSATZNUMMER = 7301",
       "0:-", "1:1"},
      {"EINSATZVERLAUF", "", "error", newabschnitt, {{"einsatznummer", "7302"}, {"bezeichnung", "Ganz Nord"}},
       session(),
       "SELECT COUNT(*) || ':' || (SELECT COUNT(*) FROM EINSATZVERLAUF WHERE EINSATZNUMMER = 7302) FROM "
       "EINSATZABSCHNITTE WHERE EINSATZNUMMER = 7302",
       "0:0", "1:1"},
      {"EINSAETZE", "", "Fehler beim Zuteilen des EM.", emdispo, {{"einsatznummer", "7302"}, {"rufname", "Ganz 1"}},
       session(),
       "SELECT COUNT(*) || ':' || (SELECT LIST(EINSATZNUMMER || '=' || AKTIV) FROM (SELECT * FROM EM_EINSAETZE "
       "WHERE RUFNAME = 'Ganz 1' ORDER BY EINSATZNUMMER)) || ':' || (SELECT STATUS FROM EINSAETZE WHERE "
       "EINSATZNUMMER = 7304) FROM HISTORY WHERE RUFNAME = 'Ganz 1'",
       "0:7304=1:Alarmiert", "1:7302=1,7304=0:Beendet"},
      {"EINSAETZE", "", "Fehler beim Setzen des Status!", statusaction, {{"rufname", "Ganz 2"}, {"status", "3"}},
       session(),
       "SELECT COUNT(*) || ':' || (SELECT STATUS FROM EINSATZMITTEL WHERE RUFNAME = 'Ganz 2') || ':' || (SELECT "
       "COUNT(STATUS1) FROM EM_EINSAETZE WHERE RUFNAME = 'Ganz 2') || ':' || (SELECT STATUS FROM EINSAETZE WHERE "
       "EINSATZNUMMER = 7305) FROM HISTORY WHERE RUFNAME = 'Ganz 2'",
       "0:2:0:Erfasst", "1:3:1:Alarmiert"},
      {"EINSATZMITTEL", "", "Fehler!", saveemdlg,
       {{"rufname", "Ganz 3"}, {"bes1", "1"}, {"bes2", "1"}, {"bes3", "1"}, {"abschnitt", "4"}}, session(),
       "SELECT BESATZUNG_GES || ':' || (SELECT COUNT(*) FROM EINSATZABSCHNITT_VERLAUF WHERE RUFNAME = 'Ganz 3') || "
       "':' || (SELECT COALESCE(ABSCHNITT, '-') FROM EINSATZMITTEL WHERE RUFNAME = 'Ganz 3') FROM EM_EINSAETZE "
       "WHERE RUFNAME = 'Ganz 3'",
       "0:0:-", "3:1:4"},
      {"EINSATZMITTEL", "", "Fehlern beim Speichern der Besatzung!", savebes,
       {{"action", "savebes"}, {"fieldBESATZUNG_1", "2"}, {"fieldBESATZUNG_2", "2"}, {"fieldBESATZUNG_3", "2"},
        {"keyvalue", "Ganz 3"}},
       session(),
       "SELECT E.BESATZUNG_GES || ':' || M.BESATZUNG_GES FROM EM_EINSAETZE E JOIN EINSATZMITTEL M ON M.RUFNAME = "
       "E.RUFNAME WHERE E.RUFNAME = 'Ganz 3'",
       "3:3", "6:6"},
      {"PATIENTENVERLAUF", "", "Fehler", addmanvpatient,
       {{"einsatznummer", "17"}, {"fieldNAME", "Ganz Manv"}, {"fieldSICHTUNGSKATEGORIE", "T1"}}, session(),
       "SELECT COUNT(*) || ':' || (SELECT COUNT(*) FROM PATIENTENVERLAUF V JOIN PATIENTEN P ON P.ID = V.PATID "
       "WHERE P.NAME = 'Ganz Manv') FROM PATIENTEN WHERE NAME = 'Ganz Manv'",
       "0:0", "1:1"},
      {"PATIENTENVERLAUF", "", "Fehler", editmanvpatient,
       {{"einsatznummer", "17"}, {"keyvalue", edited}, {"fieldNAME", "Ganz Edit neu"},
        {"fieldSICHTUNGSKATEGORIE", "T2"}},
       session(),
       "SELECT NAME || ':' || COALESCE(EM, '-') || ':' || (SELECT COUNT(*) FROM PATIENTENVERLAUF WHERE PATID = " +
           edited + ") FROM PATIENTEN WHERE ID = " + edited,
       "Ganz Edit:RTW alt:0", "Ganz Edit neu:-:1"},
      {"EREIGNISSE", "UPDATE", "Fehler: Die Angaben des Ereignisses wurden nicht gespeichert.", saveereignis,
       {{"fieldBEZEICHNUNG", "Ganz Ereignis"}, {"beginn_date", "12.06.2024"}, {"beginn_time", "10:00"},
        {"ende_date", "12.06.2024"}, {"ende_time", "12:00"}},
       session(),
       "SELECT COUNT(*) || ':' || COALESCE(MIN(LASTUSER), '-') FROM EREIGNISSE WHERE BEZEICHNUNG = 'Ganz Ereignis'",
       "0:-", "1:mueller"},
      {"RUECKMELDUNGEN", "INSERT", "Fehlern beim Speichern der Daten!", saveform,
       {{"action", "ganz"}, {"keyvalue", "7307"}, {"fieldEINSATZNUMMER", "7307"}, {"fieldMELDUNG", "neu"}},
       session(), "SELECT COUNT(*) || ':' || LIST(MELDUNG) FROM RUECKMELDUNGEN WHERE EINSATZNUMMER = 7307",
       "1:alt", "2:neu,neu"},
  };
  // Each case runs twice: first under the guard, then freely, on the same data.
  for (const auto& c : cases) {
    // Names the refused table and the record query, so a failure shows which case it came from.
    SCOPED_TRACE(c.refused + " " + c.record);
    {
      // The guard lives only in this inner block, so the retry below runs with writes allowed
      // again.
      const RefusedWrites guard = c.events.empty() ? RefusedWrites(ActionEnvironment::db(), c.refused)
                                                   : RefusedWrites(ActionEnvironment::db(), c.refused, c.events);
      // The telegram count is taken before the call, so the equality after it shows that the
      // refused action sent no telegram.
      const std::size_t told = telegrams().size();
      EXPECT_EQ(call(c.handler, c.params, c.caller), c.answer);
      EXPECT_EQ(telegrams().size(), told);
    }
    // Read after the guard is gone, so it sees what was committed: every write of the action, the
    // earlier ones included, must have been undone.
    EXPECT_EQ(value(c.record), c.nothing);
    // The retry must not answer with the failure text.
    EXPECT_NE(call(c.handler, c.params, c.caller), c.answer);
    // The record now shows exactly one new record, e.g. "1:Ganzstadt" for createeinsatz.
    EXPECT_EQ(value(c.record), c.written);
  }
}

} // namespace
