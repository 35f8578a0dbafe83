// The parts of an open incident: sections, command data, the incident report
// and storm triage, against the fixture database.
#include "actionfixture.h"

#include "actions/mdlactions.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);

// Fixture for incident parts. SetUp maps five site names to stub pages that read "Seite <name>
// {MELDUNG}", so an answer shows which site a handler rendered.
class IncidentRecordsTest : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Distinct pages for the sites the handlers answer with.
    std::string sites = "[default]\n";
    // The loop writes both the mapping line and the page file for each name.
    for (const std::string name : {"ebedit", "ebmain", "ebabschluss", "unwetterliste", "einsatzliste"}) {
      sites += name + "=records/" + name + ".htm\n";
      writefile("html/records/" + name + ".htm", "Seite " + name + " {MELDUNG}");
    }
    writefile("showsite.dat", sites);
  }
  void TearDown() override {
    std::filesystem::remove(ActionEnvironment::host().programFolder() + "showsite.dat");
    ActionTest::TearDown();
  }

  static void exec(const std::string& sql) { ActionEnvironment::db().exec(sql); }
  // The request is taken by value and passed as the handler's mutable reference.
  static std::string call(Handler handler, platform::RequestInfo req) {
    platform::ResponseInfo response;
    handler(req, response, session());
    return response.contentText;
  }
  // The answer and the site it should be, both for the request as the handler leaves it.
  static std::pair<std::string, std::string> callsite(Handler handler, platform::RequestInfo req,
                                                      const std::string& name) {
    // The expected site is rendered from req after the handler has run on it, so any change the
    // handler made to the request is included.
    platform::ResponseInfo response;
    handler(req, response, session());
    return {response.contentText, site(name, "", req, session())};
  }
  // A section of the incident; its ID.
  static std::string section(int incident, const std::string& name) {
    // The name is spliced into the SQL as it stands. MAX(ID) returns the newest section of that
    // name, which is the one just inserted even when earlier runs left some.
    exec("INSERT INTO EINSATZABSCHNITTE (EINSATZNUMMER, BEZEICHNUNG) VALUES (" + std::to_string(incident) + ", '" +
         name + "')");
    return value("SELECT MAX(ID) FROM EINSATZABSCHNITTE WHERE BEZEICHNUNG = '" + name + "'");
  }
};

TEST_F(IncidentRecordsTest, SectionAndCommandChangesAreRefusedWithoutNumberOrOnClosedIncidents) {
  // Incident 18 is answered as already closed by these handlers, so this section must survive
  // every case.
  const std::string closedsection = section(18, "geschlossen");
  const struct {
    Handler handler;
    ParamList params;
    const char* answer;
  } cases[] = {
      {abschnittupdate, {{"id", closedsection}, {"bezeichnung", "neu"}}, "Keine Einsatznummer"},
      {abschnittupdate, {{"einsatznummer", "%"}, {"id", closedsection}}, "Keine Einsatznummer"},
      {abschnittupdate, {{"einsatznummer", "18"}, {"bezeichnung", "neu"}}, "Kein Abschnitt angegeben"},
      {abschnittupdate, {{"einsatznummer", "18"}, {"id", "%"}}, "Kein Abschnitt angegeben"},
      {abschnittupdate, {{"einsatznummer", "18"}, {"id", closedsection}, {"bezeichnung", "neu"}},
       "Einsatz ist bereits geschlossen!"},
      {deleteabschnitt, {{"abschnitt", closedsection}}, "Keine Einsatznummer"},
      {deleteabschnitt, {{"einsatznummer", "18"}}, "Kein Abschnitt angegeben"},
      {deleteabschnitt, {{"einsatznummer", "18"}, {"abschnitt", closedsection}}, "Einsatz ist bereits geschlossen!"},
      {deleteabschnitt, {{"einsatznummer", "999999"}, {"abschnitt", closedsection}},
       "Einsatz ist bereits geschlossen!"},
      {saveeinsatzleitung, {{"el_name", "Meier"}}, "Keine Einsatznummer"},
      {saveeinsatzleitung, {{"einsatznummer", "18"}, {"el_name", "Meier"}}, "Einsatz ist bereits geschlossen!"},
  };
  // The refusal text is streamed with each failure so that the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(call(c.handler, request(c.params)), c.answer) << c.answer;
  // None of the cases touched the section, the command data of incident 18 or the telegram list.
  EXPECT_EQ(value("SELECT BEZEICHNUNG FROM EINSATZABSCHNITTE WHERE ID = " + closedsection), "geschlossen");
  EXPECT_EQ(value("SELECT COUNT(*) FROM EINSAETZE_KOMMUNIKATION WHERE EINSATZNUMMER = 18"), "0");
  EXPECT_TRUE(telegrams().empty());
}

