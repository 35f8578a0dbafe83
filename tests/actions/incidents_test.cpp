// Opening, editing and closing incidents, the first-aid post's transport
// request and the station roster, against the fixture database.
#include "actionfixture.h"

#include "actions/mdlactions.h"
#include "pages/mdlpageproducer.h"
#include "support/refusedwrites.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);

// Wraps a message in the "label" span, the form the handlers use when they put a message into a
// page.
std::string label(const std::string& text) { return "<span class=\"label\">" + text + "</span>"; }

// Fixture for opening, editing and closing incidents. SetUp maps three site names to stub pages
// and writes the transport request form.
class IncidentLifecycleTest : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Distinct pages for the sites the handlers answer with.
    std::string sites = "[default]\n";
    // Each name gets a mapping line and a page "Seite <name> {MELDUNG}", so an answer shows which
    // site was rendered.
    for (const std::string name : {"einsatz", "patienten", "wacheinteilung"}) {
      sites += name + "=lifecycle/" + name + ".htm\n";
      writefile("html/lifecycle/" + name + ".htm", "Seite " + name + " {MELDUNG}");
    }
    writefile("showsite.dat", sites);
    writefile("html/uhs/transportanf.htm", "Transportanforderung {MELDUNG}");
    // New incidents keep clear of the fixture's and these tests' numbers.
    value("SELECT GEN_ID(GEN_EINSAETZE_ID, MAXVALUE(0, 10000 - GEN_ID(GEN_EINSAETZE_ID, 0))) FROM RDB$DATABASE");
  }
  void TearDown() override {
    std::filesystem::remove(ActionEnvironment::host().programFolder() + "showsite.dat");
    ActionTest::TearDown();
  }

  static void exec(const std::string& sql) { ActionEnvironment::db().exec(sql); }
  // Sets the user name and function on the record returned by session(). The function defaults to
  // "Einsatzleitung".
  static TSessionPtr user(const std::string& name, const std::string& function = "Einsatzleitung") {
    auto record = session();
    record->Benutzer = name;
    record->Funktion = function;
    return record;
  }
  // The request is passed by reference, so a test can render the expected site from the request as
  // the handler left it.
  static std::string call(Handler handler, platform::RequestInfo& req, const TSessionPtr& caller) {
    platform::ResponseInfo response;
    handler(req, response, caller);
    return response.contentText;
  }
};

// The answer expected when the database refuses a value in a new incident or in an edit.
const std::string kErroneous =
    "<h1>Fehler</h1><p>Der Einsatz konnte wegen einer fehlerhaften Dateneingabe nicht erstellt werden.</p>";

TEST_F(IncidentLifecycleTest, NewIncidentIsOpenedByTheUserAndFilledFromTheForm) {
  // A number that is no whole number counts as none.
  for (const std::string given : {"", "17%"}) {
    SCOPED_TRACE(given);
    // A separate user for each case lets the query by opening user find exactly this incident.
    const std::string name = "anleger" + given;
    const auto caller = user(name);
    auto req = request({{"einsatznummer", given}, {"target", "einsatz"}, {"fieldORT", "Anlegestadt"},
                        {"fieldMELDUNG", "Rauch aus Keller's Fenster"}});
    const std::string answer = call(createeinsatz, req, caller);
    const std::string number = value("SELECT EINSATZNUMMER FROM EINSAETZE WHERE EROEFF_BENUTZER = '" + name + "'");
    EXPECT_EQ(answer, site("einsatz", "", req, caller));
    EXPECT_NE(answer.find("Seite einsatz"), std::string::npos);
    // The new incident has status "Erfasst", the caller as intake user, the form's place and
    // report, and both opening times.
    EXPECT_EQ(value("SELECT STATUS || '|' || MELDUNGSEINGANG_BENUTZER || '|' || ORT || '|' || MELDUNG || '|' || "
                    "IIF(EROEFF IS NULL OR MELDUNGSEINGANG IS NULL, '-', 'Zeiten') "
                    "FROM EINSAETZE WHERE EINSATZNUMMER = " + number),
              "Erfasst|" + name + "|Anlegestadt|Rauch aus Keller's Fenster|Zeiten");
    EXPECT_EQ(telegrams().back(), "EINSATZ|NEW|" + number);
  }
  EXPECT_EQ(telegrams().size(), 2u);
  EXPECT_EQ(value("SELECT ORT FROM EINSAETZE WHERE EINSATZNUMMER = 17"), "Musterstadt");
}

