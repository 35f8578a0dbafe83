// Patients at first-aid posts and at mass-casualty incidents, and the
// reading of typed birth dates, against the fixture database.
#include "actionfixture.h"

#include "actions/mdlmanv.h"
#include "actions/mdluhs.h"
#include "actions/typeddate.h"
#include "pages/mdlpageproducer.h"
#include "support/refusedwrites.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using strings = std::vector<std::string>;
using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);

// A fixed "today" is handed to makedate and readbirthdate so results do not depend on the clock.
// 12 June 2024 is a Wednesday, and its year 2024 sets the two-digit cutoff at 24.
constexpr year_month_day kWednesday{year(2024), June, day(12)};

// Each "+" moves one day forward and each "-" one day back, up to three. "h" is today. A weekday
// name gives its next date strictly after today, so "mi" on this Wednesday gives 19.06, not 12.06.
// Six digits ddmmyy become 20yy when yy is 24 or less and 19yy otherwise, so "120325" gives 1925.
TEST(MakeDate, ReadsShortcutsWeekdaysAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"h", "12.06.2024"},
      {"+", "13.06.2024"},
      {"++", "14.06.2024"},
      {"+++", "15.06.2024"},
      {"-", "11.06.2024"},
      {"---", "09.06.2024"},
      {"fr", "14.06.2024"},
      {"mi", "19.06.2024"}, // today's own weekday: a week ahead
      {"Mo", "17.06.2024"},
      {"so", "16.06.2024"},
      // Shortcuts are compared exactly.
      {"H", "H"},
      {"++++", "++++"},
      // Up to this year's two digits 20yy, above 19yy.
      {"120380", "12.03.1980"},
      {"120324", "12.03.2024"},
      {"120325", "12.03.1925"},
      {"12031980", "12.03.1980"},
      // Dates with dots and other text stay as typed.
      {"12.3.80", "12.3.80"},
      {"12.03.1980", "12.03.1980"},
      {"unbekannt", "unbekannt"},
      // Digits that are no date keep the dots they were given.
      {"320180", "32.01.1980"},
      {"31022024", "31.02.2024"},
      {"1203", "12.03"},
  };
  // Streaming the typed text names the failing case, since all cases share one EXPECT.
  for (const auto& [typed, expected] : cases) EXPECT_EQ(makedate(typed, kWednesday), expected) << typed;
  // Moving one day from 31 December rolls into the next year.
  EXPECT_EQ(makedate("+", year_month_day{year(2024), December, day(31)}), "01.01.2025");
  // 2024 is a leap year, so the day after 28 February is the 29th.
  EXPECT_EQ(makedate("+", year_month_day{year(2024), February, day(28)}), "29.02.2024");
}

// A birth date is a real date that has come: shortcuts and digits as
// makedate reads them, anything else refused with the forms to use.
TEST(ReadBirthDate, TakesRealPastDatesAndRefusesTheRest) {
  // Every refusal ends with this hint on the accepted forms.
  const std::string forms =
      " Bitte als TT.MM.JJJJ, TTMMJJ oder TTMMJJJJ eingeben, oder h (heute), - / -- / --- (vor 1 bis 3 Tagen).";
  const std::string none = " ist kein gültiges Datum." + forms;
  const std::string future = " liegt in der Zukunft." + forms;
  // An empty input yields an empty date and an empty refusal, so leaving the field blank is
  // accepted. A refusal for an invalid date quotes the text as typed in „“. A refusal for a future
  // date shows the date as read, without quotes. Unlike makedate, a dotted date with a four-digit
  // year is rewritten, so "12.3.1980" becomes "12.03.1980". Dotted two-digit years, 29.02 in a
  // non-leap year and bare four-digit input are refused.
  const struct {
    const char* typed;
    std::string date, refusal;
  } cases[] = {
      {"", "", ""},
      {"h", "12.06.2024", ""},
      {"-", "11.06.2024", ""},
      {"---", "09.06.2024", ""},
      {"120380", "12.03.1980", ""},
      {"12031980", "12.03.1980", ""},
      {"12.3.1980", "12.03.1980", ""},
      {"29.02.2024", "29.02.2024", ""},
      {"31.02.2020", "", "Das Geburtsdatum „31.02.2020“" + none},
      {"310220", "", "Das Geburtsdatum „310220“" + none},
      {"29.02.2023", "", "Das Geburtsdatum „29.02.2023“" + none},
      {"12.3.80", "", "Das Geburtsdatum „12.3.80“" + none},
      {"unbekannt", "", "Das Geburtsdatum „unbekannt“" + none},
      {"1203", "", "Das Geburtsdatum „1203“" + none},
      {"+", "", "Das Geburtsdatum 13.06.2024" + future},
      {"fr", "", "Das Geburtsdatum 14.06.2024" + future},
      {"01.01.2025", "", "Das Geburtsdatum 01.01.2025" + future},
  };
  // Both fields are checked for every case, so an accepted date must carry no refusal and a
  // refused one no date.
  for (const auto& c : cases) {
    const BirthDate birth = readbirthdate(c.typed, kWednesday);
    EXPECT_EQ(birth.date, c.date) << c.typed;
    EXPECT_EQ(birth.refusal, c.refusal) << c.typed;
  }
}