TEST_F(IncidentRecordsTest, SectionUpdateChangesOnlyTheNamedSectionOfTheIncident) {
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (4401, 'Alarmiert')");
  // Two sections on incident 4401 and one on incident 17, so the update can be checked against a
  // sibling and a section from another incident.
  const std::string mine = section(4401, "Abschnitt Nord"), other = section(4401, "Abschnitt Süd");
  const std::string elsewhere = section(17, "Abschnitt fremd");
  // The new name contains an apostrophe, which must be stored as typed.
  const auto update = [](const std::string& id) {
    return call(abschnittupdate, request({{"einsatznummer", "4401"}, {"id", id}, {"bezeichnung", "Nord's Ecke"},
                                          {"eal", "Schmidt"}, {"rufname", "ELW 1"}, {"kanal", "DMO 307"}}));
  };
  EXPECT_EQ(update(mine), "OK");
  EXPECT_EQ(update(elsewhere), "OK");
  // ORDER BY ID in the subquery fixes the order of the list: the named section changed, its
  // sibling and the other incident's section did not.
  EXPECT_EQ(value("SELECT LIST(BEZEICHNUNG || '|' || COALESCE(EAL, '-') || '|' || COALESCE(RUFNAME, '-') || '|' || "
                  "COALESCE(KANAL, '-'), ';') FROM (SELECT * FROM EINSATZABSCHNITTE WHERE ID IN (" +
                  mine + "," + other + "," + elsewhere + ") ORDER BY ID)"),
            "Nord's Ecke|Schmidt|ELW 1|DMO 307;Abschnitt Süd|-|-|-;Abschnitt fremd|-|-|-");
  // Each update sends two telegrams, the incident's section list and then the section ID, even the
  // one that changed nothing.
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|ABSCHNITTE|4401", "UPDATE|ABSCHNITT|" + mine, "EINSATZ|ABSCHNITTE|4401",
                                  "UPDATE|ABSCHNITT|" + elsewhere}));
}

TEST_F(IncidentRecordsTest, SectionIsDeletedOnlyWithoutResourcesInIt) {
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (4402, 'Alarmiert')");
  const std::string busy = section(4402, "belegt"), free = section(4402, "frei");
  // AB 1 is placed in the busy section through its ABSCHNITT column, which holds the section's ID.
  exec("INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZNUMMER, ABSCHNITT) VALUES ('AB 1', '3', 4402, '" + busy +
       "')");
  // A section with a resource in it is refused before any telegram is sent.
  EXPECT_EQ(call(deleteabschnitt, request({{"einsatznummer", "4402"}, {"abschnitt", busy}})),
            "Es sind noch Einsatzmittel in diesem Abschnitt aktiv!");
  EXPECT_TRUE(telegrams().empty());
  EXPECT_EQ(call(deleteabschnitt, request({{"einsatznummer", "4402"}, {"abschnitt", free}})), "OK");
  // Only "belegt" remains, so the free section was removed and the busy one kept.
  EXPECT_EQ(value("SELECT LIST(BEZEICHNUNG) FROM EINSATZABSCHNITTE WHERE EINSATZNUMMER = 4402"), "belegt");
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|ABSCHNITTE|4402", "UPDATE|ABSCHNITT|" + free}));
}