TEST_F(IncidentLifecycleTest, EditChangesOpenIncidentsOnlyAndRefusesClosedOrUnknownOnes) {
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT) VALUES (4301, 'Alarmiert', 'Altort')");
  auto open = request({{"einsatznummer", "4301"}, {"target", "einsatz"}, {"fieldORT", "Neuort"}});
  // An open incident is edited in place. It keeps status "Alarmiert", gets the new place and sends
  // one UPDATE telegram.
  EXPECT_EQ(call(createeinsatz, open, session()), site("einsatz", "", open, session()));
  EXPECT_EQ(value("SELECT STATUS || '|' || ORT FROM EINSAETZE WHERE EINSATZNUMMER = 4301"), "Alarmiert|Neuort");
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|UPDATE|4301"}));

  // A closed incident (18) keeps its data, and the answer says why.
  const struct {
    const char* number;
    const char* answer;
  } refused[] = {
      {"18", "Fehler: Dieser Einsatz ist abgeschlossen. Die Änderungen wurden nicht gespeichert."},
      {"4399", "Fehler: Diesen Einsatz gibt es nicht. Die Änderungen wurden nicht gespeichert."},
  };
  // The closed incident 18 and the unknown incident 4399 are each refused with their own text. The
  // sent STATUS is not applied.
  for (const auto& c : refused) {
    auto req = request({{"einsatznummer", c.number}, {"target", "einsatz"}, {"fieldORT", "Neuort"},
                        {"fieldSTATUS", "Erfasst"}});
    EXPECT_EQ(call(createeinsatz, req, session()), c.answer) << c.number;
  }
  EXPECT_EQ(value("SELECT STATUS || '|' || ORT FROM EINSAETZE WHERE EINSATZNUMMER = 18"), "Geschlossen|Neudorf");
  // The unknown number is not created by the refused edit.
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSAETZE WHERE EINSATZNUMMER = 4399"), "0");
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|UPDATE|4301"}));
}

TEST_F(IncidentLifecycleTest, NewIncidentTakesTheCoordinatesOfItsObjectOrStreet) {
  // An object "Rathaus" at 8.65/50.11 and its street at 8.66/50.12. "Kirche" has no object row, so
  // that case expects the street's coordinates.
  exec("INSERT INTO OBJEKTE (ID, OBJEKT, ORT, STRASSE, HAUSNUMMER, KOORDX, KOORDY) "
       "VALUES (4390, 'Rathaus', 'Geostadt', 'Marktplatz', '1', 8.65, 50.11)");
  exec("INSERT INTO STRASSEN (ID, STRASSE, ORT, ORTSTEIL, KOORDX, KOORDY) "
       "VALUES (4391, 'Marktplatz', 'Geostadt', 'Mitte', 8.66, 50.12)");
  const struct {
    const char* user;
    const char* objekt;
    const char* coordinates;
  } cases[] = {{"objektanleger", "Rathaus", "865|5011"}, {"strassenanleger", "Kirche", "866|5012"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    auto req = request({{"target", "einsatz"}, {"fieldORT", "Geostadt"}, {"fieldORTSTEIL", "Mitte"},
                        {"fieldSTRASSE", "Marktplatz"}, {"fieldHAUSNUMMER", "1"}, {"fieldOBJEKTNAME", c.objekt}});
    // Counting the telegrams first lets only this call's telegrams be compared: a MAP telegram and
    // then NEW.
    const std::size_t sent = telegrams().size();
    call(createeinsatz, req, user(c.user));
    const std::string number =
        value(std::string("SELECT EINSATZNUMMER FROM EINSAETZE WHERE EROEFF_BENUTZER = '") + c.user + "'");
    // The coordinates are compared times 100 and rounded, so 8.65 appears as 865 without any float
    // formatting.
    EXPECT_EQ(value("SELECT CAST(ROUND(KOORDX * 100) AS INTEGER) || '|' || CAST(ROUND(KOORDY * 100) AS INTEGER) "
                    "FROM EINSAETZE WHERE EINSATZNUMMER = " + number),
              c.coordinates);
    const strings all = telegrams();
    EXPECT_EQ(strings(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()),
              (strings{"MAP|EINSATZ|" + number, "EINSATZ|NEW|" + number}));
  }
}

TEST_F(IncidentLifecycleTest, FailedSavesAnswerWithTheErroneousEntryText) {
  // The database refuses the malformed date: the new incident is not kept.
  auto fresh = request({{"target", "einsatz"}, {"fieldORT", "Irgendwo"}, {"fieldUWTIMESTAMP", "31.13.2020"}});
  // The date 31.13.2020 has no 13th month. The new incident is not kept and the erroneous-entry
  // page is returned.
  EXPECT_EQ(call(createeinsatz, fresh, user("fehleingabe")), kErroneous);
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSAETZE WHERE EROEFF_BENUTZER = 'fehleingabe'"), "0");

  // An edit that fails leaves the incident as it was.
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, ORT) VALUES (4302, 'Alarmiert', 'Altort')");
  // The same bad value in an edit leaves the existing incident as it was.
  auto edit = request({{"einsatznummer", "4302"}, {"fieldORT", "Irgendwo"}, {"fieldUWTIMESTAMP", "31.13.2020"}});
  EXPECT_EQ(call(createeinsatz, edit, session()), kErroneous);
  EXPECT_EQ(value("SELECT STATUS || '|' || ORT FROM EINSAETZE WHERE EINSATZNUMMER = 4302"), "Alarmiert|Altort");

  // No number from the database (the user name does not fit its column): nothing follows.
  auto unnumbered = request({{"target", "einsatz"}, {"fieldORT", "Irgendwo"}});
  // A 60-character user name does not fit the column, so no number comes back. The handler answers
  // with its own page and log line and writes nothing.
  EXPECT_EQ(call(createeinsatz, unnumbered, user(std::string(60, 'x'))),
            "<h1>Fehler bei der Einsatzerstellung</h1><p>Der Einsatz wurde nicht angelegt.</p>");
  const auto lines = newlog();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Fehler Createeinsatz: Der Einsatz wurde nicht angelegt."),
            lines.end());
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSAETZE WHERE ORT = 'Irgendwo'"), "0");
  EXPECT_TRUE(telegrams().empty());
}