// Handler answers are compared as whole pages. The fixture writes one small template per site
// name, each with a {MELDUNG} placeholder, and maps all of them in showsite.dat. page() can then
// render the exact text a handler should return.
class PatientTest : public ActionTest {
protected:
  // The base SetUp runs first, before any file is written.
  void SetUp() override {
    ActionTest::SetUp();
    // Distinct pages for the sites the handlers answer with.
    std::string sites;
    // Each name yields a line such as "patienten=patienten/patienten.htm" and a template whose
    // body names the site, so two different pages never compare equal.
    for (const std::string name : {"patienten", "uhspro", "uhs_gesamtsuche", "editpatuhs", "manveinsatz"}) {
      sites += name + "=patienten/" + name + ".htm\n";
      writefile("html/patienten/" + name + ".htm", "Seite " + name + " {MELDUNG}");
    }
    // The same entries go under both the [UHS] and the [dispo] sections, so sessions of either
    // kind resolve the sites.
    writefile("showsite.dat", "[UHS]\n" + sites + "[dispo]\n" + sites);
  }
  // Only showsite.dat is removed here. The templates stay in html/patienten.
  void TearDown() override {
    std::filesystem::remove(ActionEnvironment::host().programFolder() + "showsite.dat");
    ActionTest::TearDown();
  }

  static void exec(const std::string& sql) { ActionEnvironment::db().exec(sql); }
  // A session of kind "UHS" whose Funktion is the post name. The tests below show handlers taking
  // this name, not any form field, as the caller's post.
  static TSessionPtr post(const std::string& name) {
    auto record = session("UHS");
    record->Funktion = name;
    return record;
  }
  // The request is built from the params and the handler runs synchronously. Only the response
  // body is returned, so status and headers are not compared.
  static std::string call(Handler handler, ParamList params, const TSessionPtr& caller) {
    platform::RequestInfo req = request(params);
    platform::ResponseInfo response;
    handler(req, response, caller);
    return response.contentText;
  }
  // The message is wrapped by messagelabel only when it is non-empty, so page(name) renders the
  // template with an empty placeholder.
  static std::string page(const std::string& name, const std::string& message = "") {
    return site(name, message.empty() ? "" : messagelabel(message), request({}), session("UHS"));
  }
  // A patient present at the post; its id.
  static std::string patientat(const std::string& name, const std::string& uhs, const std::string& transport = "NULL") {
    return value("INSERT INTO PATIENTEN (NAME, UHS_PAT, UHS_NAME, UHS_EINGANG, UHS_TRANSPORT) VALUES ('" + name +
                 "', 1, '" + uhs + "', '2024-06-12 09:00:00', " + transport + ") RETURNING ID");
  }
  // NULL reads as '-', so an empty column and a cleared one compare the same way in the
  // assertions.
  static std::string column(const std::string& column, const std::string& id) {
    return value("SELECT COALESCE(" + column + ", '-') FROM PATIENTEN WHERE ID=" + id);
  }
  // History lines are joined with '|' in ID order, which is their insertion order. A patient with
  // no lines gives ''.
  static std::string history(const std::string& id) {
    return value("SELECT COALESCE(LIST(EINTRAG, '|'), '') FROM (SELECT EINTRAG FROM PATIENTENVERLAUF WHERE PATID=" +
                 id + " ORDER BY ID)");
  }
};

// These answer texts are shared by several tests and cases below.
const std::string kSaveFailed = "Fehlern beim Speichern der Patientendaten!";
const std::string kPostsOnly = "Nur eine Sanitätsstelle kann ihre Patienten bearbeiten.";
const std::string kNotAtPost = "Der Patient ist nicht (mehr) in dieser Sanitätsstelle.";
const std::string kNoOpenPost = "Verlegung nur in eine andere, jetzt geöffnete Sanitätsstelle möglich.";

