// Resources at incidents: dispatch, status reports, crew and section of a
// dispatched resource, new sections and free log entries. Every test works on
// incidents (from 600 on) and call names of its own.
#include "actionfixture.h"

#include "actions/crewstatus.h"
#include "actions/mdleinsatzmittel.h"
#include "host/mdlgetsql.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Seeds incidents, resources and options as raw SQL, reads single values back, and tracks which
// telegrams and log lines belong to the current step of a test.
class EinsatzmittelTest : public ActionTest {
protected:
  void TearDown() override {
    // Options are put back in reverse order, so when a test sets one name twice, the value from
    // before the test is written last; a name that had no row is deleted.
    for (auto it = savedoptions_.rbegin(); it != savedoptions_.rend(); ++it)
      exec(it->second ? "UPDATE OPTIONEN SET WERT=" + sqlquote(*it->second) + " WHERE NAME=" + sqlquote(it->first)
                      : "DELETE FROM OPTIONEN WHERE NAME=" + sqlquote(it->first));
    ActionTest::TearDown();
  }

  // Runs one statement on the shared test database.
  static void exec(const std::string& sql) { ActionEnvironment::db().exec(sql); }

  // Sets an option for this test; TearDown puts the old value back.
  void option(const std::string& name, const std::string& wert) {
    // The earlier value, or its absence, is recorded before UPDATE OR INSERT ... MATCHING writes
    // the new one; a NULL WERT is recorded as an empty string.
    const std::string where = " FROM OPTIONEN WHERE NAME=" + sqlquote(name);
    std::optional<std::string> old;
    if (value("SELECT COUNT(*)" + where) != "0") old = value("SELECT COALESCE(WERT, '')" + where);
    savedoptions_.emplace_back(name, old);
    exec("UPDATE OR INSERT INTO OPTIONEN (NAME, WERT) VALUES (" + sqlquote(name) + "," + sqlquote(wert) +
         ") MATCHING (NAME)");
  }

  static void incident(int number, const std::string& status) {
    exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (" + std::to_string(number) + "," +
         sqlquote(status) + ")");
  }

  // A free resource; columns: more "NAME, ..." with values "..., ..." as SQL.
  static void resource(const std::string& rufname, const std::string& status, const std::string& columns = "",
                       const std::string& values = "") {
    // Both extras are appended after RUFNAME, STATUS, so each must start with a comma, e.g.
    // columns ", S6_GRUND" with values ", 'Defekt'".
    exec("INSERT INTO EINSATZMITTEL (RUFNAME, STATUS" + columns + ") VALUES (" + sqlquote(rufname) + "," +
         sqlquote(status) + values + ")");
  }

  // A resource working on the incident with an active assignment row.
  static void assigned(const std::string& rufname, const std::string& status, int number) {
    const std::string n = std::to_string(number);
    // EINSATZ and EINSATZNUMMER both get the number, and the EM_EINSAETZE row with AKTIV=1 links
    // resource and incident.
    resource(rufname, status, ", EINSATZ, EINSATZNUMMER", "," + n + "," + n);
    exec("INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES (" + sqlquote(rufname) + "," + n + ",1)");
  }

  static std::string column(const std::string& table, const std::string& expression, const std::string& where) {
    // expression and where are spliced in as raw SQL; the result is the first value the fixture's
    // value() reads.
    return value("SELECT " + expression + " FROM " + table + " WHERE " + where);
  }
  static std::string resourcefield(const std::string& rufname, const std::string& expression) {
    // When the whole expression is NULL the answer is '-', so expected strings can tell NULL from
    // an empty value.
    return column("EINSATZMITTEL", "COALESCE(" + expression + ", '-')", "RUFNAME=" + sqlquote(rufname));
  }
  static std::string count(const std::string& table, const std::string& where) {
    return column(table, "COUNT(*)", where);
  }
  static std::string incidentstatus(int number) {
    return column("EINSAETZE", "STATUS", "EINSATZNUMMER=" + std::to_string(number));
  }

  // Telegrams sent since the last call.
  Texts newtelegrams() {
    const Texts all = telegrams();
    // seen_ counts the telegrams earlier calls already returned; with 5 sent and seen_ = 3 the
    // last 2 come back and seen_ becomes 5, and a call whose result is dropped skips the setup's
    // telegrams.
    Texts fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  // Runs one handler directly, without the dispatcher or actions.dat, under a fresh default
  // session, and returns the body text.
  static std::string call(void (*handler)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&),
                          platform::RequestInfo req) {
    platform::ResponseInfo response;
    handler(req, response, session());
    return response.contentText;
  }

  // Log lines of this test that begin with prefix.
  int logged(const std::string& prefix) const {
    int lines = 0;
    // rfind(prefix, 0) == 0 is a starts-with test on each line newlog() returns.
    for (const std::string& line : newlog()) lines += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return lines;
  }

private:
  // Option name and its value before the test; nullopt means there was no row.
  std::vector<std::pair<std::string, std::optional<std::string>>> savedoptions_;
  std::size_t seen_ = 0;
};