// Cases: no number and "%" count as missing, 18 and the unknown 999999 are answered as closed, and
// 17 still has active vehicles.
TEST_F(IncidentLifecycleTest, CloseRefusesWithoutNumberForClosedIncidentsAndWhileResourcesWork) {
  const std::string closedbefore = value("SELECT COUNT(*) FROM EINSAETZE WHERE STATUS = 'Geschlossen'");
  const struct {
    const char* number;
    const char* answer;
  } cases[] = {
      {"", "Keine Einsatznummer"},
      {"%", "Keine Einsatznummer"},
      {"18", "Einsatz ist bereits geschlossen!"},
      {"999999", "Einsatz ist bereits geschlossen!"},
      {"17", "In diesem Einsatz sind noch Fahrzeuge aktiv!"},
  };
  for (const auto& c : cases) {
    auto req = request({{"einsatznummer", c.number}});
    EXPECT_EQ(call(closeeinsatz, req, session()), c.answer) << c.number;
  }
  // No incident was closed, and 17 kept its status.
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSAETZE WHERE STATUS = 'Geschlossen'"), closedbefore);
  EXPECT_EQ(value("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = 17"), "Alarmiert");
  EXPECT_TRUE(telegrams().empty());
}

TEST_F(IncidentLifecycleTest, CloseReleasesEverythingOfTheIncidentAndNothingElse) {
  // Incident 4310 with a resource, its link, a checklist, a patient entry, display options and a
  // reminder. Matching rows for incident 17, an option holding 43100 and another option holding
  // 4310 must survive the close.
  ActionEnvironment::db().execAll({
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (4310, 'Beendet')",
      "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZNUMMER) VALUES ('CL 1', '1', 4310)",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('CL 1', 4310, 1)",
      "INSERT INTO CHECKLISTEN (EINSATZNUMMER, BEZEICHNUNG, AKTIV) VALUES (4310, 'schliessen', 1)",
      "INSERT INTO CHECKLISTEN (EINSATZNUMMER, BEZEICHNUNG, AKTIV) VALUES (17, 'schliessen', 1)",
      "INSERT INTO PATEINGABE (EINSATZNUMMER, AKTIV) VALUES (4310, 1)",
      "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGE_T1', '4310')",
      "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGE_T2', '43100')",
      "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('ANDEREANZEIGE_T', '4310')",
      "INSERT INTO ERINNERUNGEN (EINSATZNUMMER, BETREFF) VALUES (4310, 'schliessen')",
      "INSERT INTO ERINNERUNGEN (EINSATZNUMMER, BETREFF) VALUES (17, 'schliessen')",
  });
  auto req = request({{"einsatznummer", "4310"}});
  EXPECT_EQ(call(closeeinsatz, req, user("schliesser")), "OK");

  // Closing sets status "Geschlossen", the closing user and an end time.
  EXPECT_EQ(value("SELECT STATUS || '|' || ENDE_BENUTZER || '|' || IIF(ENDE IS NULL, '-', 'Ende') "
                  "FROM EINSAETZE WHERE EINSATZNUMMER = 4310"),
            "Geschlossen|schliesser|Ende");
  // The resource no longer belongs to an incident. A NULL number is shown as 0.
  EXPECT_EQ(value("SELECT COALESCE(EINSATZNUMMER, 0) FROM EINSATZMITTEL WHERE RUFNAME = 'CL 1'"), "0");
  EXPECT_EQ(value("SELECT AKTIV FROM EM_EINSAETZE WHERE RUFNAME = 'CL 1'"), "0");
  EXPECT_EQ(value("SELECT AKTIV FROM PATEINGABE WHERE EINSATZNUMMER = 4310"), "0");
  // Only the checklist of incident 17 is still active.
  EXPECT_EQ(value("SELECT LIST(EINSATZNUMMER || '=' || AKTIV) FROM CHECKLISTEN WHERE BEZEICHNUNG = 'schliessen' "
                  "AND AKTIV = 1"),
            "17=1");
  // The option EINSATZANZEIGE_T1 pointing at 4310 is gone, so it must have been deleted.
  // ANDEREANZEIGE_T with the same value stays.
  EXPECT_EQ(value("SELECT LIST(NAME) FROM OPTIONEN WHERE NAME LIKE '%ANZEIGE_T1' OR WERT = '4310'"),
            "ANDEREANZEIGE_T");
  // The option holding 43100 stays, so the value is matched exactly, not as a prefix.
  EXPECT_EQ(value("SELECT COUNT(*) FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE_T2'"), "1");
  // Only the reminder of 4310 is acknowledged, with the closing user and times.
  EXPECT_EQ(value("SELECT LIST(EINSATZNUMMER || '=' || QUITTUNG_USER) FROM ERINNERUNGEN WHERE BETREFF = 'schliessen' "
                  "AND QUITTUNG_TIMESTAMP IS NOT NULL AND AKTIVIERUNG_SERVER IS NOT NULL"),
            "4310=schliesser");
  // One incident update telegram and one checklist telegram with -1.
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|UPDATE|4310", "UPDATE|CHECKLIST|-1"}));

  // A second close is refused. The first closing user and the two telegrams remain.
  EXPECT_EQ(call(closeeinsatz, req, session()), "Einsatz ist bereits geschlossen!");
  EXPECT_EQ(value("SELECT ENDE_BENUTZER FROM EINSAETZE WHERE EINSATZNUMMER = 4310"), "schliesser");
  EXPECT_EQ(telegrams().size(), 2u);
}