// The post's name and UHS_PAT=1 are stored whatever the form sends. Here fieldUHS_NAME "UHS Fremd"
// and fieldUHS_PAT "0" are overridden. The birth date is stored as readbirthdate reads it:
// "120380" becomes 12.03.1980.
TEST_F(PatientTest, PostRegistersPatientsWithArrivalTimeOnly) {
  const auto nord = post("UHS Nord");
  EXPECT_EQ(call(savepatientuhs,
                 {{"fieldNAME", "Erfasst Neu"}, {"fieldUHS_EINGANG", "12.06.2024 10:00"}, {"fieldGEBDATUM", "120380"},
                  {"fieldUHS_PRIO", "II"}, {"fieldUHS_NAME", "UHS Fremd"}, {"fieldUHS_PAT", "0"}},
                 nord),
            page("patienten"));
  // Patient names are unique in these tests, so the name finds the new row.
  const std::string id = value("SELECT ID FROM PATIENTEN WHERE NAME = 'Erfasst Neu'");
  EXPECT_EQ(value("SELECT UHS_NAME || '/' || UHS_PAT || '/' || UHS_LAGE || '/' || GEBDATUM FROM PATIENTEN WHERE ID=" + id),
            "UHS Nord/1/-1/12.03.1980");
  EXPECT_EQ(history(id), "Patient mit der Kategorie \"II\" erfasst.");
  // Registering sends exactly one telegram, naming the patient and its post.
  EXPECT_EQ(telegrams(), strings{"UPDATE|PATUHS|" + id + "|UHS Nord"});

  // Without an arrival time nothing is registered; the list shows all the same.
  EXPECT_EQ(call(savepatientuhs, {{"fieldNAME", "Ohne Eingang"}, {"uhspro", "1"}}, nord), page("uhspro"));
  // The answer is the uhspro page because that parameter was sent, yet no row exists.
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE NAME = 'Ohne Eingang'"), "0");

  // The patient and its first history line are stored together or not at all.
  const RefusedWrites refused(ActionEnvironment::db(), "PATIENTENVERLAUF");
  EXPECT_EQ(call(savepatientuhs, {{"fieldNAME", "Ohne Verlauf"}, {"fieldUHS_EINGANG", "12.06.2024 10:00"}}, nord),
            kSaveFailed);
  // The patient insert is rolled back with the failed history line.
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE NAME = 'Ohne Verlauf'"), "0");
}

