// Event records: each save a new event, its times joined from the form's
// date and time fields, its coordinates from the street and object
// directories.
#include "actionfixture.h"

#include "actions/mdlereignisse.h"

#include <filesystem>

namespace {

// Fixture for the event handler. SetUp maps the dispo section's "ereignisse" site to a stub page.
// It also puts a street row and an object row, both with ID 9701, at the same place but with
// different coordinates, so an assertion can tell which directory supplied an event's coordinates.
class EventTest : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    // A successful save answers with this site, which is why the tests compare answers against
    // eventlist().
    writefile("showsite.dat", "[dispo]\nereignisse=ereignisse/liste.htm\n");
    writefile("html/ereignisse/liste.htm", "Ereignisliste");
    // UPDATE OR INSERT rewrites the row if a previous run already left it, so the coordinates
    // 8.25/50.5 hold on every run.
    ActionEnvironment::db().exec("UPDATE OR INSERT INTO STRASSEN (ID, ORT, ORTSTEIL, STRASSE, KOORDX, KOORDY) "
                                 "VALUES (9701, 'Ereignisstadt', 'Mitte', 'Marktplatz', 8.25, 50.5)");
    // The object row sits on the same street as the street row, at 8.75/50.625, so its coordinates
    // differ from the street's in both axes.
    ActionEnvironment::db().exec("UPDATE OR INSERT INTO OBJEKTE (ID, ORT, ORTSTEIL, STRASSE, OBJEKT, KOORDX, KOORDY) "
                                 "VALUES (9701, 'Ereignisstadt', 'Mitte', 'Marktplatz', 'Rathaus', 8.75, 50.625)");
  }
  void TearDown() override {
    // Removing the mapping keeps this fixture's site list from reaching tests that run after it.
    std::filesystem::remove(ActionEnvironment::host().programFolder() + "showsite.dat");
    ActionTest::TearDown();
  }

  // Runs saveereignis for a "dispo" session and returns only the body text, which is either the
  // rendered event list or an error sentence.
  static std::string save(ParamList params) {
    platform::RequestInfo req = request(params);
    platform::ResponseInfo response;
    saveereignis(req, response, session("dispo"));
    return response.contentText;
  }
  // Renders the event list with an empty message and an empty request, as a successful save is
  // expected to answer.
  static std::string eventlist() { return site("ereignisse", "", request({}), session("dispo")); }
  static std::string event(const std::string& name) {
    // Gives every event with that name as "id:begin/end/x/y/user", joined by ';', with '-' for a
    // missing coordinate, so one string shows times, place and author.
    return value("SELECT LIST(ID || ':' || BEGINN || '/' || ENDE || '/' || COALESCE(KOORDX, '-') || '/' || "
                 "COALESCE(KOORDY, '-') || '/' || LASTUSER, ';') FROM EREIGNISSE WHERE BEZEICHNUNG = '" + name + "'");
  }
};

TEST_F(EventTest, SavesNewEventsWithTimesAndDirectoryCoordinates) {
  // Only a street is named here, so the street row's coordinates 8.25/50.5 are expected.
  EXPECT_EQ(save({{"fieldBEZEICHNUNG", "Markt"}, {"fieldORT", "Ereignisstadt"}, {"fieldORTSTEIL", "Mitte"},
                  {"fieldSTRASSE", "Marktplatz"}, {"beginn_date", "12.06.2024"}, {"beginn_time", "10:00"},
                  {"ende_date", "12.06.2024"}, {"ende_time", "18:30"}}),
            eventlist());
  // The object "Rathaus" is named as well, and the expected coordinates 8.75/50.625 are the object
  // row's, not the street's.
  EXPECT_EQ(save({{"fieldBEZEICHNUNG", "Empfang"}, {"fieldORT", "Ereignisstadt"}, {"fieldORTSTEIL", "Mitte"},
                  {"fieldSTRASSE", "Marktplatz"}, {"fieldOBJEKTNAME", "Rathaus"}, {"beginn_date", "13.06.2024"},
                  {"beginn_time", "19:00"}, {"ende_date", "13.06.2024"}, {"ende_time", "23:00"}}),
            eventlist());
  const std::string markt = event("Markt");
  // The date "12.06.2024" and the time "10:00" come back joined as 2024-06-12 10:00:00.0000. Only
  // the end of the string is compared because the ID in front differs from run to run.
  EXPECT_TRUE(markt.ends_with(":2024-06-12 10:00:00.0000/2024-06-12 18:30:00.0000/8.250000000000000/50.50000000000000/mueller")) << markt;
  const std::string empfang = event("Empfang");
  EXPECT_TRUE(empfang.ends_with("/8.750000000000000/50.62500000000000/mueller")) << empfang;

  // A key sent along names no event to overwrite: every save is a new one.
  const std::string id = markt.substr(0, markt.find(':'));
  // "Anderswo" has no street row, so this copy expects no coordinates. The old ID is sent as
  // keyvalue.
  EXPECT_EQ(save({{"keyvalue", id}, {"fieldBEZEICHNUNG", "Markt"}, {"fieldORT", "Anderswo"},
                  {"beginn_date", "14.06.2024"}, {"beginn_time", "10:00"}, {"ende_date", "14.06.2024"},
                  {"ende_time", "12:00"}}),
            eventlist());
  const std::string both = event("Markt");
  // The first record is unchanged and still leads the list, with the new one after the ';'.
  EXPECT_TRUE(both.starts_with(markt + ";")) << both;
  EXPECT_TRUE(both.ends_with("/-/-/mueller")) << both;
}