// Adds two first-aid posts and a patient at each. "UHS Nord" runs from yesterday to tomorrow and
// has an address and coordinates. "UHS Alt" ended yesterday.
class TransportTest : public IncidentLifecycleTest {
protected:
  void SetUp() override {
    IncidentLifecycleTest::SetUp();
    // Matched by name, so that the tests of one run share these rows.
    ActionEnvironment::db().execAll({
        "UPDATE OR INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE, ORT, ORTSTEIL, OBJEKTNAME, STRASSE, HAUSNUMMER, "
        "KOORDX, KOORDY) VALUES ('UHS Nord', DATEADD(-1 DAY TO CURRENT_TIMESTAMP), "
        "DATEADD(1 DAY TO CURRENT_TIMESTAMP), 'Festplatz', 'Nord', 'Zelt 3', 'Ringstraße', '5a', 8.5, 50.25) "
        "MATCHING (BEZEICHNUNG)",
        "UPDATE OR INSERT INTO UHS (BEZEICHNUNG, BEGINN, ENDE) VALUES ('UHS Alt', "
        "DATEADD(-3 DAY TO CURRENT_TIMESTAMP), DATEADD(-1 DAY TO CURRENT_TIMESTAMP)) MATCHING (BEZEICHNUNG)",
        "UPDATE OR INSERT INTO PATIENTEN (NAME, UHS_PAT, UHS_NAME, UHS_TRANSPORT) "
        "VALUES ('Transport Nord', 1, 'UHS Nord', NULL) MATCHING (NAME)",
        "UPDATE OR INSERT INTO PATIENTEN (NAME, UHS_PAT, UHS_NAME, UHS_TRANSPORT) "
        "VALUES ('Transport Alt', 1, 'UHS Alt', NULL) MATCHING (NAME)",
    });
    // The patient IDs are read back after the upsert because the rows are matched by name.
    patient = value("SELECT ID FROM PATIENTEN WHERE NAME = 'Transport Nord'");
    otherpatient = value("SELECT ID FROM PATIENTEN WHERE NAME = 'Transport Alt'");
  }