// A post changes only its own patients, a transfer goes only to another
// post that is open now, and only a post changes a post's patients: each
// refusal answers why and leaves the patient and its history as they were.
TEST_F(PatientTest, RefusedChangesWriteNothing) {
  // Both patients belong to "UHS Stadtfest". One is discharged directly in SQL, so the
  // discharge-cancellation cases have something to refuse.
  const std::string present = patientat("Fremd Anwesend", "UHS Stadtfest");
  const std::string discharged = patientat("Fremd Entlassen", "UHS Stadtfest");
  exec("UPDATE PATIENTEN SET UHS_AUSGANG='2024-06-12 11:00:00', UHS_VERBLEIB='nach Hause' WHERE ID=" + discharged);
  // The snapshot covers post, triage, discharge time, whereabouts, destination and the full
  // history. Any partial write by a refused call changes the string.
  const auto state = [&](const std::string& id) {
    return value("SELECT UHS_NAME || '/' || COALESCE(UHS_PRIO, '-') || '/' || COALESCE(UHS_AUSGANG, '-') || '/' || "
                 "COALESCE(UHS_VERBLEIB, '-') || '/' || COALESCE(ZIELORT, '-') FROM PATIENTEN WHERE ID=" + id) +
           "|" + history(id);
  };
  const auto zwei = post("UHS Zwei");
  const auto stadtfest = post("UHS Stadtfest");
  // Cases by caller: "UHS Zwei" is not the patients' post. "UHS Stadtfest" is their post but asks
  // for transfers to an unknown post, to "UHS Zu", to itself or to a name in the wrong case. admin
  // and dispo sessions are no post at all. The last case targets incident 17, which these patients
  // do not belong to.
  const struct {
    Handler handler;
    ParamList params;
    TSessionPtr caller;
    std::string answer;
  } cases[] = {
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}, {"changeuhs", "1"}, {"newuhs", "UHS Zwei"}},
       zwei, kNotAtPost},
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}}, zwei, kNotAtPost},
      {patentlassen, {{"id", present}, {"zeit", "12.06.2024 12:00"}, {"ziel", "nach Hause"}}, zwei,
       "Fehler: " + kNotAtPost},
      {patentlassen, {{"id", present}, {"transportkoord", "1"}, {"zeit", "12.06.2024 12:00"}, {"ziel", "Klinikum"}},
       zwei, "Fehler: " + kNotAtPost},
      {patientlassstorno, {{"id", discharged}}, zwei, "Der Patient ist in dieser Sanitätsstelle nicht entlassen."},
      {addpatverlauf, {{"id", present}, {"eintrag", "Fremder Eintrag"}}, zwei, kNotAtPost},
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}, {"changeuhs", "1"}, {"newuhs", "Gibt es nicht"}},
       stadtfest, kNoOpenPost},
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}, {"changeuhs", "1"}, {"newuhs", "UHS Zu"}},
       stadtfest, kNoOpenPost},
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}, {"changeuhs", "1"}, {"newuhs", "UHS Stadtfest"}},
       stadtfest, kNoOpenPost},
      // Names are compared exactly.
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}, {"changeuhs", "1"}, {"newuhs", "uhs zwei"}},
       stadtfest, kNoOpenPost},
      {savepatientuhs, {{"keyvalue", discharged}, {"fieldUHS_PRIO", "I"}}, stadtfest, kNotAtPost},
      {patentlassen, {{"id", discharged}, {"zeit", "12.06.2024 12:00"}, {"ziel", "Klinikum"}}, stadtfest,
       "Fehler: " + kNotAtPost},
      {patientlassstorno, {{"id", present}}, stadtfest, "Der Patient ist in dieser Sanitätsstelle nicht entlassen."},
      {savepatientuhs, {{"keyvalue", present}, {"fieldUHS_PRIO", "I"}}, session("admin"), kPostsOnly},
      {patentlassen, {{"id", present}, {"zeit", "12.06.2024 12:00"}}, session("admin"), "Fehler: " + kPostsOnly},
      {patientlassstorno, {{"id", discharged}}, session("admin"), kPostsOnly},
      {addpatverlauf, {{"id", present}, {"eintrag", "Leitstelle"}}, session("dispo"), kPostsOnly},
      // From the mass-casualty pages only patients of the open incident named.
      {addpatverlauf, {{"id", present}, {"eintrag", "MANV"}, {"target", "MANV"}, {"einsatznummer", "17"}},
       session("dispo"), "Der Patient gehört nicht zu diesem offenen Einsatz."},
  };
  // The snapshot is taken once. Every case is compared with it, so a change by any one case also
  // fails the cases after it.
  const std::string before = state(present) + "#" + state(discharged);
  for (const auto& c : cases) {
    // The first param's value identifies the failing case in the output.
    EXPECT_EQ(call(c.handler, c.params, c.caller), c.answer) << c.params.begin()->second;
    EXPECT_EQ(state(present) + "#" + state(discharged), before);
  }
  // No refused call sends a telegram.
  EXPECT_EQ(telegrams(), strings{});
}

