/*
 * Builds the shared login database and the fixtures that use it. fixturerows adds users,
 * functions, posts, situations and incidents on top of the first-start database, and recipe joins
 * the program's scripts with those rows into the text that copylogindatabase hands to
 * copycacheddatabase along with builddatabase. SessionDbTest copies the database into its own
 * folder for direct queries. SessionService writes the small templates, copies the database, runs
 * the subclass's preparation statements and only then starts the program. Every request uses a new
 * HttpClient bound to a chosen local address, and replies labelled ISO-8859-1 are converted to
 * UTF-8.
 */
#include "sessionfixture.h"

#include "platform/textcodec.h"
#include "session/mdlpasswort.h"
#include "support/cacheddatabase.h"

namespace {

// The stored form of a password where the password flag is set, as it is
// after the update scripts.
std::string stored(const std::string& benutzer, const std::string& passwort) {
  // getHashString takes the name as well, so one password gives a different stored value for each
  // account; "O'Neil" is hashed with its apostrophe as typed, while its SQL literal below doubles
  // it.
  return "'" + getHashString(benutzer, passwort) + "'";
}

std::vector<std::string> fixturerows() {
  // Passwords of the posts in UHS stay plain, unlike the users' hashes; Kaputt's ADMINRECHTE
  // 'viel' is not a number, which the login test expects to yield a first page without a session.
  return {
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, ADMINRECHTE) VALUES ('Klar', " + stored("Klar", "klartext-1") +
          ", '2')",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT) VALUES ('Hash', " + stored("Hash", "geheim-2") + ")",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT) VALUES ('O''Neil', " + stored("O'Neil", "o-4") + ")",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, ADMINRECHTE) VALUES ('Kaputt', " +
          stored("Kaputt", "kaputt-5") + ", 'viel')",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, LOGINKEY, LOGINKEY_ENDE) "
      "VALUES ('Fahrer', " + stored("Fahrer", "fahrer-6") + ", 'key-gueltig', '2999-01-01 00:00:00')",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, LOGINKEY) VALUES ('Geraet', " + stored("Geraet", "geraet-7") +
          ", 'key-ohne-ende')",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, LOGINKEY, LOGINKEY_ENDE) "
      "VALUES ('Alt', " + stored("Alt", "alt-8") + ", 'key-abgelaufen', '2001-01-01 00:00:00')",
      "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT) VALUES ('Leer', " + stored("Leer", "") + ")",
      "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Leitstelle', 'admin')",
      "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Stab', 'stab')",
      "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Fernmelder', NULL)",
      "INSERT INTO UHS (BEZEICHNUNG, LOGIN, PASSWORT, BEGINN, ENDE) "
      "VALUES ('UHS Nord', 'nord', 'uhs-5', '2000-01-01 00:00:00', '2999-12-31 00:00:00')",
      "INSERT INTO UHS (BEZEICHNUNG, LOGIN, PASSWORT, BEGINN, ENDE) "
      "VALUES ('UHS Alt', 'alt', 'uhs-6', '2000-01-01 00:00:00', '2001-01-01 00:00:00')",
      "INSERT INTO UHS (BEZEICHNUNG, LOGIN, PASSWORT, BEGINN, ENDE) "
      "VALUES ('UHS Leer', 'leer', '', '2000-01-01 00:00:00', '2999-12-31 00:00:00')",
      "INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS, DAUERLAGE) VALUES (7, 'Dauerlage', 1, 0, 1)",
      "INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS, DAUERLAGE) VALUES (8, 'Offen', 1, 1, 0)",
      "INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS, DAUERLAGE) VALUES (9, 'Vorbei', 0, 0, 0)",
      "INSERT INTO LF_FUNKTIONEN_LAGE (LAGE, FUNKTION, AKTIV) VALUES (7, 'Stab', 1)",
      "INSERT INTO LF_FUNKTIONEN_LAGE (LAGE, FUNKTION, AKTIV) VALUES (9, 'Stab', 1)",
      "INSERT INTO LF_NACHRICHTEN_EMPF (LAGE, EMPFAENGER, STATUS) VALUES (7, 'Stab', 'Neu')",
      "INSERT INTO LF_NACHRICHTEN_EMPF (LAGE, EMPFAENGER, STATUS) VALUES (7, 'Stab', 'Gelesen')",
      "INSERT INTO LF_NACHRICHTEN_EMPF (LAGE, EMPFAENGER, STATUS) VALUES (7, 'Stab', 'Erledigt')",
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (17, 'Alarmiert')",
      "INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS) VALUES (18, 'Geschlossen')",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('Florian 1', 17, 1)",
      "INSERT INTO EM_EINSAETZE (RUFNAME, EINSATZNUMMER, AKTIV) VALUES ('Florian 2', 18, 0)",
  };
}