TEST_F(IncidentRecordsTest, CommandDataIsOneRowPerIncident) {
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (4403, 'Alarmiert')");
  // Two saves for one incident, the second with an apostrophe in the name. The single row holds
  // the last one.
  for (const char* name : {"Erster", "O'Brien"})
    EXPECT_EQ(call(saveeinsatzleitung, request({{"einsatznummer", "4403"}, {"el_name", name}, {"el_rufname", "ELW 1"},
                                                {"el_kanal", "DMO 1"}, {"el_telefon", "0123"}})),
              "OK");
  EXPECT_EQ(value("SELECT LIST(EL_NAME || '|' || EL_RUFNAME || '|' || EL_KANAL || '|' || EL_TELEFON) "
                  "FROM EINSAETZE_KOMMUNIKATION WHERE EINSATZNUMMER = 4403"),
            "O'Brien|ELW 1|DMO 1|0123");
  // Each save sends one telegram, so two saves give two.
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|ABSCHNITTE|4403", "EINSATZ|ABSCHNITTE|4403"}));

  // The database's refusal is the answer.
  const std::string answer =
      call(saveeinsatzleitung, request({{"einsatznummer", "4403"}, {"el_rufname", std::string(60, 'R')}}));
  EXPECT_NE(answer.find("truncation"), std::string::npos) << answer;
}

TEST_F(IncidentRecordsTest, ReportIsStartedOncePerIncident) {
  // No EINSAETZE row for 4404 is inserted first. The report is expected to be created and answered
  // with the edit site.
  const auto [answer, page] = callsite(ebneu, request({{"einsatznummer", "4404"}, {"fieldEINSATZLEITER", "Schmidt"}}),
                                       "ebedit");
  EXPECT_EQ(answer, page);
  EXPECT_NE(answer.find("Seite ebedit"), std::string::npos);
  // The date as written is read back as today's date.
  EXPECT_EQ(value("SELECT EBSTATUS || '|' || ADDUSER || '|' || EINSATZLEITER || '|' || "
                  "IIF(GEFERTIGTAM = CURRENT_DATE, 'heute', '-') FROM EINSATZBERICHT WHERE EINSATZNUMMER = 4404"),
            "offen|mueller|Schmidt|heute");

  EXPECT_EQ(call(ebneu, request({{"einsatznummer", "4404"}, {"fieldEINSATZLEITER", "Zweiter"}})),
            "Einsatzbericht ist bereits vorhanden!");
  // "44%" is not a whole number and is answered as a missing number.
  EXPECT_EQ(call(ebneu, request({{"einsatznummer", "44%"}})), "Keine Einsatznummer");
  EXPECT_EQ(value("SELECT LIST(EINSATZLEITER) FROM EINSATZBERICHT WHERE EINSATZNUMMER = 4404"), "Schmidt");
}

TEST_F(IncidentRecordsTest, ReportStaysEditableWhileOpenAndIsFrozenOnceFinished) {
  exec("INSERT INTO EINSATZBERICHT (EINSATZNUMMER, EBSTATUS, EINSATZLEITER) VALUES (4405, 'offen', 'Anfang')");
  // Builds an update request keyed by 4405 with the given status and leader.
  const auto save = [](const char* status, const char* leader) {
    return request({{"keyvalue", "4405"}, {"fieldEINSATZLEITER", leader}, {"fieldEBSTATUS", status}});
  };
  const auto leader = [] { return value("SELECT EINSATZLEITER FROM EINSATZBERICHT WHERE EINSATZNUMMER = 4405"); };

  // Saving with status "offen" answers with the main report site and stores the new leader.
  const auto [editing, mainpage] = callsite(ebupdate, save("offen", "Zwischenstand"), "ebmain");
  EXPECT_EQ(editing, mainpage);
  EXPECT_EQ(leader(), "Zwischenstand");
  // An unknown form field makes the save fail with the report's failure text.
  EXPECT_EQ(call(ebupdate, request({{"keyvalue", "4405"}, {"fieldGIBTSNICHT", "1"}})),
            "Fehlern beim Speichern des Einsatzberichts!");

  // Setting status "abgeschlossen" answers with the closing site instead.
  const auto [finishing, closingpage] = callsite(ebupdate, save("abgeschlossen", "Endstand"), "ebabschluss");
  EXPECT_EQ(finishing, closingpage);
  EXPECT_NE(finishing.find("Seite ebabschluss"), std::string::npos);
  EXPECT_EQ(value("SELECT EBSTATUS FROM EINSATZBERICHT WHERE EINSATZNUMMER = 4405"), "abgeschlossen");

  // After closing, updates are refused with the same text for the real key, an unknown one and
  // "%".
  for (const char* key : {"4405", "999999", "%"}) {
    auto later = request({{"keyvalue", key}, {"fieldEINSATZLEITER", "Nachtrag"}, {"fieldEBSTATUS", "offen"}});
    EXPECT_EQ(call(ebupdate, later), "Der Einsatzbericht ist abgeschlossen!") << key;
  }
  // The leader set at closing is kept.
  EXPECT_EQ(leader(), "Endstand");
}