TEST_F(PatientTest, OwnPostSavesTriageAndTransfersWithOneHistoryLineEach) {
  const std::string id = patientat("Bearbeitet Nord", "UHS Nord");
  const auto nord = post("UHS Nord");
  // The key is read once, as a number: the update, the history line and the
  // telegram all name the same patient however the form wrote it.
  const ParamList triage = {{"keyvalue", " +00" + id}, {"fieldUHS_PRIO", "I"}, {"fieldVERLETZUNG", "Arm"},
                            {"changeuhs", "1"}, {"newuhs", ""}};
  // "changeuhs" with an empty "newuhs" writes no transfer line. The call stores the triage and the
  // injury as two separate history lines.
  EXPECT_EQ(call(savepatientuhs, triage, nord), page("patienten"));
  for (auto& l : newlog()) std::cerr << "LOG " << l << "\n";
  EXPECT_EQ(column("VERLETZUNG", id) + "/" + column("UHS_PRIO", id), "Arm/I");
  // The same values again change nothing and add no line.
  EXPECT_EQ(call(savepatientuhs, triage, nord), page("patienten"));
  const std::string triaged = "Sichtung mit der Kategorie \"I\" gespeichert.|Angaben korrigiert: Verletzung.";
  EXPECT_EQ(history(id), triaged);
  EXPECT_EQ(telegrams(), strings{"UPDATE|PATUHS|" + id + "|UHS Nord"});

  // A correction names what it corrected; the birth date as it is read.
  EXPECT_EQ(call(savepatientuhs,
                 {{"keyvalue", id}, {"fieldNAME", "Berichtigt"}, {"fieldVORNAME", ""}, {"fieldGEBDATUM", "120380"},
                  {"fieldVERLETZUNG", "Arm"}},
                 nord),
            page("patienten"));
  EXPECT_EQ(column("NAME", id) + "/" + column("GEBDATUM", id) + "/" + column("UHS_PRIO", id), "Berichtigt/12.03.1980/I");
  EXPECT_EQ(history(id), triaged + "|Angaben korrigiert: Name, Geburtsdatum.");
  // A birth date that is none is refused before anything is written.
  EXPECT_EQ(call(savepatientuhs, {{"keyvalue", id}, {"fieldNAME", "Falsch"}, {"fieldGEBDATUM", "31.02.2020"}}, nord),
            "Das Geburtsdatum „31.02.2020“ ist kein gültiges Datum. Bitte als TT.MM.JJJJ, TTMMJJ oder TTMMJJJJ "
            "eingeben, oder h (heute), - / -- / --- (vor 1 bis 3 Tagen).");
  EXPECT_EQ(column("NAME", id), "Berichtigt");

  // A transfer with the triage unchanged writes only the transfer line, and
  // the list says where the patient went.
  EXPECT_EQ(call(savepatientuhs, {{"keyvalue", id}, {"fieldUHS_PRIO", "I"}, {"changeuhs", "1"}, {"newuhs", "UHS Süd"}},
                 nord),
            page("patienten", "Der Patient wurde in die Sanitätsstelle „UHS Süd“ verlegt."));
  EXPECT_EQ(column("UHS_NAME", id), "UHS Süd");
  EXPECT_EQ(history(id), triaged + "|Angaben korrigiert: Name, Geburtsdatum.|Patient von UHS \"UHS Nord\" "
                                   "nach \"UHS Süd\" verlegt.");

  // A key that is no whole number names no patient.
  EXPECT_EQ(call(savepatientuhs, {{"keyvalue", id + " OR 1=1"}, {"fieldUHS_PRIO", "III"}}, nord), kSaveFailed);
  // Triage and transfer commit together with their history lines.
  const RefusedWrites refused(ActionEnvironment::db(), "PATIENTENVERLAUF");
  // The patient is now at "UHS Süd", so that post may act. The history write fails, though, so
  // neither the new triage III nor the return to Nord is kept.
  EXPECT_EQ(call(savepatientuhs,
                 {{"keyvalue", id}, {"fieldUHS_PRIO", "III"}, {"changeuhs", "1"}, {"newuhs", "UHS Nord"}},
                 post("UHS Süd")),
            kSaveFailed);
  EXPECT_EQ(column("UHS_PRIO", id) + "/" + column("UHS_NAME", id), "I/UHS Süd");
  // A plain correction also needs its history line and is rolled back as a whole.
  EXPECT_EQ(call(savepatientuhs, {{"keyvalue", id}, {"fieldNAME", "Ohne Verlauf"}}, post("UHS Süd")), kSaveFailed);
  EXPECT_EQ(column("NAME", id), "Berichtigt");
}