// Pages go out labelled ISO-8859-1 in Windows-1252, as browsers read that
// label; the tests compare UTF-8.
HttpReply decoded(HttpReply reply) {
  // Only this label is checked; a reply with another or no Content-Type keeps its body bytes
  // exactly as sent.
  if (reply.header("Content-Type").find("ISO-8859-1") != std::string::npos)
    reply.body = platform::cp1252ToUtf8(reply.body);
  return reply;
}

// The scripts the program carries and the rows above: a change to either
// builds the database anew.
std::string recipe() {
  // The rows are appended without separators; any change to a script or to a row changes this
  // text.
  std::string text = databasescripts();
  for (const std::string& row : fixturerows()) text += row;
  return text;
}

// Opens a new connection on the file and runs the statements in list order; an empty list, as the
// default preparation gives, runs nothing.
void runstatements(const std::string& file, const std::vector<std::string>& statements) {
  TFDConnection connection;
  connection.Params = TestDatabase::paramsFor(file);
  connection.open();
  for (const std::string& sql : statements) ExecuteSQLp(connection, sql);
}

void builddatabase(const std::string& file) {
  // The rows go in after the first-start build, so they meet the full schema with the update
  // scripts applied, including the PASSENC flag that stored() assumes.
  buildfirststartdatabase(file);
  runstatements(file, fixturerows());
}

// Templates print their placeholders between bars so tests can check a session by prefix:
// "START|Klar|Fernmelder||-1|" is user, function, empty level and situation -1. The export
// "zustand" writes each row as name=value; for logins, staffed functions and non-empty keys.
const std::vector<std::pair<const char*, const char*>> kProgramFiles = {
    {"html/anmelden.htm", "ANMELDUNG|{MELDUNG}|"},
    {"html/start.htm", "START|{BENUTZER}|{FUNKTION}|{USERLEVEL}|{LAGEID}|"},
    {"html/leer.htm", "LEER"},
    {"html/liste.htm", "LISTE"},
    {"html/stab/start.htm", "STABSTART|{BENUTZER}|<!--Commandinfo-->{START}"},
    {"html/stab/liste.htm", "STABLISTE"},
    {"html/uhs/start.htm", "UHSSTART|{BENUTZER}|{FUNKTION}|{USERLEVEL}|"},
    {"html/command.htm", "COMMAND|{LAGEID}|{$records}|{$seite}|"},
    {"html/lage/keinelage.htm", "KEINELAGE"},
    {"html/lageselect.htm", "LAGESELECT"},
    {"html/einsatz/einsatz.htm", "EINSATZ|{$einsatznummer}|"},
    {"html/elw/elweinsatz.htm", "ELWEINSATZ|{$einsatznummer}|"},
    {"showsite.dat",
     "[default]\r\nstart=start.htm\r\nliste=liste.htm\r\ncommand=command.htm\r\nlageselect=lageselect.htm\r\n"
     "[stab]\r\nstart=stab\\start.htm\r\nliste=stab\\liste.htm\r\ncommand=command.htm\r\n"
     "einsatz=einsatz\\einsatz.htm\r\n"
     "[UHS]\r\nstart=uhs\\start.htm\r\n"},
    {"exports/zustand.txt",
     "EXPORT|{BENUTZER}|\r\n"
     "LOGINS{sql}SELECT BENUTZERNAME, AKTION FROM USER_LOGINS ORDER BY ID|%BENUTZERNAME:raw%=%AKTION:raw%;{/sql}\r\n"
     "AKTIV{sql}SELECT FUNKTION, LAST_USER FROM LF_FUNKTIONEN WHERE USERACTIVE=1 ORDER BY FUNKTION"
     "|%FUNKTION:raw%=%LAST_USER:raw%;{/sql}\r\n"
     "KEYS{sql}SELECT BENUTZERNAME, LOGINKEY FROM BENUTZER WHERE LOGINKEY <> '' ORDER BY BENUTZERNAME"
     "|%BENUTZERNAME:raw%=%LOGINKEY:raw%;{/sql}\r\n"},
    {"geheim.txt", "GEHEIM"},
};

} // namespace

