// Situations, their admitted functions and attached incidents, and the
// messages of a situation with each recipient's state, against the fixture
// database.
#include "actionfixture.h"

#include "host/writetransaction.h"
#include "situation/mdlfileupload.h"
#include "situation/mdllage.h"
#include "situation/mdllageactions.h"
#include "support/refusedwrites.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);
using strings = std::vector<std::string>;

// The answer every situation-bound handler gives when the caller's function is not admitted, no
// situation is selected or the situation is closed; the tests compare it character for character,
// so the wording, the blank and the <br> all matter.
const std::string kRefusal =
    "Fehler: Keine Berechtigung für diese Lage.<br> Gegebenenfalls ist diese Lage bereits abgeschlossen.";
// The situation list as the template engine builds it.
const std::string kLagenliste = "Lagenliste\r\n";

// Calls the situation handlers directly with sessions built in memory, so no service runs; each
// test makes its own situations by name and reads the results back from the fixture database.
class LageTest : public ActionTest {
protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The templates hold placeholders so the answers show what the handler filled in; the command
    // page, for example, prints the situation id, the page size and the page number it was given.
    writefile("html/lage/lagen.htm", "Lagenliste");
    writefile("html/lage/lagefuehrung.htm", "Lagefuehrung {LAGEID} {$records} {$seite}");
    // UPDATE OR INSERT ... MATCHING keeps SetUp repeatable against a database that already holds
    // these rows, where a plain INSERT would add a second row or fail.
    for (const char* sql : {
             "UPDATE OR INSERT INTO BENUTZER (BENUTZERNAME, LAGEADMIN) VALUES ('lageadmin', 1) MATCHING (BENUTZERNAME)",
             "UPDATE OR INSERT INTO LF_FUNKTIONEN (FUNKTION) VALUES ('Lagestab S2') MATCHING (FUNKTION)",
             "UPDATE OR INSERT INTO LF_FUNKTIONEN (FUNKTION) VALUES ('Lagestab S3') MATCHING (FUNKTION)",
         })
      exec(sql);
  }

  static void exec(const std::string& sql) { ActionEnvironment::db().exec(sql); }
  // Builds a session with a user name and a function and nothing else; it has a situation only if
  // staff() sets one.
  static TSessionPtr user(const std::string& name, const std::string& function) {
    auto record = session();
    record->Benutzer = name;
    record->Funktion = function;
    return record;
  }
  static TSessionPtr admin() { return user("LageAdmin", "Einsatzleitung"); }
  // Builds the request from the pairs, runs the handler and keeps only the body text, which is
  // what every assertion compares.
  static std::string call(Handler handler, ParamList params, const TSessionPtr& caller) {
    platform::RequestInfo req = request(params);
    platform::ResponseInfo response;
    handler(req, response, caller);
    return response.contentText;
  }

  // A new open situation by the admin, admitting the functions given.
  static std::string newlage(const std::string& name, const strings& functions) {
    // The per-function flags are appended in the raw "name=value" form, so the function names go
    // in exactly as given, blanks included.
    platform::RequestInfo req = request({{"fieldNAME", name}});
    for (const std::string& function : functions) req.params.push_back("Funktion" + function + "=ON");
    platform::ResponseInfo response;
    addlage(req, response, admin());
    // addlage answers with the situation list rather than an id, so the new id is read back; MAX
    // picks the newest situation if the name was used before.
    return value("SELECT MAX(ID) FROM LF_LAGEN WHERE NAME = '" + name + "'");
  }
  // A session of the function with the situation selected.
  static TSessionPtr staff(const std::string& function, const std::string& lage) {
    auto record = user("stab", function);
    // std::stoi throws on text that is not a number, so this needs an id that newlage found.
    record->LageID = std::stoi(lage);
    return record;
  }
  static std::string message(const TSessionPtr& author, ParamList params) {
    // On success createnachricht answers with the new message's ID, so callers use the result as
    // that ID.
    return call(createnachricht, params, author);
  }
  // The status of the single recipient row for this message, function and type ("E" or "I"); it is
  // empty if no such row exists.
  static std::string row(const std::string& nachricht, const std::string& function, const std::string& typ) {
    return value("SELECT STATUS FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + nachricht + " AND EMPFAENGER = '" +
                 function + "' AND TYP = '" + typ + "'");
  }
};