TEST_F(PatientTest, PlainDischargeByOwnPostAndItsCancellation) {
  const std::string id = patientat("Entlassen Nord", "UHS Nord");
  const auto nord = post("UHS Nord");
  // A plain discharge answers "OK" rather than a page.
  EXPECT_EQ(call(patentlassen, {{"id", id}, {"zeit", "12.06.2024 11:30"}, {"ziel", "nach Hause"}}, nord), "OK");
  EXPECT_EQ(column("UHS_VERBLEIB", id), "nach Hause");
  // The stored timestamp comes back with seconds and four fractional digits.
  EXPECT_EQ(column("UHS_AUSGANG", id), "2024-06-12 11:30:00.0000");
  EXPECT_EQ(history(id), "Patient entlassen (12.06.2024 11:30).");

  // A cancellation answers with the overall search page. It clears both the discharge time and the
  // whereabouts.
  EXPECT_EQ(call(patientlassstorno, {{"id", id}}, nord), page("uhs_gesamtsuche"));
  EXPECT_EQ(column("UHS_AUSGANG", id) + "/" + column("UHS_VERBLEIB", id), "-/-");
  EXPECT_EQ(history(id), "Patient entlassen (12.06.2024 11:30).|Entlassung des Patienten storniert.");
  // One telegram per change: the discharge and the cancellation each send one.
  EXPECT_EQ(telegrams(), strings(2, "UPDATE|PATUHS|" + id + "|UHS Nord"));

  // Without an id nothing is done, and the answer is empty.
  EXPECT_EQ(call(patentlassen, {{"zeit", "12.06.2024 11:30"}}, nord), "");
  // The quotes in the conversion error reach the answer as HTML entities.
  EXPECT_EQ(call(patentlassen, {{"id", "1 OR 1=1"}}, nord), "Fehler: &#39;1 OR 1=1&#39; ist kein gültiger Integerwert");
  EXPECT_EQ(call(patentlassen, {{"id", id}, {"zeit", "kein Datum"}}, nord),
            "Fehler: Die Entlassung wurde nicht vollständig gespeichert.");
  EXPECT_EQ(column("UHS_AUSGANG", id), "-");
  {
    // A discharge or cancellation without its history line is not stored.
    const RefusedWrites refused(ActionEnvironment::db(), "PATIENTENVERLAUF");
    EXPECT_EQ(call(patentlassen, {{"id", id}, {"zeit", "12.06.2024 11:40"}, {"ziel", "nach Hause"}}, nord),
              "Fehler: Die Entlassung wurde nicht vollständig gespeichert.");
    EXPECT_EQ(column("UHS_AUSGANG", id), "-");
    // The discharge is set directly in SQL, because the handler cannot store one while history
    // writes fail.
    exec("UPDATE PATIENTEN SET UHS_AUSGANG='2024-06-12 11:50:00' WHERE ID=" + id);
    EXPECT_EQ(call(patientlassstorno, {{"id", id}}, nord), "Die Entlassung konnte nicht storniert werden.");
    EXPECT_EQ(column("UHS_AUSGANG", id), "2024-06-12 11:50:00.0000");
  }
}

TEST_F(PatientTest, HandoverEndsTheTransportOnceNoResourceIsLeft) {
  // 9601 is alarmed with no active resource. 9602 is alarmed and still has RTW 96 active in
  // EM_EINSAETZE. 9603 is already closed.
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (9601, 'Alarmiert')");
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (9602, 'Alarmiert')");
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (9603, 'Geschlossen')");
  exec("INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('RTW 96', 9602, 1)");
  const std::string ended = patientat("Uebergabe Ende", "UHS Nord", "9601");
  const std::string busy = patientat("Uebergabe Aktiv", "UHS Nord", "9602");
  const std::string closed = patientat("Uebergabe Geschlossen", "UHS Nord", "9603");
  // Each handover answers "OK" whatever the state of its transport.
  for (const std::string& id : {ended, busy, closed})
    EXPECT_EQ(call(patentlassen,
                   {{"id", id}, {"transportkoord", "1"}, {"zeit", "12.06.2024 12:00"}, {"ziel", "Klinikum"},
                    {"em", "RTW 96"}},
                   post("UHS Nord")),
              "OK");
  // A handover stores "Übergabe an RM" as whereabouts, plus the destination and the resource.
  EXPECT_EQ(value("SELECT UHS_VERBLEIB || '/' || ZIELORT || '/' || WIESEN_EM FROM PATIENTEN WHERE ID=" + ended),
            "Übergabe an RM/Klinikum/RTW 96");
  EXPECT_EQ(history(busy), "Patient an den Rettungsdienst übergeben (12.06.2024 12:00, RTW 96, Ziel: Klinikum).");
  // Only 9601, alarmed with no resource left, becomes "Beendet". 9602 still has RTW 96, and the
  // closed 9603 is left alone.
  EXPECT_EQ(value("SELECT LIST(STATUS, '/') FROM (SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER IN "
                  "(9601, 9602, 9603) ORDER BY EINSATZNUMMER)"),
            "Beendet/Alarmiert/Geschlossen");
  // The transport's EINSATZ telegram comes before the patient telegram of the same handover.
  EXPECT_EQ(telegrams(), (strings{"EINSATZ|UPDATE|9601", "UPDATE|PATUHS|" + ended + "|UHS Nord",
                                  "UPDATE|PATUHS|" + busy + "|UHS Nord",
                                  "UPDATE|PATUHS|" + closed + "|UHS Nord"}));

  // A destination as long as its column still goes with the handover; its
  // history line keeps what fits.
  const std::string far = patientat("Uebergabe Weit", "UHS Nord");
  // The 400-character destination is stored in full. The history line comes out at 500 characters,
  // so the rest of the handover text is cut to fit.
  EXPECT_EQ(call(patentlassen,
                 {{"id", far}, {"transportkoord", "1"}, {"zeit", "12.06.2024 12:00"}, {"ziel", std::string(400, 'x')},
                  {"em", std::string(50, 'R')}},
                 post("UHS Nord")),
            "OK");
  EXPECT_EQ(value("SELECT CHAR_LENGTH(ZIELORT) || '/' || (SELECT CHAR_LENGTH(EINTRAG) FROM PATIENTENVERLAUF WHERE "
                  "PATID = " + far + ") FROM PATIENTEN WHERE ID = " + far),
            "400/500");

  // The handover, its history line and the end of its transport commit together.
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (9604, 'Alarmiert')");
  const std::string refusedend = patientat("Uebergabe Abgewiesen", "UHS Nord", "9604");
  // Each table is refused in turn. The RefusedWrites ends with each iteration, so the two failures
  // are tested separately.
  for (const char* table : {"EINSAETZE", "PATIENTENVERLAUF"}) {
    const RefusedWrites refused(ActionEnvironment::db(), table);
    EXPECT_EQ(call(patentlassen, {{"id", refusedend}, {"transportkoord", "1"}, {"zeit", "12.06.2024 12:00"}},
                   post("UHS Nord")),
              "Fehler: Die Entlassung wurde nicht vollständig gespeichert.")
        << table;
    // "-|" means no discharge time and no history line.
    EXPECT_EQ(column("UHS_AUSGANG", refusedend) + "|" + history(refusedend), "-|") << table;
  }
  // After both failures, the transport of the refused handover is still alarmed.
  EXPECT_EQ(value("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = 9604"), "Alarmiert");
}