// SetUp resets incident 4410 to status "Unwetter" with all rating columns NULL and deletes its
// feedback and journal rows, so each triage test starts unrated.
class TriageTest : public IncidentRecordsTest {
protected:
  void SetUp() override {
    IncidentRecordsTest::SetUp();
    exec("UPDATE OR INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, UWPRIO, UWDAUER, UWTECHNIK, UWTIMESTAMP) "
         "VALUES (4410, 'Unwetter', NULL, NULL, NULL, NULL) MATCHING (EINSATZNUMMER)");
    exec("DELETE FROM RUECKMELDUNGEN WHERE EINSATZNUMMER = 4410");
    exec("DELETE FROM EINSATZVERLAUF WHERE EINSATZNUMMER = 4410");
  }
  void TearDown() override {
    // Two tests switch RUMINETB on. Resetting it here keeps the option off for the tests that
    // follow.
    exec("UPDATE OPTIONEN SET WERT = '0' WHERE NAME = 'RUMINETB'");
    IncidentRecordsTest::TearDown();
  }
  // Builds a rating for 4410 with priority 1, a duration, a comment with an apostrophe and two
  // equipment fields. Extra entries are appended as "name=value" after the base parameters.
  static platform::RequestInfo rating(ParamList extra) {
    auto req = request({{"action", "saveuwsichtung"}, {"param2", "4410"}, {"keyvalue", "4410"},
                        {"fieldUWPRIO", "1"}, {"fieldUWDAUER", "2 Std"}, {"fieldUWKOMMENTAR", "Baum auf's Dach"},
                        {"technik1", "0"}, {"technik3", "2"}});
    for (const auto& [name, value] : extra) req.params.push_back(name + "=" + value);
    return req;
  }
  // The incident's feedback rows as "user|reporter|channel|text", joined by ';'.
  static std::string feedback() {
    return value("SELECT LIST(ADD_USER || '|' || MELDENDER || '|' || MELDEWEG || '|' || MELDUNG, ';') "
                 "FROM RUECKMELDUNGEN WHERE EINSATZNUMMER = 4410");
  }
  // LIST over no rows gives NULL, so COALESCE turns an empty journal into '-'.
  static std::string journal() {
    return value("SELECT COALESCE(LIST(ADD_USER || '|' || VON || '|' || TYP || '|' || EINTRAG, ';'), '-') "
                 "FROM EINSATZVERLAUF WHERE EINSATZNUMMER = 4410");
  }
};

// The expected feedback text, kept byte for byte, including the two spaces after the last comma of
// the equipment list.
const std::string kReport = "Unwettereinsatz gesichtet ## Priorität: Hoch ## Erwartete Dauer: 2 Std ## Benötigte "
                            "Ausrüstung: Industriesauger, Kettensäge,  ## Kommentar: Baum auf's Dach";