void copylogindatabase(const std::string& target) {
  copycacheddatabase("zira-session-db", recipe(), builddatabase, target);
}

// The tests' values are ASCII: only what the form syntax itself uses needs
// escaping.
std::string loopback(int n) { return "127.0.0." + std::to_string(n); }

void SessionDbTest::SetUp() {
  // The database object comes first because the copy goes into its folder; the connection only
  // gets its parameters here and is not opened.
  db = std::make_unique<TestDatabase>();
  const std::string file = db->folder.path() + "vazi.fdb";
  copylogindatabase(file);
  db->connection.Params = TestDatabase::paramsFor(file);
}

void SessionService::SetUp() {
  // Preparation runs on its own connection after the copy and before the program starts, so the
  // program sees the prepared rows from its first request; the connection pool is cleared in
  // between.
  for (const auto& [path, text] : kProgramFiles) service_.folder().write(path, text);
  const std::string file = service_.folder().path() + "VAZI.fdb";
  copylogindatabase(file);
  runstatements(file, preparation());
  clearconnectionpool();
  // ASSERT_TRUE ends SetUp on a failed start and shows the program's output.
  ASSERT_TRUE(service_.start()) << service_.output();
}

HttpReply SessionService::get(const std::string& target, const std::string& session, const std::string& from) {
  HttpClientOptions options;
  // The client binds to the given local address, so the program sees it as the client address that
  // sessions are tied to and failed logins are counted by.
  options.localAddress = from;
  HttpClient client(service_.port(), options);
  // The session goes out as a "session" header only when it is not empty.
  return decoded(client.get(target, session.empty() ? HeaderList{} : HeaderList{{"session", session}}));
}

// The target may carry a query of its own next to the form body, e.g.
// "/service.html?passwort=klartext-1".
HttpReply SessionService::post(const std::string& target, const std::string& body, const std::string& from) {
  HttpClientOptions options;
  options.localAddress = from;
  HttpClient client(service_.port(), options);
  return decoded(client.postForm(target, body));
}

HttpReply SessionService::login(const FormFields& fields, const std::string& from) {
  // "action=anmelden" comes first, followed by the caller's fields in their order.
  FormFields form = {{"action", "anmelden"}};
  form.insert(form.end(), fields.begin(), fields.end());
  return post("/service.html", formencode(form), from);
}

std::string SessionService::loggedin(const FormFields& fields, const std::string& from) {
  const HttpReply reply = login(fields, from);
  const std::string id = sessioncookie(reply);
  // EXPECT_FALSE lets the test continue with the empty identifier.
  EXPECT_FALSE(id.empty()) << reply.body;
  return id;
}

std::string SessionService::zustand() {
  // Fetched by GET with the administrator's name and password in the query; only the decoded body
  // is returned.
  return get("/service.html?" + formencode({{"export", "zustand"},
                                           {"benutzer", "admin"},
                                           {"passwort", ServiceProcess::kAdminPassword}}))
      .body;
}