TEST_F(PatientTest, FreeHistoryEntriesReturnToTheirPage) {
  const std::string id = patientat("Verlauf", "UHS Nord");
  // Only the exact target "MANV" leads to the mass-casualty page. Lowercase "manv" answers with
  // the patient's edit page.
  EXPECT_EQ(call(addpatverlauf, {{"id", id}, {"eintrag", "O'Brien verständigt"}, {"target", "manv"}}, post("UHS Nord")),
            page("editpatuhs"));
  // This patient belongs to incident 17 and to no post, so only the MANV route with number 17
  // reaches it.
  const std::string manv = value("INSERT INTO PATIENTEN (NAME, EINSATZNUMMER) VALUES ('Verlauf Manv', 17) RETURNING ID");
  EXPECT_EQ(call(addpatverlauf, {{"id", manv}, {"eintrag", "Vitalwerte stabil"}, {"target", "MANV"},
                                 {"einsatznummer", "17"}},
                 session("dispo")),
            page("manveinsatz"));
  // The apostrophe in the entry is stored as typed.
  EXPECT_EQ(history(id), "O'Brien verständigt");
  EXPECT_EQ(history(manv), "Vitalwerte stabil");
  // Both entries carry the same ADD_USER, though one came from a post session and one from a dispo
  // session.
  EXPECT_EQ(value("SELECT LIST(DISTINCT ADD_USER) FROM PATIENTENVERLAUF WHERE PATID IN (" + id + "," + manv + ")"),
            "mueller");
  // A closed incident's patients take no more lines.
  const std::string old = value("INSERT INTO PATIENTEN (NAME, EINSATZNUMMER) VALUES ('Verlauf Alt', 18) RETURNING ID");
  EXPECT_EQ(call(addpatverlauf, {{"id", old}, {"eintrag", "spät"}, {"target", "MANV"}, {"einsatznummer", "18"}},
                 session("dispo")),
            "Der Patient gehört nicht zu diesem offenen Einsatz.");
  // An id that is no number is answered as a patient not at this post.
  EXPECT_EQ(call(addpatverlauf, {{"id", "x"}, {"eintrag", "nirgends"}}, post("UHS Nord")), kNotAtPost);
  const RefusedWrites refused(ActionEnvironment::db(), "PATIENTENVERLAUF");
  // A failed history write has its own answer.
  EXPECT_EQ(call(addpatverlauf, {{"id", id}, {"eintrag", "abgewiesen"}}, post("UHS Nord")),
            "Der Verlaufseintrag konnte nicht gespeichert werden.");
}