  // Renders the transport form with a labelled message, which is the expected answer for refusals
  // that stay on the form.
  std::string formpage(const std::string& message, const platform::RequestInfo& req, const TSessionPtr& caller) {
    return makenewpage(ActionEnvironment::host().programFolder() + "html/uhs/transportanf.htm", label(message), caller,
                       &req);
  }
  // Counts the incidents opened by the post's user, to show whether a request created one.
  std::string incidents() { return value("SELECT COUNT(*) FROM EINSAETZE WHERE EROEFF_BENUTZER = 'uhs-nord'"); }

  // The user's function names the post: "UHS Nord" is the running post.
  const TSessionPtr nord = user("uhs-nord", "UHS Nord");
  std::string patient, otherpatient;
};

const std::string kDouble = "Achtung: Eine Transportanforderung wurde doppelt gestellt und daher ignoriert.";

TEST_F(TransportTest, RefusalsWriteNothing) {
  const std::string invalid = "Das gewählte Stichwort ist ungültig.";
  const std::string before = incidents();
  // The same user with the function of the post that has ended.
  const auto alt = user("uhs-nord", "UHS Alt");
  const struct {
    std::string keyword, id;
    TSessionPtr caller;
    std::string message;
    bool formpage;
  } cases[] = {
      {"", patient, nord, "Kein Stichwort gewählt!", true},
      {"STICHWORT='RD 1' WHERE 1=1 --", patient, nord, invalid, true},
      {"STICHWORT='RD 1'),ORT=(1", patient, nord, invalid, true},
      {"STATUS=STATUS", patient, nord, invalid, true},
      {"STICHWORT='RD 1',EINSATZART", patient, nord, invalid, true},
      {"STICHWORT='RD 1',", patient, nord, invalid, true},
      {"STICHWORT='offen", patient, nord, invalid, true},
      {"\"STATUS\"='Geschlossen'", patient, nord, invalid, true},
      {"1STICHWORT='RD 1'", patient, nord, invalid, true},
      {"STICHWORT='RD 1'", patient, alt, "Keine Berechtigung zum Erstellen einer Transportanforderung.", true},
      {"STICHWORT='RD 1'", otherpatient, nord, kDouble, false},
      {"STICHWORT='RD 1'", patient + " OR 1=1", nord, kDouble, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword + " / " + c.id);
    auto req = request({{"STICHWORT", c.keyword}, {"ID", c.id}, {"meldung", "abgewiesen"}});
    const std::string expected =
        c.formpage ? formpage(c.message, req, c.caller) : site("patienten", label(c.message), req, c.caller);
    EXPECT_EQ(call(transportanforderung, req, c.caller), expected);
  }
  // No refused request opened an incident, marked a patient or sent a telegram.
  EXPECT_EQ(incidents(), before);
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE UHS_TRANSPORT IS NOT NULL AND NAME LIKE 'Transport %'"), "0");
  EXPECT_TRUE(telegrams().empty());
}