// ---------------------------------------------------------------- dispatch

TEST_F(EinsatzmittelTest, DispatchRefusalsWriteNothing) {
  // The four incidents are closed, an appointment, a storm incident and active; R-S6 stands in 6,
  // R-BUSY already works on 604, and R-FREE is free in 2.
  incident(601, "Geschlossen");
  incident(602, "Termin");
  incident(603, "Unwetter");
  incident(604, "Alarmiert");
  resource("R-S6", "6");
  assigned("R-BUSY", "3", 604);
  resource("R-FREE", "2");

  struct Case {
    const char* rufname;
    const char* einsatznummer;
    const char* answer;
  } const cases[] = {
      {"R-FREE", "601", "Der Einsatz #601 ist bereits abgeschlossen!"},
      {"R-FREE", "602", "Einem Termineinsatz kann kein Einsatzmittel zugeteilt werden!"},
      {"R-FREE", "603", "Einem Unwettereinsatz kann kein Einsatzmittel zugeteilt werden!"},
      {"R-S6", "604", "Das Einsatzmittel &lt;R-S6&gt; ist nicht einsatzklar!"},
      {"R-BUSY", "604", "Das Einsatzmittel &lt;R-BUSY&gt; ist bereits einem Einsatz zugeteilt!"},
      {"", "604", "Fehler beim Zuteilen des EM."},
      {"R-FREE", "", "Fehler beim Zuteilen des EM."},
      {"R-FREE", "%", "Fehler beim Zuteilen des EM."},
      {"R-FREE", "604 OR 1=1", "Fehler beim Zuteilen des EM."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rufname) + " -> " + c.einsatznummer);
    // emzuteilen returns the refusal text itself; an empty call name, or an incident number that
    // is empty, a wildcard or SQL text, ends in the general error.
    EXPECT_EQ(emzuteilen(c.rufname, c.einsatznummer, request({}), session()), c.answer);
  }
  // The handler itself refuses a closed incident or a missing value before that.
  EXPECT_EQ(call(emdispo, request({{"einsatznummer", "601"}, {"rufname", "R-FREE"}})), "error");
  EXPECT_EQ(call(emdispo, request({{"einsatznummer", "604"}})), "error");

  // Only R-BUSY's seeded row carries an R- name, so no refusal wrote an assignment, a history row,
  // an EINSATZ value or a telegram.
  EXPECT_EQ(count("EM_EINSAETZE", "RUFNAME STARTING WITH 'R-'"), "1");
  EXPECT_EQ(count("HISTORY", "RUFNAME STARTING WITH 'R-'"), "0");
  EXPECT_EQ(resourcefield("R-FREE", "EINSATZ"), "-");
  EXPECT_TRUE(telegrams().empty());

  // Not ready means exactly the option's text.
  option("NICHTEINSATZKLAR", "61");
  // The option's text is 61, not the status 6, so R-S6 now counts as ready and is assigned.
  EXPECT_EQ(emzuteilen("R-S6", "604", request({}), session()), "ok");
}