TEST_F(PatientTest, MassCasualtyPatientsOfOpenIncidentsOnly) {
  const auto dispo = session("dispo");
  // Both a closed incident and a missing number answer only "Fehler".
  EXPECT_EQ(call(addmanvpatient, {{"einsatznummer", "18"}, {"fieldNAME", "Manv Geschlossen"}}, dispo), "Fehler");
  EXPECT_EQ(call(addmanvpatient, {{"fieldNAME", "Manv Ohne"}}, dispo), "Fehler");
  // A birth date in the future is refused with the reason, nothing is stored.
  EXPECT_EQ(call(addmanvpatient, {{"einsatznummer", "17"}, {"fieldNAME", "Manv Zukunft"}, {"fieldGEBDATUM", "01.01.2999"}},
                 dispo),
            "Das Geburtsdatum 01.01.2999 liegt in der Zukunft. Bitte als TT.MM.JJJJ, TTMMJJ oder TTMMJJJJ eingeben, "
            "oder h (heute), - / -- / --- (vor 1 bis 3 Tagen).");
  // The future birth date was refused before any insert, so no test patient exists yet.
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE NAME LIKE 'Manv %'"), "0");

  // The incident comes from the checked number, not from the form.
  EXPECT_EQ(call(addmanvpatient,
                 {{"einsatznummer", "17"}, {"fieldEINSATZNUMMER", "18"}, {"fieldNAME", "Manv Neu"},
                  {"fieldGEBDATUM", "12031980"}, {"fieldSICHTUNGSKATEGORIE", "T'1"}, {"EM", "RTW 1"}},
                 dispo),
            "ok");
  const std::string id = value("SELECT ID FROM PATIENTEN WHERE NAME = 'Manv Neu'");
  EXPECT_EQ(value("SELECT EINSATZNUMMER || '/' || GEBDATUM || '/' || EM FROM PATIENTEN WHERE ID=" + id),
            "17/12.03.1980/RTW 1");

  // No "EM" is sent, so EM is cleared to NULL, which shows as '-'.
  EXPECT_EQ(call(editmanvpatient,
                 {{"einsatznummer", "17"}, {"keyvalue", id}, {"fieldSICHTUNGSKATEGORIE", "T2"}, {"fieldNAME", "Manv Neu"}},
                 dispo),
            "ok");
  EXPECT_EQ(column("EM", id) + "/" + column("SICHTUNGSKATEGORIE", id), "-/T2");
  // An edit that sends only EM still writes a triage line with an empty category. That is the
  // third history line checked below.
  EXPECT_EQ(call(editmanvpatient, {{"einsatznummer", "17"}, {"keyvalue", id}, {"EM", "RTW 2"}}, dispo), "ok");
  EXPECT_EQ(column("EM", id), "RTW 2");
  EXPECT_EQ(history(id), "Sichtung mit der Kategorie \"T'1\" gespeichert.|Sichtung mit der Kategorie \"T2\" "
                         "gespeichert.|Sichtung mit der Kategorie \"\" gespeichert.");
  // The add and both edits each send one telegram for incident 17.
  EXPECT_EQ(telegrams(), strings(3, "EINSATZ|PAT|17"));

  // A patient of a closed incident cannot be reached through an open one.
  const std::string closed = value("INSERT INTO PATIENTEN (NAME, EINSATZNUMMER) VALUES ('Manv Alt', 18) RETURNING ID");
  EXPECT_EQ(call(editmanvpatient, {{"einsatznummer", "17"}, {"keyvalue", closed}, {"fieldNAME", "Manv Geaendert"}},
                 dispo),
            "Fehler");
  EXPECT_EQ(column("NAME", closed), "Manv Alt");
  // A key with trailing text is refused too.
  EXPECT_EQ(call(editmanvpatient, {{"einsatznummer", "17"}, {"keyvalue", id + "%"}}, dispo), "Fehler");

  // With PATIENTEN refused, both adding and editing a mass-casualty patient answer "Fehler".
  const RefusedWrites refused(ActionEnvironment::db(), "PATIENTEN");
  EXPECT_EQ(call(addmanvpatient, {{"einsatznummer", "17"}, {"fieldNAME", "Manv Abgewiesen"}}, dispo), "Fehler");
  EXPECT_EQ(call(editmanvpatient, {{"einsatznummer", "17"}, {"keyvalue", id}, {"fieldNAME", "X"}}, dispo), "Fehler");
}

} // namespace