TEST_F(LageTest, SituationsNeedTheAdminRightAndAdmitOnlyFunctionsCheckedWithOn) {
  // The leading blank is part of the refusal text.
  EXPECT_EQ(call(addlage, {{"fieldNAME", "Ohne Recht"}}, user("disponent", "Disponent")),
            " Keine Berechtigung zum Erstellen von Lagen.");
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_LAGEN WHERE NAME = 'Ohne Recht'"), "0");

  // Only the upper-case "ON" admits a function, so Lagestab S3 ("on") stays out. fieldADD_USER is
  // not taken over: the author comes from the session.
  platform::RequestInfo req = request({{"fieldNAME", "Hochwasser"}, {"FunktionLagestab S2", "ON"},
                                       {"FunktionLagestab S3", "on"}, {"fieldADD_USER", "jemand"}});
  platform::ResponseInfo response;
  addlage(req, response, admin());
  EXPECT_EQ(response.contentText, kLagenliste);
  const std::string lage = value("SELECT MAX(ID) FROM LF_LAGEN WHERE NAME = 'Hochwasser'");
  // The expected "LageAdmin|1|0" reads: the author from the admin session, the situation open, and
  // not open to every function.
  EXPECT_EQ(value("SELECT ADD_USER || '|' || AKTIV || '|' || ALLFUNKTIONS FROM LF_LAGEN WHERE ID = " + lage),
            "LageAdmin|1|0");
  EXPECT_EQ(value("SELECT LIST(FUNKTION) FROM LF_FUNKTIONEN_LAGE WHERE LAGE = " + lage), "Lagestab S2");
  // A new situation sends exactly one telegram.
  EXPECT_EQ(telegrams(), strings{"UPDATE|LF|LAGEN"});

  // Opened to every function: the list goes.
  EXPECT_EQ(call(editlage, {{"keyvalue", lage}, {"freigabe", "1"}, {"FunktionLagestab S3", "ON"}}, admin()),
            kLagenliste);
  // With freigabe=1 the situation is open to every function, and its per-function rows are removed
  // even though a flag is ON in the same request.
  EXPECT_EQ(value("SELECT ALLFUNKTIONS FROM LF_LAGEN WHERE ID = " + lage), "1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_FUNKTIONEN_LAGE WHERE LAGE = " + lage), "0");

  for (const std::string key : {"", "1 OR 1=1", "x"})
    EXPECT_EQ(call(editlage, {{"keyvalue", key}, {"fieldNAME", "Anders"}}, admin()), "Fehlerhafte Lageid angegeben.")
        << key;
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_LAGEN WHERE NAME = 'Anders'"), "0");
}

TEST_F(LageTest, SelectingNeedsAnOpenSituationThatAdmitsTheFunction) {
  const std::string lage = newlage("Auswahl", {"Lagestab S2"});
  // An empty lageid gets its own answer. Text that is no number, a number followed by more SQL and
  // an unknown id all read as "not active", and a function the situation does not admit is
  // refused.
  const struct {
    std::string lageid, function, answer;
  } cases[] = {
      {"", "Lagestab S2", "Die Lage kann nicht ausgewählt werden."},
      {"abc", "Lagestab S2", "Die Lage ist nicht aktiv."},
      {lage + " OR 1=1", "Lagestab S2", "Die Lage ist nicht aktiv."},
      {"987654", "Lagestab S2", "Die Lage ist nicht aktiv."},
      {lage, "Lagestab S3", "Keine Berechtigung für diese Lage."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lageid + "/" + c.function);
    const auto caller = user("stab", c.function);
    EXPECT_EQ(call(lageselect, {{"lageid", c.lageid}}, caller), c.answer);
    // A refused selection leaves the session without a situation; -1 is the value it reads then.
    EXPECT_EQ(caller->LageID, -1);
  }
  // The command page opens on its first page of 25 messages, whatever the
  // request asked for.
  const auto caller = user("stab", "Lagestab S2");
  // records=100 and seite=3 are ignored; the template shows the fixed first page, 25 records on
  // page 1.
  EXPECT_EQ(call(lageselect, {{"lageid", lage}, {"records", "100"}, {"seite", "3"}}, caller),
            "Lagefuehrung " + lage + " 25 1\r\n");
  EXPECT_EQ(caller->LageID, std::stoi(lage));
}

// A function's row is refreshed at most once a minute, however many
// requests come; any later request unstaffs every function that has seen
// none for more than five minutes.
TEST_F(LageTest, StaffedFunctionsAreRefreshedOnceAMinuteAndClearedAfterFiveIdleMinutes) {
  // Each function is set active, its last user set to 'vorher' and its last activity backdated by
  // idleseconds. Then only the rows with requests=true get a request, by user 'neu'.
  const struct {
    const char* funktion;
    int idleseconds;
    bool requests;
    // jetzt means stamped within the last 20 seconds, alt means older, leer means NULL. For
    // example, the 30-second row is not refreshed, because its last update was under a minute ago,
    // so it still reads 1:vorher:alt.
    const char* after; // USERACTIVE:LAST_USER:LAST_ACTIVE (jetzt, alt or leer)
  } cases[] = {
      {"Aktiv Sekunden", 30, true, "1:vorher:alt"},
      {"Aktiv Minuten", 90, true, "1:neu:jetzt"},
      {"Still vier", 4 * 60, false, "1:vorher:alt"},
      {"Still sechs", 6 * 60, false, "0::leer"},
  };
  for (const auto& c : cases)
    exec(std::string("UPDATE OR INSERT INTO LF_FUNKTIONEN (FUNKTION, USERACTIVE, LAST_USER, LAST_ACTIVE) VALUES ('") +
         c.funktion + "', 1, 'vorher', DATEADD(-" + std::to_string(c.idleseconds) +
         " SECOND TO CURRENT_TIMESTAMP)) MATCHING (FUNKTION)");
  // Only two functions make requests. "Still sechs" is cleared as a side effect of these requests,
  // because it had been idle more than five minutes, while "Still vier" at four minutes is left as
  // it was.
  for (const auto& c : cases)
    if (c.requests) funktionaktiv(c.funktion, "neu");
  for (const auto& c : cases)
    EXPECT_EQ(value(std::string("SELECT USERACTIVE || ':' || COALESCE(LAST_USER, '') || ':' || TRIM(CASE WHEN "
                                "LAST_ACTIVE IS NULL THEN 'leer' WHEN LAST_ACTIVE > DATEADD(-20 SECOND TO "
                                "CURRENT_TIMESTAMP) THEN 'jetzt' ELSE 'alt' END) FROM LF_FUNKTIONEN WHERE FUNKTION = '") +
                    c.funktion + "'"),
              c.after)
        << c.funktion;
}