TEST_F(TriageTest, RatingIsJournalledAndWrittenIntoTheIncident) {
  // With STATUS "Unwetter" and no target, the answer is the storm list site.
  const auto [answer, page] = callsite(saveuwsichtung, rating({{"fieldSTATUS", "Unwetter"}}), "unwetterliste");
  EXPECT_EQ(answer, page);
  // One feedback row from the session's user, written as "Einsatzleitung". The journal stays empty
  // because RUMINETB is off.
  EXPECT_EQ(feedback(), "mueller|Einsatzleitung|DIVUduz|" + kReport);
  EXPECT_EQ(journal(), "-");
  // The incident holds priority 1, the duration, UWTECHNIK "02", the unchanged status and a rating
  // time.
  EXPECT_EQ(value("SELECT UWPRIO || '|' || UWDAUER || '|' || UWTECHNIK || '|' || STATUS || '|' || "
                  "IIF(UWTIMESTAMP IS NULL, '-', 'Zeit') FROM EINSAETZE WHERE EINSATZNUMMER = 4410"),
            "1|2 Std|02|Unwetter|Zeit");
  // One incident update telegram is sent.
  EXPECT_EQ(telegrams(), strings{"EINSATZ|UPDATE|4410"});
}

TEST_F(TriageTest, LogOptionCopiesTheRatingIntoTheIncidentLog) {
  // With RUMINETB set to '1', the same rating text is also expected in the incident journal.
  exec("UPDATE OPTIONEN SET WERT = '1' WHERE NAME = 'RUMINETB'");
  call(saveuwsichtung, rating({}));
  EXPECT_EQ(journal(), "mueller|Einsatzleitung|Sichtung Unwettereinsatz:|" + kReport);
}

TEST_F(TriageTest, TakingOverAsNormalIncidentWritesOnlyTheOpeningEntry) {
  exec("UPDATE OPTIONEN SET WERT = '1' WHERE NAME = 'RUMINETB'");
  // STATUS "Erfasst" takes the incident over as a normal one, and the answer follows "target".
  const auto [answer, page] =
      callsite(saveuwsichtung, rating({{"fieldSTATUS", "Erfasst"}, {"target", "einsatzliste"}}), "einsatzliste");
  EXPECT_EQ(answer, page);
  // Only the opening feedback is written. Even with RUMINETB on, the journal gets no entry.
  EXPECT_EQ(feedback(), "mueller|Einsatzleitung|DIVUduz|Unwettereinsatz aus Sichtungsmodul eröffnet");
  EXPECT_EQ(journal(), "-");
  EXPECT_EQ(value("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = 4410"), "Erfasst");
}

TEST_F(TriageTest, RefusalsAndFailuresLeaveTheIncidentUnrated) {
  // "44%" as the incident number makes the save fail with the failure text.
  auto unnumbered = request({{"action", "saveuwsichtung"}, {"param2", "44%"}, {"keyvalue", "4410"},
                             {"fieldUWPRIO", "2"}});
  EXPECT_EQ(call(saveuwsichtung, unnumbered), "Fehlern beim Speichern des Unwettersichtung!");
  // A rights file with SaveEinsatzData=0 makes the same rating answer with the permission text.
  writefile("zirarivada.ini", "[Rechte]\nSaveEinsatzData=0\n");
  EXPECT_EQ(call(saveuwsichtung, rating({})), "Sie besitzen keine Berechtigung zum Speichern dieser Daten.");
  // Neither refusal wrote a feedback row.
  EXPECT_EQ(value("SELECT COUNT(*) FROM RUECKMELDUNGEN WHERE EINSATZNUMMER = 4410"), "0");

  // The journal entry and the rating are one write: a refused rating keeps no entry.
  writefile("zirarivada.ini", "");
  EXPECT_EQ(call(saveuwsichtung, rating({{"fieldGIBTSNICHT", "1"}})), "Fehlern beim Speichern des Unwettersichtung!");
  EXPECT_EQ(value("SELECT COUNT(*) FROM RUECKMELDUNGEN WHERE EINSATZNUMMER = 4410"), "0");
  EXPECT_EQ(value("SELECT COALESCE(UWPRIO, '-') FROM EINSAETZE WHERE EINSATZNUMMER = 4410"), "-");
  EXPECT_TRUE(telegrams().empty());
}

} // namespace