TEST_F(EinsatzmittelTest, DispatchAssignsAndStampsTheStepTheResourceStandsIn) {
  // The stamped step follows the fixed order 347812, not the option.
  option("STATUSREIHENFOLGE", "431782");
  incident(610, "Alarmiert");
  struct Case {
    const char* rufname;
    const char* status;
    const char* status1;
    const char* status2;
  } const cases[] = {
      {"T-3", "3", "01.02.2024 10:11:12", "-"},
      {"T-4", "4", "-", "01.02.2024 10:11:12"},
      {"T-1", "1", "-", "-"},
      {"T-2", "2", "-", "-"},
  };
  // Each resource carries a status time, crew counts 1, 2 and 3 with a total of 6, staff names, a
  // section, an order and a pre-dispatch mark before it is assigned to 610.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rufname);
    resource(c.rufname, c.status,
             ", ZEITSTEMPEL, BESATZUNG_1, BESATZUNG_2, BESATZUNG_3, BESATZUNG_GES, PERSONAL, ABSCHNITT, AUFTRAG, "
             "VORDISPONIERT",
             ", '2024-02-01 10:11:12', 1, 2, 3, 6, 'Meier, Schulz', 'A1', 'Brand', 'x'");
    EXPECT_EQ(call(emdispo, request({{"einsatznummer", "610"}, {"rufname", c.rufname}})), "ok");

    const std::string row = "RUFNAME=" + sqlquote(c.rufname);
    // The status time lands in STATUS1 for a resource in 3 and in STATUS2 for one in 4, while 1
    // and 2 stamp nothing; crew counts and staff are copied into the assignment row.
    EXPECT_EQ(column("EM_EINSAETZE",
                     "EINSATZNUMMER || '|' || AKTIV || '|' || COALESCE(CAST(STATUS1 AS VARCHAR(30)), '-') || '|' || "
                     "COALESCE(CAST(STATUS2 AS VARCHAR(30)), '-') || '|' || BESATZUNG_1 || BESATZUNG_2 || "
                     "BESATZUNG_3 || '/' || "
                     "BESATZUNG_GES || '|' || PERSONAL",
                     row),
              std::string("610|1|") + (std::string(c.status1) == "-" ? "-" : "2024-02-01 10:11:12.0000") + "|" +
                  (std::string(c.status2) == "-" ? "-" : "2024-02-01 10:11:12.0000") + "|123/6|Meier, Schulz");
    // Dispatch sets EINSATZ and EINSATZNUMMER to the incident, empties section, order and the
    // pre-dispatch mark, and sets a section time.
    EXPECT_EQ(resourcefield(c.rufname, "EINSATZ || '/' || EINSATZNUMMER || '/' || COALESCE(ABSCHNITT, '') || "
                                       "COALESCE(AUFTRAG, '') || COALESCE(VORDISPONIERT, '') || '/' || "
                                       "IIF(ABSCHNITTZEITSTEMPEL IS NULL, 'leer', 'gesetzt')"),
              "610/610//gesetzt");
    // The history row holds the incident number with " +" as its message, the number alone as the
    // short form, and # as the channel.
    EXPECT_EQ(column("HISTORY", "MELDUNG || '|' || MELDUNG_KURZ || '|' || KANAL", row), "610 +|610|#");
    // One telegram for the resource comes first, then one for the incident.
    EXPECT_EQ(newtelegrams(), (Texts{"UPDATE|EMITTEL|" + std::string(c.rufname), "EINSATZ|UPDATE|610"}));
  }
}

TEST_F(EinsatzmittelTest, DispatchOfAResourceWithoutCrewCountsOrStatusTime) {
  // NULL columns are taken over as NULL; as '' they would make the database
  // refuse the assignment.
  incident(615, "Alarmiert");
  // BESATZUNG_2 is not named here, and the expected 0 further down is the value it has without
  // being set.
  resource("N-3", "3", ", ZEITSTEMPEL, BESATZUNG_1, BESATZUNG_GES", ", NULL, NULL, NULL");
  EXPECT_EQ(emzuteilen("N-3", "615", request({}), session()), "ok");
  EXPECT_EQ(column("EM_EINSAETZE", "IIF(STATUS1 IS NULL, '-', 'x') || COALESCE(BESATZUNG_1, '-') || BESATZUNG_2",
                   "RUFNAME='N-3'"),
            "--0");
}

TEST_F(EinsatzmittelTest, UnknownCallNameShowsTheDialogOrCreatesAForeignResource) {
  // The template's {$rufname} is replaced with the requested name, and the answer ends in CRLF.
  writefile("html/elw/dispodlg.htm", "Fahrzeug {$rufname} anlegen?");
  incident(620, "Alarmiert");

  auto ask = request({{"einsatznummer", "620"}, {"rufname", "Gast 1"}});
  EXPECT_EQ(call(emdispo, ask), "Fahrzeug Gast 1 anlegen?\r\n");
  EXPECT_EQ(count("EINSATZMITTEL", "RUFNAME='Gast 1'"), "0");
  EXPECT_TRUE(telegrams().empty());

  auto create = request({{"einsatznummer", "620"}, {"rufname", "Gast 1"}, {"createnew", "1"}});
  // With createnew=1 one request creates the name as a foreign resource (FREMDFAHRZEUG=1) and
  // assigns it.
  EXPECT_EQ(call(emdispo, create), "ok");
  EXPECT_EQ(resourcefield("Gast 1", "FREMDFAHRZEUG || '/' || EINSATZ"), "1/620");
  EXPECT_EQ(column("EM_EINSAETZE", "EINSATZNUMMER || '/' || AKTIV", "RUFNAME='Gast 1'"), "620/1");
  EXPECT_EQ(newtelegrams(), (Texts{"UPDATE|EMITTEL|Gast 1", "EINSATZ|UPDATE|620"}));
}