TEST_F(LageTest, MessagesAreNumberedPerSituationAndAddressedToEachNamedFunction) {
  const std::string lage = newlage("Nachrichten", {"Lagestab S2", "Lagestab S3"});
  const std::string other = newlage("Andere", {"Lagestab S2"});
  const auto s2 = staff("Lagestab S2", lage);
  // The first message goes to the other situation, so the two messages below being numbered 1 and
  // 2 shows that numbering runs per situation and not across the table.
  message(staff("Lagestab S2", other), {{"fieldINHALT", "anderswo"}});

  // fieldLAGE is ignored: the message goes to the session's situation. The recipient list is split
  // at ';' with blanks trimmed and empty parts skipped. The subject is stored as type, ": " and
  // subject, as in "Auftrag: Pegel", and the apostrophe in the text is stored intact.
  const std::string first = message(s2, {{"fieldINHALT", "Lage's erste"}, {"betreff", "Pegel"},
                                         {"betrefftyp", "Auftrag"}, {"fieldLAGE", other},
                                         {"zugewiesen", " Lagestab S3 ;; Lagestab S2"}, {"info", "Lagestab S3"}});
  const std::string second = message(s2, {{"fieldINHALT", "zweite"}, {"betrefftyp", "Info"}});
  EXPECT_EQ(value("SELECT LIST(NUMMER || ':' || BETREFF || ':' || ADD_FUNKTION || ':' || INHALT, '|') FROM "
                  "(SELECT * FROM LF_NACHRICHTEN WHERE LAGE = " + lage + " ORDER BY ID)"),
            "1:Auftrag: Pegel:Lagestab S2:Lage's erste|2:Info:Lagestab S2:zweite");
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_NACHRICHTEN WHERE LAGE = " + lage + " AND CHECKSUM IS NOT NULL"), "2");
  // Direct recipients (E) come first, in the order they were named, then the info recipients (I);
  // every row starts as Ungelesen.
  EXPECT_EQ(value("SELECT LIST(TYP || ':' || EMPFAENGER || ':' || STATUS, '|') FROM (SELECT * FROM "
                  "LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + first + " ORDER BY ID)"),
            "E:Lagestab S3:Ungelesen|E:Lagestab S2:Ungelesen|I:Lagestab S3:Ungelesen");
  EXPECT_EQ(telegrams().back(), "UPDATE|LF|NEWMSG|" + lage);

  // A function the situation does not admit, or no situation selected.
  EXPECT_EQ(message(staff("Lagestab S3", other), {{"fieldINHALT", "fremd"}}), kRefusal);
  // A session with no situation selected gets the same refusal as a function the situation does
  // not admit.
  EXPECT_EQ(message(user("stab", "Lagestab S2"), {{"fieldINHALT", "ohne"}}), kRefusal);
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_NACHRICHTEN WHERE INHALT IN ('fremd', 'ohne')"), "0");
}