// Text that is no date ("morgen", "früh") must make the save fail as a whole, without a row being
// written.
TEST_F(EventTest, RefusedFormLeavesNoEventBehind) {
  const std::string before = value("SELECT COUNT(*) FROM EREIGNISSE");
  const std::string answer = save({{"fieldBEZEICHNUNG", "Kaputt"}, {"beginn_date", "morgen"}, {"beginn_time", "früh"},
                                   {"ende_date", "12.06.2024"}, {"ende_time", "12:00"}});
  EXPECT_EQ(answer, "Fehler: Die Angaben des Ereignisses wurden nicht gespeichert.");
  EXPECT_EQ(value("SELECT COUNT(*) FROM EREIGNISSE"), before);
}

// An end earlier than the begin is refused with its own message. An end equal to the begin is
// accepted.
TEST_F(EventTest, AnEventThatEndsBeforeItBeginsIsRefused) {
  const std::string before = value("SELECT COUNT(*) FROM EREIGNISSE");
  // One end falls a day early, the other one minute before the 10:00 begin, on the same day.
  const std::pair<const char*, const char*> ends[] = {{"11.06.2024", "18:00"}, {"12.06.2024", "09:59"}};
  for (const auto& [date, time] : ends) {
    EXPECT_EQ(save({{"fieldBEZEICHNUNG", "Rückwärts"}, {"beginn_date", "12.06.2024"}, {"beginn_time", "10:00"},
                    {"ende_date", date}, {"ende_time", time}}),
              "Fehler: Das Ende des Ereignisses liegt vor seinem Beginn. Bitte die Zeiten prüfen.")
        << date << " " << time;
    // Each refused save is also checked to leave the row count as it was.
    EXPECT_EQ(value("SELECT COUNT(*) FROM EREIGNISSE"), before);
  }
  // The form's date fields send ISO dates; an event may end as it begins.
  EXPECT_EQ(save({{"fieldBEZEICHNUNG", "Augenblick"}, {"beginn_date", "2024-06-12"}, {"beginn_time", "10:00"},
                  {"ende_date", "2024-06-12"}, {"ende_time", "10:00"}}),
            eventlist());
  // The begin-after-end rule is checked on ISO dates as well: 2024-06-11 23:00 is before
  // 2024-06-12 10:00.
  EXPECT_EQ(save({{"fieldBEZEICHNUNG", "Rückwärts"}, {"beginn_date", "2024-06-12"}, {"beginn_time", "10:00"},
                  {"ende_date", "2024-06-11"}, {"ende_time", "23:00"}}),
            "Fehler: Das Ende des Ereignisses liegt vor seinem Beginn. Bitte die Zeiten prüfen.");
  // One row: "Augenblick" was stored and none of the "Rückwärts" saves were.
  EXPECT_EQ(value("SELECT COUNT(*) FROM EREIGNISSE WHERE BEZEICHNUNG IN ('Augenblick', 'Rückwärts')"), "1");
}

} // namespace