TEST_F(EinsatzmittelTest, NewDispatchEndsTheIncidentTheResourceWasReleasedFrom) {
  // previous is the incident the resource was released from, otheractive puts a second resource on
  // it, endstatus is its status after the new dispatch, and oldrowactive is the expected
  // MIN(AKTIV) of the old rows.
  struct Case {
    const char* rufname;
    int previous;
    const char* previousstatus;
    bool otheractive;
    int target;
    const char* endstatus;
    const char* oldrowactive;
    Texts telegrams;
  } const cases[] = {
      // Last one out ends the incident.
      {"V-1", 630, "Alarmiert", false, 631, "Beendet", "0",
       {"EINSATZ|UPDATE|630", "UPDATE|EMITTEL|V-1", "EINSATZ|UPDATE|631"}},
      // Another resource still works on it.
      {"V-2", 632, "Alarmiert", true, 633, "Alarmiert", "0", {"UPDATE|EMITTEL|V-2", "EINSATZ|UPDATE|633"}},
      // An ended incident is left alone, its rows as well.
      {"V-3", 634, "Beendet", false, 635, "Beendet", "1", {"UPDATE|EMITTEL|V-3", "EINSATZ|UPDATE|635"}},
      // Dispatched again to the same incident: only the new row stays active.
      {"V-4", 636, "Alarmiert", false, 636, "Alarmiert", "0", {"UPDATE|EMITTEL|V-4", "EINSATZ|UPDATE|636"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rufname);
    const std::string previous = std::to_string(c.previous);
    incident(c.previous, c.previousstatus);
    if (c.target != c.previous) incident(c.target, "Alarmiert");
    // Released with the second-to-last status: EINSATZNUMMER still names the incident.
    resource(c.rufname, "1", ", EINSATZNUMMER", "," + previous);
    exec("INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES (" + sqlquote(c.rufname) + "," +
         previous + ",1)");
    // The second resource keeps an active row on the previous incident, which is what stops it
    // from being ended.
    if (c.otheractive) assigned(std::string(c.rufname) + "-andere", "4", c.previous);
    // Drops the setup's telegrams so that only those of the dispatch are compared.
    newtelegrams();

    EXPECT_EQ(emzuteilen(c.rufname, std::to_string(c.target), request({}), session()), "ok");
    EXPECT_EQ(incidentstatus(c.previous), c.endstatus);
    // These are the resource's rows on the previous incident other than the newest one; in case
    // V-4 the newest row is the new assignment on that same incident, so the old row must turn 0.
    EXPECT_EQ(column("EM_EINSAETZE", "MIN(AKTIV)",
                     "RUFNAME=" + sqlquote(c.rufname) + " AND EINSATZNUMMER=" + previous +
                         " AND ID < (SELECT MAX(ID) FROM EM_EINSAETZE)"),
              c.oldrowactive);
    EXPECT_EQ(column("EM_EINSAETZE", "AKTIV", "ID = (SELECT MAX(ID) FROM EM_EINSAETZE)"), "1");
    EXPECT_EQ(newtelegrams(), c.telegrams);
  }
}

// ------------------------------------------------------------------ status

TEST_F(EinsatzmittelTest, StatusReportsWalkAnAssignmentThroughTheOrder) {
  incident(640, "Alarmiert");
  assigned("W-1", "2", 640);
  // Not-ready reason and time, section, order and crew are seeded so that each step can show which
  // of them a status keeps and which it clears.
  exec("UPDATE EINSATZMITTEL SET S6_GRUND='Werkstatt', S6_TIME=CURRENT_TIMESTAMP, ABSCHNITT='3', AUFTRAG='Nord', "
       "BESATZUNG_1=1, BESATZUNG_2=2, BESATZUNG_3=3, BESATZUNG_GES=6, BESATZUNG_PA=2 WHERE RUFNAME='W-1'");
  const std::string assignment = "RUFNAME='W-1' AND EINSATZNUMMER=640";
  // An unset step gives '-'; otherwise the _MANUELL flag comes first, then 'c' when a checksum is
  // stored and 'x' when not, so '1c' is a manual step with a checksum.
  const auto step = [&](int n) {
    const std::string s = "STATUS" + std::to_string(n);
    return column("EM_EINSAETZE",
                  "IIF(" + s + " IS NULL, '-', " + s + "_MANUELL || IIF(" + s + "_CHECKSUM IS NULL, 'x', 'c'))",
                  assignment);
  };

  // In the order 347812, status 3 is step 1, 4 is step 2, 7 is step 3, 1 is step 5 and 2 is step
  // 6.
  setstatus("W-1", "3");
  EXPECT_EQ(step(1), "1c");
  EXPECT_EQ(resourcefield("W-1", "STATUS || '/' || EINSATZ || '/' || S6_GRUND"), "3/640/Werkstatt");
  // Without STATUS3KLARTEXT the message reads "Status 3", and the channel is man.
  EXPECT_EQ(column("HISTORY", "MELDUNG || '|' || MELDUNG_KURZ || '|' || KANAL", "RUFNAME='W-1'"),
            "3 - Status 3|3|man.");
  EXPECT_EQ(newtelegrams(), Texts{"UPDATE|EMITTEL|W-1"});

  // A step reached again keeps its first time; the radio log gets each report.
  exec("UPDATE EM_EINSAETZE SET STATUS1='2024-01-01 08:00:00' WHERE " + assignment);
  // With the option set, the repeated report of 3 is logged with its clear text.
  option("STATUS3KLARTEXT", "Einsatz übernommen");
  setstatus("W-1", "3");
  EXPECT_EQ(column("EM_EINSAETZE", "STATUS1", assignment), "01.01.2024 08:00:00");
  EXPECT_EQ(count("HISTORY", "RUFNAME='W-1'"), "2");
  EXPECT_EQ(count("HISTORY", "RUFNAME='W-1' AND MELDUNG='3 - Einsatz übernommen'"), "1");

  // 7 lies beyond the fourth place of the shown statuses: the not-ready reason goes.
  setstatus("W-1", "4");
  setstatus("W-1", "7");
  EXPECT_EQ(step(2) + step(3), "1c1c");
  EXPECT_EQ(resourcefield("W-1", "STATUS || '/' || COALESCE(S6_GRUND, '-') || IIF(S6_TIME IS NULL, '-', 'x')"), "7/--");

  // Second-to-last: free again, but still counted on the incident.
  setstatus("W-1", "1");
  EXPECT_EQ(step(5), "1c");
  // EINSATZ, section and order are cleared, while EINSATZNUMMER and the crew total stay.
  EXPECT_EQ(resourcefield("W-1", "STATUS || '/' || COALESCE(EINSATZ, '-') || '/' || EINSATZNUMMER || '/' || "
                                 "COALESCE(ABSCHNITT, '-') || COALESCE(AUFTRAG, '-') || '/' || BESATZUNG_GES"),
            "1/-/640/--/6");
  EXPECT_EQ(column("EM_EINSAETZE", "AKTIV", assignment), "1");
  EXPECT_EQ(incidentstatus(640), "Alarmiert");

  // Last: finished, crew cleared, and with no one left the incident ends.
  newtelegrams();
  setstatus("W-1", "2");
  EXPECT_EQ(step(6), "1c");
  EXPECT_EQ(column("EM_EINSAETZE", "AKTIV", assignment), "0");
  // EINSATZNUMMER is cleared and all five crew counts become 0.
  EXPECT_EQ(resourcefield("W-1", "STATUS || '/' || COALESCE(EINSATZNUMMER, '-') || '/' || BESATZUNG_1 || "
                                 "BESATZUNG_2 || BESATZUNG_3 || BESATZUNG_GES || BESATZUNG_PA"),
            "2/-/00000");
  EXPECT_EQ(incidentstatus(640), "Beendet");
  EXPECT_EQ(newtelegrams(), (Texts{"UPDATE|EMITTEL|W-1", "EINSATZ|UPDATE|640"}));
}

TEST_F(EinsatzmittelTest, StatusOptionsDecideWhatIsWritten) {
  // With this option, O-33, which reports 3 while in 3, is the one case that writes nothing at
  // all.
  option("UNTERDRSTATUS", "1-1,3-3");
  struct Case {
    const char* rufname;
    const char* oldstatus;
    const char* status;
    const char* history; // radio log lines
    const char* result;  // STATUS / S6_GRUND afterwards
    const char* sprechwunsch;
    Texts telegrams;
  } const cases[] = {
      {"O-33", "3", "3", "0", "3/Defekt", "0", {}},
      {"O-5", "3", "5", "1", "3/Defekt", "1", {"UPDATE|SPWUNSCH|O-5"}},
      {"O-9", "3", "9", "1", "3/Defekt", "0", {}},
      {"O-0", "3", "0", "1", "3/Defekt", "0", {}},
      {"O-6", "3", "6", "1", "6/-", "0", {"UPDATE|EMITTEL|O-6"}},
      {"O-8", "3", "8", "1", "8/-", "0", {"UPDATE|EMITTEL|O-8"}},
      {"O-4", "3", "4", "1", "4/Defekt", "0", {"UPDATE|EMITTEL|O-4"}},
      {"O-34", "4", "3", "1", "3/Defekt", "0", {"UPDATE|EMITTEL|O-34"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rufname);
    resource(c.rufname, c.oldstatus, ", S6_GRUND", ", 'Defekt'");
    setstatus(c.rufname, c.status);
    const std::string row = "RUFNAME=" + sqlquote(c.rufname);
    EXPECT_EQ(count("HISTORY", row), c.history);
    EXPECT_EQ(resourcefield(c.rufname, "STATUS || '/' || COALESCE(S6_GRUND, '-')"), c.result);
    // Only status 5 adds a request-to-speak row of type 1, priority 0 and an empty ISSI_FMS.
    EXPECT_EQ(count("SPRECHWUNSCH", row + " AND TYP=1 AND PRIORITAET=0 AND ISSI_FMS=''"), c.sprechwunsch);
    EXPECT_EQ(newtelegrams(), c.telegrams);
  }
}

TEST_F(EinsatzmittelTest, StatusOfAnIncidentFollowsItsResources) {
  struct Case {
    const char* rufname;
    int number;
    const char* before;
    const char* status;
    const char* noautoend;
    bool otheractive;
    const char* after;
    Texts incidenttelegrams;
  } const cases[] = {
      {"F-1", 650, "Erfasst", "3", "0", false, "Alarmiert", {"EINSATZ|UPDATE|650"}},
      {"F-2", 651, "Disponiert", "4", "0", false, "Alarmiert", {"EINSATZ|UPDATE|651"}},
      {"F-3", 652, "Erfasst", "2", "0", false, "Beendet", {"EINSATZ|UPDATE|652", "EINSATZ|UPDATE|652"}},
      {"F-4", 653, "Alarmiert", "2", "1", false, "Alarmiert", {}},
      {"F-5", 654, "Alarmiert", "2", "0", true, "Alarmiert", {}},
      {"F-6", 655, "Alarmiert", "1", "0", false, "Alarmiert", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rufname);
    option("NOAUTOEND", c.noautoend);
    incident(c.number, c.before);
    assigned(c.rufname, "3", c.number);
    if (c.otheractive) assigned(std::string(c.rufname) + "-andere", "4", c.number);
    newtelegrams();
    setstatus(c.rufname, c.status);
    EXPECT_EQ(incidentstatus(c.number), c.after);
    Texts incidenttelegrams;
    // Only incident telegrams are compared; the resource's own telegrams are not part of these
    // cases.
    for (const std::string& t : newtelegrams())
      if (t.rfind("EINSATZ|", 0) == 0) incidenttelegrams.push_back(t);
    EXPECT_EQ(incidenttelegrams, c.incidenttelegrams);
  }
}

TEST_F(EinsatzmittelTest, LastStatusKeepsTheCrewWhenDeleteBesatzungIsOff) {
  option("DELETE_BESATZUNG", "0");
  resource("K-1", "1", ", BESATZUNG_1, BESATZUNG_GES", ", 3, 3");
  // With DELETE_BESATZUNG at 0 the last status leaves the crew counts, where the status walk above
  // sees them become 0.
  setstatus("K-1", "2");
  EXPECT_EQ(resourcefield("K-1", "STATUS || '/' || BESATZUNG_1 || BESATZUNG_GES"), "2/33");
}

TEST_F(EinsatzmittelTest, StatusReachesOnlyTheNamedResourceAndNamesLongDeviceIds) {
  // The device id of L_1 has eight characters, the one of Lx1 has seven.
  resource("L_1", "2", ", FMSKENNUNG", ", '12345678'");
  resource("Lx1", "2", ", FMSKENNUNG", ", '1234567'");
  // Lx1 first: a pattern L_1 would take it along.
  setstatus("Lx1", "4");
  setstatus("L_1", "3");
  // Neither "L%" nor the empty name matches a resource as written, so neither changes a status or
  // writes a row.
  setstatus("L%", "6");
  setstatus("", "6");
  EXPECT_EQ(resourcefield("L_1", "STATUS") + resourcefield("Lx1", "STATUS"), "34");
  EXPECT_EQ(count("HISTORY", "RUFNAME STARTING WITH 'L'"), "2");
  // Only L_1, the resource with the eight-character id, also gets a STATMANUELL telegram with that
  // id and the status.
  EXPECT_EQ(telegrams(), (Texts{"UPDATE|EMITTEL|Lx1", "UPDATE|EMITTEL|L_1", "STATMANUELL|12345678|3"}));
}

// ------------------------------------------------------ a crew's own status

// The session's function is the crew's call sign; a call sign in the request
// serves only when it is that one.
TEST_F(EinsatzmittelTest, ACrewSetsOnlyTheStatusOfItsOwnResource) {
  resource("C-1", "2");
  resource("C-2", "2");
  const std::string elsewhere = "Nicht gesetzt: Sie können nur den Status Ihres eigenen Fahrzeugs setzen.";
  const std::string nodigit = "Nicht gesetzt: Der Status muss eine Ziffer von 0 bis 9 sein.";
  const std::string noresource =
      "Nicht gesetzt: Ihre Funktion ist kein Rufname eines Fahrzeugs. Melden Sie sich mit dem Rufnamen an.";
  struct Case {
    const char* funktion;
    const char* rufname;
    const char* status;
    // Each case holds its answer by reference to one of the named strings above.
    const std::string& answer;
  };
  const std::string ok = "OK";
  const Case cases[] = {
      {"C-1", "", "3", ok},
      {"C-1", "C-1", "4", ok},
      {"C-1", "C-2", "6", elsewhere},
      {"C-1", "C-_", "6", elsewhere},
      {"C-1", "", "12", nodigit},
      {"C-1", "", "", nodigit},
      {"C-1", "", "x", nodigit},
      {"C-_", "", "6", noresource}, // a pattern would reach both resources
      {"C-%", "C-%", "6", noresource},
      {"Einsatzleitung", "", "6", noresource},
  };
  for (const Case& c : cases) {
    // Each case runs with a new session whose Funktion stands for the crew's call sign.
    const TSessionPtr crew = session();
    crew->Funktion = c.funktion;
    platform::RequestInfo req = request({{"rufname", c.rufname}, {"status", c.status}});
    platform::ResponseInfo response;
    crewstatusaction(req, response, crew);
    EXPECT_EQ(response.contentText, c.answer) << c.funktion << " / " << c.rufname << " / " << c.status;
  }
  // Only the two OK cases changed C-1, to 3 and then 4; C-2 stays in 2, and each OK wrote one
  // history row.
  EXPECT_EQ(resourcefield("C-1", "STATUS") + resourcefield("C-2", "STATUS"), "42");
  EXPECT_EQ(count("HISTORY", "RUFNAME STARTING WITH 'C-'"), "2");
}

// --------------------------------------------------- crew, section, order

TEST_F(EinsatzmittelTest, CrewDialogRefusesMissingNamesAndCounts) {
  resource("D-1", "3", ", BESATZUNG_GES", ", 4");
  EXPECT_EQ(call(saveemdlg, request({{"bes1", "1"}, {"bes2", "1"}, {"bes3", "1"}})),
            "Es wurde kein Rufname übermittelt");
  for (const char* bad : {"", "zwei"}) {
    // An empty or non-numeric bes2 fails the whole save: the answer is "Fehler!", a log line is
    // written, and neither section nor order changes.
    SCOPED_TRACE(bad);
    EXPECT_EQ(call(saveemdlg, request({{"rufname", "D-1"}, {"bes1", "1"}, {"bes2", bad}, {"bes3", "1"},
                                       {"abschnitt", "9"}, {"auftrag", "neu"}})),
              "Fehler!");
  }
  EXPECT_EQ(logged("Fehler bei saveemdlg: "), 2) << testing::PrintToString(newlog());
  EXPECT_EQ(resourcefield("D-1", "BESATZUNG_GES || '/' || COALESCE(ABSCHNITT, '-') || COALESCE(AUFTRAG, '-')"),
            "4/--");
  EXPECT_EQ(count("EINSATZABSCHNITT_VERLAUF", "RUFNAME='D-1'"), "0");
  EXPECT_TRUE(telegrams().empty());
}

TEST_F(EinsatzmittelTest, CrewDialogWritesCrewAndTracksSectionChanges) {
  incident(660, "Alarmiert");
  assigned("D-2", "3", 660);
  // The inactive row on another incident checks that the crew goes only to the active assignment
  // row.
  exec("INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV, BESATZUNG_GES) VALUES ('D-2', 659, 0, 9)");
  exec("UPDATE EINSATZMITTEL SET ABSCHNITT='5', ABSCHNITTZEITSTEMPEL='2024-01-01 08:00:00', STANDORT='Wache', "
       "TYP='LF' WHERE RUFNAME='D-2'");
  // Reads the resource's section time, which changes only when the section does.
  const auto stamp = [] { return column("EINSATZMITTEL", "ABSCHNITTZEITSTEMPEL", "RUFNAME='D-2'"); };

  // Same section: no history row, the section time stays.
  EXPECT_EQ(call(saveemdlg, request({{"rufname", "D-2"}, {"bes1", "1"}, {"bes2", "2"}, {"bes3", "3"},
                                     {"bespa", "2"}, {"abschnitt", "5"}, {"auftrag", "Angriff"}})),
            "ok");
  EXPECT_EQ(column("EM_EINSAETZE", "BESATZUNG_1 || BESATZUNG_2 || BESATZUNG_3 || BESATZUNG_PA || '/' || BESATZUNG_GES",
                   "RUFNAME='D-2' AND AKTIV=1"),
            "1232/6");
  EXPECT_EQ(column("EM_EINSAETZE", "BESATZUNG_GES", "RUFNAME='D-2' AND AKTIV=0"), "9");
  EXPECT_EQ(resourcefield("D-2", "BESATZUNG_GES || '/' || BESATZUNG_PA || '/' || ABSCHNITT || '/' || AUFTRAG || "
                                 "'/' || STANDORT || TYP"),
            "6/2/5/Angriff/WacheLF");
  EXPECT_EQ(stamp(), "01.01.2024 08:00:00");
  EXPECT_EQ(count("EINSATZABSCHNITT_VERLAUF", "RUFNAME='D-2'"), "0");

  // New section: one history row and a new section time; place and type written together.
  EXPECT_EQ(call(saveemdlg, request({{"rufname", "D-2"}, {"bes1", "0"}, {"bes2", "1"}, {"bes3", "0"},
                                     {"abschnitt", "7"}, {"standort", "Bereitstellung"}})),
            "ok");
  EXPECT_NE(stamp(), "01.01.2024 08:00:00");
  EXPECT_EQ(column("EINSATZABSCHNITT_VERLAUF", "LIST(ABSCHNITT_IN)", "RUFNAME='D-2'"), "7");
  EXPECT_EQ(resourcefield("D-2", "BESATZUNG_GES || '/' || ABSCHNITT || '/' || STANDORT || '/' || TYP || '/' || "
                                 "COALESCE(BESATZUNG_PA, '-')"),
            "1/7/Bereitstellung//-");
  // Each save sends one telegram for the resource.
  EXPECT_EQ(newtelegrams(), (Texts{"UPDATE|EMITTEL|D-2", "UPDATE|EMITTEL|D-2"}));
}

// ------------------------------------------------------ sections and log

TEST_F(EinsatzmittelTest, NewSectionIsLoggedOnItsIncident) {
  incident(670, "Alarmiert");
  EXPECT_EQ(call(newabschnitt, request({{"einsatznummer", "670"}, {"bezeichnung", "Nord"}})), "ok");
  // The first section of an incident gets NUMMER 1.
  EXPECT_EQ(column("EINSATZABSCHNITTE", "LIST(BEZEICHNUNG || '/' || NUMMER)", "EINSATZNUMMER=670"), "Nord/1");
  // The log entry is written as a documentation entry under the session's user.
  EXPECT_EQ(column("EINSATZVERLAUF", "LIST(ADD_USER || '|' || TYP || '|' || EINTRAG)", "EINSATZNUMMER=670"),
            "mueller|Dokumentation|Einsatzabschnitt \"Nord\" angelegt.");
  // The section telegram goes out before and after the log telegram.
  EXPECT_EQ(newtelegrams(), (Texts{"EINSATZ|ABSCHNITTE|670", "EINSATZ|VERLAUF|670", "EINSATZ|ABSCHNITTE|670"}));

  incident(671, "Geschlossen");
  // A closed incident, an empty name or a wildcard number is refused with "error".
  EXPECT_EQ(call(newabschnitt, request({{"einsatznummer", "671"}, {"bezeichnung", "Süd"}})), "error");
  EXPECT_EQ(call(newabschnitt, request({{"einsatznummer", "670"}, {"bezeichnung", ""}})), "error");
  EXPECT_EQ(call(newabschnitt, request({{"einsatznummer", "%"}, {"bezeichnung", "Süd"}})), "error");
  // The incident may name itself as param1 for the open check, but the section needs einsatznummer.
  EXPECT_EQ(call(newabschnitt, request({{"param1", "670"}, {"bezeichnung", "Süd"}})), "error");
  // No refused call left a section behind.
  EXPECT_EQ(count("EINSATZABSCHNITTE", "BEZEICHNUNG='Süd' OR EINSATZNUMMER=671"), "0");
  EXPECT_TRUE(newtelegrams().empty());
}

TEST_F(EinsatzmittelTest, FreeLogEntries) {
  incident(680, "Alarmiert");
  incident(681, "Geschlossen");
  EXPECT_EQ(call(saveeinsatzverlauf, request({{"einsatznummer", "680"}, {"eintrag", "Wasser marsch"},
                                              {"typ", "Funkspruch"}, {"von", "EL"}, {"an", "FL 1"},
                                              {"abschnitt", "Nord"}})),
            "ok");
  // Every request field lands in its column, and the entry gets VERLAUFID 1.
  EXPECT_EQ(column("EINSATZVERLAUF", "ADD_USER || '|' || TYP || '|' || VON || '|' || AN || '|' || EINTRAG || '|' || "
                                     "ABSCHNITT || '|' || VERLAUFID",
                   "EINSATZNUMMER=680"),
            "mueller|Funkspruch|EL|FL 1|Wasser marsch|Nord|1");
  EXPECT_EQ(newtelegrams(), Texts{"EINSATZ|VERLAUF|680"});

  struct Case {
    const char* einsatznummer;
    const char* eintrag;
    const char* answer;
  } const cases[] = {
      {"680", "", "Leerer Eintrag!"},
      {"681", "zu spät", "Fehler beim Speichern des Eintrags!"},
      {"", "ohne Einsatz", "Fehler beim Speichern des Eintrags!"},
      {"68%", "Muster", "Fehler beim Speichern des Eintrags!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.einsatznummer);
    EXPECT_EQ(call(saveeinsatzverlauf, request({{"einsatznummer", c.einsatznummer}, {"eintrag", c.eintrag}})),
              c.answer);
  }
  // Only the first entry exists, so no refused case wrote a row or sent a telegram.
  EXPECT_EQ(count("EINSATZVERLAUF", "EINSATZNUMMER IN (680, 681)"), "1");
  EXPECT_TRUE(newtelegrams().empty());
}

} // namespace