// Two messages written at once get consecutive numbers: the second waits
// for the first one's commit and counts its message.
TEST_F(LageTest, MessagesWrittenAtOnceGetConsecutiveNumbers) {
  const std::string lage = newlage("Gleichzeitig", {"Lagestab S2"});
  // Stands in for a concurrent writer: it inserts and numbers its message in an open transaction
  // and holds off the commit, so its number is not yet visible to others.
  WriteTransaction first;
  const std::string id = first.value("INSERT INTO LF_NACHRICHTEN (LAGE, INHALT) VALUES (" + lage +
                                     ", 'erste') RETURNING ID");
  first.exec("UPDATE LF_NACHRICHTEN SET NUMMER = " + nachrichtnummer(first, lage, id) + " WHERE ID = " + id);
  std::string answer;
  // The second writer runs in its own thread because it is expected to block on the situation's
  // row lock until the first one commits.
  std::thread second([&] { answer = message(staff("Lagestab S2", lage), {{"fieldINHALT", "zweite"}}); });
  // Until the second one waits for the situation's row (bounded).
  for (int i = 0; i < 400; ++i) {
    if (value("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT CONTAINING 'WITH LOCK' "
              "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION") != "0")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The commit releases the lock; the waiting writer then sees message 1 and takes number 2.
  first.commit();
  second.join();
  EXPECT_EQ(answer, value("SELECT ID FROM LF_NACHRICHTEN WHERE INHALT = 'zweite' AND LAGE = " + lage));
  EXPECT_EQ(value("SELECT LIST(INHALT || ':' || NUMMER, '|') FROM (SELECT * FROM LF_NACHRICHTEN WHERE LAGE = " +
                  lage + " ORDER BY ID)"),
            "erste:1|zweite:2");
}

// After a message is deleted (by another program), the next one still gets
// a number of its own: it follows the highest, it does not count the rest.
TEST_F(LageTest, AfterADeletedMessageTheNextNumberFollowsTheHighest) {
  const std::string lage = newlage("Geloescht", {"Lagestab S2"});
  const auto s2 = staff("Lagestab S2", lage);
  for (const char* text : {"eins", "zwei", "drei"}) message(s2, {{"fieldINHALT", text}});
  // After the delete, two messages remain, so counting them would give 3 again and clash with
  // "drei"; the expected 4 shows the number follows the highest one.
  exec("DELETE FROM LF_NACHRICHTEN WHERE INHALT = 'zwei' AND LAGE = " + lage);
  message(s2, {{"fieldINHALT", "vier"}});
  EXPECT_EQ(value("SELECT LIST(INHALT || ':' || NUMMER, '|') FROM (SELECT * FROM LF_NACHRICHTEN WHERE LAGE = " +
                  lage + " ORDER BY ID)"),
            "eins:1|drei:3|vier:4");
}

TEST_F(LageTest, RecipientStatesMoveOnlyAlongTheirGuards) {
  const std::string lage = newlage("Status", {"Lagestab S2", "Lagestab S3"});
  const auto s3 = staff("Lagestab S3", lage);
  // The "done" stamp is set anew whenever a row is marked done, also when it
  // was done before; every other step leaves it.
  const std::string renewed = "stab:neu", kept = "frueher:alt";
  const struct {
    std::string typ, from, request, to, stamp;
  } cases[] = {
      {"E", "Ungelesen", "Gelesen", "Gelesen", kept},
      {"E", "Gelesen", "In_Bearbeitung", "In Bearbeitung", kept},
      {"E", "In Bearbeitung", "Erledigt", "Erledigt", renewed},
      {"E", "Gelesen", "Erledigt", "Erledigt", renewed},
      {"E", "Erledigt", "Erledigt", "Erledigt", renewed},
      {"E", "Ungelesen", "Erledigt", "Ungelesen", kept},
      {"I", "Ungelesen", "Erledigt", "Erledigt", renewed},
      {"E", "Erledigt", "Gelesen", "Erledigt", kept},
      {"E", "Erledigt", "In_Bearbeitung", "Erledigt", kept},
      {"E", "In Bearbeitung", "Ungelesen", "Ungelesen", kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typ + " " + c.from + " + " + c.request);
    // The message is addressed to S2 only; the S3 row is then inserted by hand in the starting
    // state with an old done stamp.
    const std::string id = message(staff("Lagestab S2", lage), {{"zugewiesen", "Lagestab S2"}});
    exec("INSERT INTO LF_NACHRICHTEN_EMPF (LAGE,NACHRICHT,TYP,EMPFAENGER,STATUS,ERLEDIGT_USER,ERLEDIGT_TIME) VALUES (" +
         lage + "," + id + ",'" + c.typ + "','Lagestab S3','" + c.from + "','frueher','01.01.2020 10:00:00')");
    EXPECT_EQ(call(setnachrichtstatus, {{"status", c.request}, {"ID", id}}, s3), "ok");
    EXPECT_EQ(row(id, "Lagestab S3", c.typ), c.to);
    EXPECT_EQ(value("SELECT ERLEDIGT_USER || ':' || IIF(ERLEDIGT_TIME > '01.01.2021', 'neu', 'alt') FROM "
                    "LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + id + " AND EMPFAENGER = 'Lagestab S3'"),
              c.stamp);
    EXPECT_EQ(row(id, "Lagestab S2", "E"), "Ungelesen"); // another function's row
    EXPECT_EQ(telegrams().back(), "UPDATE|LF|UPDATEMSG|" + lage + "|" + id);
  }

  // S3 is both a direct and an info recipient, so one request moves both of its rows: both are
  // marked read by the session user "stab".
  const std::string id = message(staff("Lagestab S2", lage), {{"zugewiesen", "Lagestab S3"}, {"info", "Lagestab S3"}});
  EXPECT_EQ(call(setnachrichtstatus, {{"status", "Gelesen"}, {"ID", id}}, s3), "ok");
  EXPECT_EQ(value("SELECT LIST(STATUS || ':' || GELESEN_USER) FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + id),
            "Gelesen:stab,Gelesen:stab");
  EXPECT_EQ(call(setnachrichtstatus, {{"status", "Erledigt"}, {"ID", id}}, s3), "ok");
  EXPECT_EQ(call(setnachrichtstatus, {{"status", "Ungelesen"}, {"ID", id}}, s3), "ok");
  // Ungelesen resets both rows, while ERLEDIGT_USER still holds "stab" from the done step before.
  EXPECT_EQ(value("SELECT LIST(STATUS || ':' || ERLEDIGT_USER) FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + id),
            "Ungelesen:stab,Ungelesen:stab");

  // A value with a blank is none of the four; an id that is no whole number
  // reaches no statement and tells nobody.
  const std::size_t before = telegrams().size();
  // The blank spelling is refused, while the telegram count reads one more than before.
  EXPECT_EQ(call(setnachrichtstatus, {{"status", "In Bearbeitung"}, {"ID", id}}, s3), "Falsche Parameter!");
  EXPECT_EQ(telegrams().size(), before + 1);
  // The three ids that are not whole numbers are refused without adding a telegram, and the row
  // stays Ungelesen.
  for (const std::string& bad : strings{"", "x", id + " OR 1=1"})
    EXPECT_EQ(call(setnachrichtstatus, {{"status", "Gelesen"}, {"ID", bad}}, s3), "Falsche Parameter!") << bad;
  EXPECT_EQ(telegrams().size(), before + 1);
  EXPECT_EQ(row(id, "Lagestab S3", "E"), "Ungelesen");
}

// A message without a recipient row of the caller's function has no state
// of it to change: that is a failure, not "ok", and nobody is told.
TEST_F(LageTest, StatesOfMessagesNotAddressedToTheFunctionAreRefused) {
  const std::string lage = newlage("Nicht adressiert", {"Lagestab S2", "Lagestab S3"});
  const std::string other = newlage("Nicht adressiert 2", {"Lagestab S3"});
  const std::string forS2 = message(staff("Lagestab S2", lage), {{"zugewiesen", "Lagestab S2"}});
  const std::string elsewhere = message(staff("Lagestab S3", other), {{"zugewiesen", "Lagestab S3"}});
  const auto s3 = staff("Lagestab S3", lage);
  const std::size_t before = telegrams().size();
  // Each case has no S3 recipient row in the caller's situation: a message for S2 only (with every
  // status, even the blank spelling that is otherwise refused as a wrong parameter), an S3 message
  // in another situation, and an unknown id.
  const std::pair<std::string, std::string> cases[] = {
      {forS2, "Gelesen"}, {forS2, "Erledigt"}, {forS2, "In Bearbeitung"}, {elsewhere, "Gelesen"}, {"999999", "Gelesen"},
  };
  for (const auto& [id, status] : cases)
    EXPECT_EQ(call(setnachrichtstatus, {{"status", status}, {"ID", id}}, s3),
              "Fehler: Die Nachricht ist nicht an Ihre Funktion gerichtet.")
        << id << " " << status;
  // No refusal sends a telegram and no existing row changes.
  EXPECT_EQ(telegrams().size(), before);
  EXPECT_EQ(row(forS2, "Lagestab S2", "E"), "Ungelesen");
  EXPECT_EQ(row(elsewhere, "Lagestab S3", "E"), "Ungelesen");
}

TEST_F(LageTest, ScreeningAddsOrRetypesARecipientOfAMessageOfTheSituation) {
  const std::string lage = newlage("Sichtung", {"Lagestab S2"});
  const std::string other = newlage("Fremde Sichtung", {"Lagestab S2"});
  const std::string id = message(staff("Lagestab S2", lage), {{"fieldINHALT", "sichten"}});
  const std::string foreign = message(staff("Lagestab S2", other), {{"fieldINHALT", "aus anderer Lage"}});
  // The screening function need not be admitted itself.
  const auto screener = staff("Sichter", lage);
  const auto sichtung = [&](const std::string& nachricht, const std::string& function, const std::string& typ) {
    return call(makesichtung, {{"id", nachricht}, {"funktion", function}, {"typ", typ}}, screener);
  };

  EXPECT_EQ(sichtung(id, "Lagestab S3", "I"), "ok");
  EXPECT_EQ(row(id, "Lagestab S3", "I"), "Ungelesen");
  EXPECT_EQ(telegrams().back(), "UPDATE|LF|UPDATEMSG|" + lage + "|" + id);
  // Adding the same function again with the same type is refused, and the answer names the
  // function.
  EXPECT_EQ(sichtung(id, "Lagestab S3", "I"), "\"Lagestab S3\" ist bereits vorhanden.");
  exec("UPDATE LF_NACHRICHTEN_EMPF SET STATUS = 'Gelesen' WHERE NACHRICHT = " + id);
  // With a different type, the existing row is retyped instead of a second row being added; its
  // status Gelesen is kept and the row count stays 1.
  EXPECT_EQ(sichtung(id, "Lagestab S3", "E"), "ok");
  EXPECT_EQ(row(id, "Lagestab S3", "E"), "Gelesen");
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + id), "1");

  const std::pair<std::string, std::string> refused[] = {{foreign, "E"}, {"x", "E"}, {id, "X"}};
  for (const auto& [nachricht, typ] : refused)
    EXPECT_EQ(sichtung(nachricht, "Lagestab S2", typ), "Falsche Parameter!") << nachricht << typ;
  // Without a selected situation, the answer is "Keine Lage aktiv.", not kRefusal.
  EXPECT_EQ(call(makesichtung, {{"id", id}, {"funktion", "Lagestab S2"}, {"typ", "E"}}, user("stab", "Sichter")),
            "Keine Lage aktiv.");
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_NACHRICHTEN_EMPF WHERE EMPFAENGER = 'Lagestab S2' AND NACHRICHT IN (" +
                  id + "," + foreign + ")"),
            "0");
}

TEST_F(LageTest, AttachingAnIncidentCopiesItsLogWithRunningNumbers) {
  const std::string lage = newlage("Einsatzlage", {"Lagestab S2"});
  // The two earlier messages make the copied log entries continue at number 3.
  for (int i = 0; i < 2; ++i) message(staff("Lagestab S2", lage), {{"fieldINHALT", "vorher"}});
  // Incident numbers of this situation alone.
  const std::string einsatz = std::to_string(100000 + 2 * std::stoi(lage));
  const std::string unattached = std::to_string(100001 + 2 * std::stoi(lage));
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (" + einsatz + ", 'Alarmiert')");
  for (const std::string entry : {"eins", "zwei", "drei"})
    exec("INSERT INTO EINSATZVERLAUF (EINSATZNUMMER, ADD_USER, TYP, VON, AN, EINTRAG) VALUES (" + einsatz + ", 'funker', "
         "'Funkspruch', 'FL 1', 'ELW', '" + entry + "')");

  // A user without the situation admin right may not attach incidents.
  EXPECT_EQ(call(addlfeinsatz, {{"einsatznummer", einsatz}, {"lageid", lage}, {"addetb", "1"}},
                 user("disponent", "Disponent")),
            "Keine Berechtigung zum Bearbeiten von Lagen!");
  EXPECT_EQ(call(addlfeinsatz, {{"einsatznummer", einsatz}, {"lageid", lage}, {"addetb", "1"}}, admin()), "OK");
  // Each copied log entry gets the number that follows, the author function 'ETB-Doku', a subject
  // of the log type followed by "(Einsatz n)", the log's from and to values, its text and its
  // original author.
  EXPECT_EQ(value("SELECT LIST(NUMMER || ':' || ADD_FUNKTION || ':' || COALESCE(BETREFF, '') || ':' || "
                  "COALESCE(VON, '') || '>' || COALESCE(AN, '') || ':' || INHALT || ':' || ADD_USER, '|') "
                  "FROM (SELECT * FROM LF_NACHRICHTEN WHERE LAGE = " + lage + " ORDER BY ID)"),
            "1:Lagestab S2::>:vorher:stab|2:Lagestab S2::>:vorher:stab|"
            "3:ETB-Doku:Funkspruch (Einsatz " + einsatz + "):FL 1>ELW:eins:funker|"
            "4:ETB-Doku:Funkspruch (Einsatz " + einsatz + "):FL 1>ELW:zwei:funker|"
            "5:ETB-Doku:Funkspruch (Einsatz " + einsatz + "):FL 1>ELW:drei:funker");
  EXPECT_EQ(value("SELECT LFID FROM LF_EINSAETZE WHERE EINSATZNUMMER = " + einsatz), lage);
  EXPECT_EQ(value("SELECT TYP || ':' || EINTRAG || ':' || ADD_USER FROM EINSATZVERLAUF WHERE EINSATZNUMMER = " +
                  einsatz + " ORDER BY ID DESC ROWS 1"),
            "Einsatz in Lage übernommen:Der Einsatz wurde der Lage " + lage + " zugeordnet:LageAdmin");
  EXPECT_EQ(telegrams().back(), "EINSATZ|VERLAUF|" + einsatz);

  // The cases: an incident already attached, an empty incident number, one followed by extra SQL
  // (treated as missing), an empty lageid, and a lageid with a stray ')'.
  const struct {
    std::string einsatz, lageid, answer;
  } refusals[] = {
      {einsatz, lage, "Der Einsatz ist bereits einer Lage zugeordnet!"},
      {"", lage, "Keine Einsatznummer angegeben."},
      {unattached + " OR 1=1", lage, "Keine Einsatznummer angegeben."},
      {unattached, "", "Fehlerhafte Lageid angegeben."},
      {unattached, lage + ")", "Fehlerhafte Lageid angegeben."},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(call(addlfeinsatz, {{"einsatznummer", r.einsatz}, {"lageid", r.lageid}}, admin()), r.answer)
        << r.einsatz << "/" << r.lageid;
  // Only the first attachment left a link row.
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_EINSAETZE WHERE EINSATZNUMMER IN (" + einsatz + "," + unattached + ")"), "1");
}

TEST_F(LageTest, AClosedSituationRefusesEveryChange) {
  const std::string lage = newlage("Abschluss", {"Lagestab S2", "Lagestab S3"});
  const auto s2 = staff("Lagestab S2", lage);
  const std::string id = message(s2, {{"zugewiesen", "Lagestab S2"}});

  // A staff function cannot close the situation; the answer is the same text as for creating one
  // without the right.
  EXPECT_EQ(call(closelage, {{"lageid", lage}}, s2), " Keine Berechtigung zum Erstellen von Lagen.");
  for (const std::string& bad : strings{"", "x", lage + " OR 1=1"})
    EXPECT_EQ(call(closelage, {{"lageid", bad}}, admin()), "Keine Lage ausgewählt.") << bad;
  EXPECT_EQ(value("SELECT AKTIV FROM LF_LAGEN WHERE ID = " + lage), "1");
  // Closing answers with the situation list, clears AKTIV and sends a CLOSE telegram with the
  // situation id.
  EXPECT_EQ(call(closelage, {{"lageid", lage}}, admin()), kLagenliste);
  EXPECT_EQ(value("SELECT AKTIV FROM LF_LAGEN WHERE ID = " + lage), "0");
  EXPECT_EQ(telegrams().back(), "UPDATE|LF|CLOSE|" + lage);

  EXPECT_EQ(message(s2, {{"fieldINHALT", "zu spaet"}}), kRefusal);
  EXPECT_EQ(call(setnachrichtstatus, {{"status", "Gelesen"}, {"ID", id}}, s2), kRefusal);
  EXPECT_EQ(call(makesichtung, {{"id", id}, {"funktion", "Lagestab S3"}, {"typ", "I"}}, s2), kRefusal);
  // Editing cannot reopen a closed situation through fieldAKTIV; attaching and selecting also
  // answer that it is not active.
  EXPECT_EQ(call(editlage, {{"keyvalue", lage}, {"fieldAKTIV", "1"}}, admin()), "Die Lage ist nicht aktiv.");
  EXPECT_EQ(call(addlfeinsatz, {{"einsatznummer", "17"}, {"lageid", lage}}, admin()), "Die Lage ist nicht aktiv.");
  EXPECT_EQ(call(lageselect, {{"lageid", lage}}, user("stab", "Lagestab S2")), "Die Lage ist nicht aktiv.");
  // None of the refused calls left a message, a state change or a recipient row.
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_NACHRICHTEN WHERE LAGE = " + lage), "1");
  EXPECT_EQ(row(id, "Lagestab S2", "E"), "Ungelesen");
  EXPECT_EQ(value("SELECT COUNT(*) FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + id), "1");
  EXPECT_EQ(value("SELECT AKTIV FROM LF_LAGEN WHERE ID = " + lage), "0");
}

TEST_F(LageTest, WritesTheDatabaseRefusesAreAnsweredAsFailures) {
  const std::string lage = newlage("Verweigert", {"Lagestab S2"});
  const auto s2 = staff("Lagestab S2", lage);
  const std::string id = message(s2, {{"zugewiesen", "Lagestab S2"}});
  const std::size_t before = telegrams().size();
  // Each case refuses writes to one table and expects the handler's own failure text instead of a
  // success answer.
  const struct {
    std::string table, answer;
    Handler handler;
    ParamList params;
    TSessionPtr caller;
  } cases[] = {
      {"LF_NACHRICHTEN_EMPF", "Fehler: Der Status konnte nicht gespeichert werden.", setnachrichtstatus,
       {{"status", "Gelesen"}, {"ID", id}}, s2},
      {"LF_NACHRICHTEN_EMPF", "Fehler: Die Sichtung konnte nicht gespeichert werden.", makesichtung,
       {{"id", id}, {"funktion", "Lagestab S3"}, {"typ", "I"}}, s2},
      {"LF_NACHRICHTEN", "Fehler: Die Nachricht konnte nicht gespeichert werden.", createnachricht,
       {{"fieldINHALT", "verweigert"}}, s2},
      {"LF_LAGEN", "Fehler: Die Lage konnte nicht abgeschlossen werden.", closelage, {{"lageid", lage}}, admin()},
      {"LF_LAGEN", "Fehler: Die Lage konnte nicht gespeichert werden.", addlage, {{"fieldNAME", "Verweigert 2"}},
       admin()},
      {"LF_FUNKTIONEN_LAGE", "Fehler: Die Lage konnte nicht gespeichert werden.", editlage,
       {{"keyvalue", lage}, {"FunktionLagestab S3", "ON"}}, admin()},
      {"LF_EINSAETZE", "Fehler: Der Einsatz konnte der Lage nicht zugeordnet werden.", addlfeinsatz,
       {{"einsatznummer", std::to_string(100000 + 2 * std::stoi(lage))}, {"lageid", lage}}, admin()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The guard refuses writes to the table only while this loop pass runs. Because closelage is
    // refused, the situation stays open for the cases after it.
    const RefusedWrites guard(ActionEnvironment::db(), c.table);
    EXPECT_EQ(call(c.handler, c.params, c.caller), c.answer);
  }
  // No failed write sends a telegram.
  EXPECT_EQ(telegrams().size(), before);
  EXPECT_EQ(row(id, "Lagestab S2", "E"), "Ungelesen");
  EXPECT_EQ(value("SELECT AKTIV FROM LF_LAGEN WHERE ID = " + lage), "1");
}

// A user action that writes several rows writes all of them or none: the
// last of its writes is refused, nothing of the record is left, and sending
// it again makes exactly one record.
TEST_F(LageTest, APartlyRefusedSaveLeavesNothingAndARetryMakesOneRecord) {
  const std::string lage = newlage("Ganz", {"Lagestab S2", "Lagestab S3"});
  const auto s2 = staff("Lagestab S2", lage);
  const std::string einsatz = std::to_string(100001 + 2 * std::stoi(lage));
  exec("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (" + einsatz + ", 'Alarmiert')");
  exec("INSERT INTO EINSATZVERLAUF (EINSATZNUMMER, ADD_USER, TYP, EINTRAG) VALUES (" + einsatz +
       ", 'funker', 'Funkspruch', 'ETB-Zeile')");
  const struct {
    std::string refused, answer;
    Handler handler;
    ParamList params;
    TSessionPtr caller;
    // The query gives "records:rows". After the refused attempt it must read "0:0"; after the
    // retry it must equal written.
    std::string record; // the record and its rows, one text
    std::string written;
  } cases[] = {
      {"LF_NACHRICHTEN_EMPF", "Fehler: Die Nachricht konnte nicht gespeichert werden.", createnachricht,
       {{"fieldINHALT", "Ganz oder gar nicht"}, {"zugewiesen", "Lagestab S2;Lagestab S3"}}, s2,
       "SELECT COUNT(*) || ':' || (SELECT COUNT(*) FROM LF_NACHRICHTEN_EMPF E JOIN LF_NACHRICHTEN N ON "
       "N.ID = E.NACHRICHT WHERE N.INHALT = 'Ganz oder gar nicht') FROM LF_NACHRICHTEN WHERE INHALT = "
       "'Ganz oder gar nicht'",
       "1:2"},
      {"LF_FUNKTIONEN_LAGE", "Fehler: Die Lage konnte nicht gespeichert werden.", addlage,
       {{"fieldNAME", "Ganz neu"}, {"FunktionLagestab S3", "ON"}}, admin(),
       "SELECT COUNT(*) || ':' || (SELECT COUNT(*) FROM LF_FUNKTIONEN_LAGE F JOIN LF_LAGEN L ON L.ID = F.LAGE "
       "WHERE L.NAME = 'Ganz neu') FROM LF_LAGEN WHERE NAME = 'Ganz neu'",
       "1:1"},
      {"EINSATZVERLAUF", "Fehler: Der Einsatz konnte der Lage nicht zugeordnet werden.", addlfeinsatz,
       {{"einsatznummer", einsatz}, {"lageid", lage}, {"addetb", "1"}}, admin(),
       "SELECT COUNT(*) || ':' || (SELECT COUNT(*) FROM LF_NACHRICHTEN WHERE INHALT = 'ETB-Zeile') FROM "
       "LF_EINSAETZE WHERE EINSATZNUMMER = " + einsatz,
       "1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    {
      const RefusedWrites guard(ActionEnvironment::db(), c.refused);
      EXPECT_EQ(call(c.handler, c.params, c.caller), c.answer);
    }
    EXPECT_EQ(value(c.record), "0:0");
    // The retry only has to avoid the failure text; the rows read afterwards prove it succeeded.
    EXPECT_NE(call(c.handler, c.params, c.caller), c.answer);
    EXPECT_EQ(value(c.record), c.written);
  }
}

// Stored attachments tell the situation's pages that a message changed; an
// upload that stored nothing tells nobody.
TEST_F(LageTest, AnAttachmentIsAnnouncedOnlyOnceStored) {
  const std::string lage = newlage("Anhang", {"Lagestab S2"});
  const TSessionPtr s2 = staff("Lagestab S2", lage);
  const std::string id = message(s2, {{"fieldINHALT", "Karte folgt"}, {"zugewiesen", "Lagestab S2"}});
  // Builds a multipart body with a keyvalue field holding the message id and one file part,
  // karte.txt, with the content "Nord".
  const auto upload = [&](const std::string& message) {
    platform::RequestInfo req = request({{"action", "savenachranhang"}});
    req.contentType = "multipart/form-data; boundary=b";
    req.body = "--b\r\nContent-Disposition: form-data; name=\"keyvalue\"\r\n\r\n" + message +
               "\r\n--b\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"karte.txt\"\r\n\r\n"
               "Nord\r\n--b--\r\n";
    platform::ResponseInfo response;
    nachrichtenanhang(req, response, s2);
    return response.contentText;
  };

  // A stored attachment answers "ok", announces NEWMSG for the situation and sets the message's
  // ANLAGE mark to 1.
  EXPECT_EQ(upload(id), "ok");
  EXPECT_EQ(telegrams().back(), "UPDATE|LF|NEWMSG|" + lage);
  EXPECT_EQ(value("SELECT ANLAGE FROM LF_NACHRICHTEN WHERE ID = " + id), "1");

  const std::size_t before = telegrams().size();
  // An unknown message id is refused without a telegram.
  EXPECT_EQ(upload("999999"), "Anhang konnte nicht gespeichert werden: Keine Berechtigung für diese Nachricht.");
  EXPECT_EQ(telegrams().size(), before);

  // The rows and the message's mark are one write; a refused mark keeps
  // neither the rows nor the file, and sending again stores it once.
  const std::string second = message(s2, {{"fieldINHALT", "Plan folgt"}, {"zugewiesen", "Lagestab S2"}});
  const std::size_t announced = telegrams().size();
  // The query gives "attachment rows:ANLAGE mark", with a missing mark read as 0.
  const std::string rows = "SELECT COUNT(*) || ':' || (SELECT COALESCE(ANLAGE, 0) FROM LF_NACHRICHTEN WHERE ID = " +
                           second + ") FROM LF_NACHRICHTEN_ANLAGEN WHERE NACHRICHT = " + second;
  {
    // Refusing the message table blocks the mark, so the attachment row written with it must be
    // rolled back too.
    const RefusedWrites guard(ActionEnvironment::db(), "LF_NACHRICHTEN");
    EXPECT_EQ(upload(second), "Fehler: Der Anhang der Nachricht konnte nicht eingetragen werden.");
  }
  EXPECT_EQ(value(rows), "0:0");
  EXPECT_EQ(telegrams().size(), announced);
  EXPECT_EQ(upload(second), "ok");
  EXPECT_EQ(value(rows), "1:1");
  const std::string path = value("SELECT PFAD FROM LF_NACHRICHTEN_ANLAGEN WHERE NACHRICHT = " + second);
  EXPECT_TRUE(path.ends_with("/karte.txt")) << path;
  // Exactly one file lies in the attachment's folder, so the refused upload left no file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

} // namespace