TEST_F(TransportTest, RequestOpensAnIncidentAtThePostOnce) {
  const std::string before = incidents();
  // Two assignments, the second holding a comma and doubled quotes. They are expected back as "RD
  // 1" and "Transport, liegend 'dringend'".
  auto req = request({{"STICHWORT", "STICHWORT='RD 1', STICHWORT_KLARTEXT='Transport, liegend ''dringend'''"},
                      {"ID", patient}, {"meldung", "Sturz vom Fahrgeschäft"}, {"fieldZIELORT", "Klinikum Mitte"}});
  const std::string answer = call(transportanforderung, req, nord);
  // MAX finds the incident this request opened among those of the post's user.
  const std::string s = value("SELECT MAX(EINSATZNUMMER) FROM EINSAETZE WHERE EROEFF_BENUTZER = 'uhs-nord'");
  EXPECT_EQ(answer, site("patienten", label("Einsatz \"" + s + "\" erstellt."), req, nord));
  // The incident takes the post's place, district, object, street and house number, the form's
  // report and the keyword, with status "Erfasst".
  EXPECT_EQ(value("SELECT STATUS || '|' || ORT || '|' || ORTSTEIL || '|' || OBJEKTNAME || '|' || STRASSE || '|' || "
                  "HAUSNUMMER || '|' || MELDUNG || '|' || STICHWORT || '|' || STICHWORT_KLARTEXT "
                  "FROM EINSAETZE WHERE EINSATZNUMMER = " + s),
            "Erfasst|Festplatz|Nord|Zelt 3|Ringstraße|5a|Sturz vom Fahrgeschäft|RD 1|Transport, liegend 'dringend'");
  // The join holds only if the incident's coordinates equal the post's.
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSAETZE E JOIN UHS U ON U.KOORDX = E.KOORDX AND U.KOORDY = E.KOORDY "
                  "WHERE U.BEZEICHNUNG = 'UHS Nord' AND E.EINSATZNUMMER = " + s),
            "1");
  // The patient is marked with the new incident as both transport and incident number, and with
  // the destination from the form.
  EXPECT_EQ(value("SELECT UHS_TRANSPORT || '|' || EINSATZNUMMER || '|' || ZIELORT FROM PATIENTEN WHERE ID = " + patient),
            s + "|" + s + "|Klinikum Mitte");
  // The patient's history records the request under the post's user.
  EXPECT_EQ(value("SELECT LIST(ADD_USER || ': ' || EINTRAG) FROM PATIENTENVERLAUF WHERE PATID = " + patient),
            "uhs-nord: Transport angefordert (Einsatz " + s + ").");
  EXPECT_EQ(telegrams(), strings{"EINSATZ|NEW|" + s});

  auto again = request({{"STICHWORT", "STICHWORT='RD 1'"}, {"ID", patient}, {"meldung", "nochmal"}});
  // A second request for the same patient is answered as double. Incident count and telegram count
  // each stay at one more than before.
  EXPECT_EQ(call(transportanforderung, again, nord), site("patienten", label(kDouble), again, nord));
  EXPECT_EQ(std::stoi(incidents()), std::stoi(before) + 1);
  EXPECT_EQ(telegrams().size(), 1u);
}

TEST_F(TransportTest, AFailedRequestSaysSoOnTheForm) {
  auto req = request({{"STICHWORT", "STICHWORT='RD 1'"}, {"ID", patient}, {"meldung", "Sturz"}});
  std::string answer;
  {
    // With PATIENTEN refused, the failure is reported on the form. The patient stays unmarked and
    // no telegram is sent.
    const RefusedWrites guard(ActionEnvironment::db(), "PATIENTEN");
    answer = call(transportanforderung, req, nord);
  }
  EXPECT_EQ(answer, formpage("Die Transportanforderung konnte nicht gespeichert werden.", req, nord));
  EXPECT_EQ(value("SELECT COALESCE(UHS_TRANSPORT, '-') FROM PATIENTEN WHERE ID = " + patient), "-");
  EXPECT_TRUE(telegrams().empty());
}

TEST_F(IncidentLifecycleTest, RosterFormWritesEveryRow) {
  exec("INSERT INTO WACHEINTEILUNG (POS, BESCHRIFTUNG) VALUES (1, 'Wache 1')");
  exec("INSERT INTO WACHEINTEILUNG (POS, BESCHRIFTUNG) VALUES (2, 'Wache 2')");
  // One value for column WERT1 is written into both rows of the roster.
  auto req = request({{"fieldWERT1", "Zug 2"}});
  EXPECT_EQ(call(savewacheinteilung, req, session()), site("wacheinteilung", "", req, session()));
  EXPECT_EQ(value("SELECT LIST(BESCHRIFTUNG || '=' || WERT1) FROM (SELECT * FROM WACHEINTEILUNG ORDER BY POS)"),
            "Wache 1=Zug 2,Wache 2=Zug 2");

  // The unknown field makes the save fail, and no row gets "Zug 3".
  auto failing = request({{"fieldWERT1", "Zug 3"}, {"fieldGIBTSNICHT", "1"}});
  EXPECT_EQ(call(savewacheinteilung, failing, session()), "Fehlern beim Speichern der Wacheinteilung!");
  EXPECT_EQ(value("SELECT COUNT(*) FROM WACHEINTEILUNG WHERE WERT1 = 'Zug 3'"), "0");
}

} // namespace
