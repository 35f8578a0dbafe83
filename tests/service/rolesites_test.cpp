// Roles stay in their lane with the default installation: a site's template
// only through its site and only for a role that has it, the own incident
// only for the caller's call sign, and a login over a held session.
#include "servicefixture.h"

#include <vector>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// SetUp seeds these texts, so finding one in an answer shows guarded data got out.
constexpr const char* kPatientName = "Verborgen";
constexpr const char* kIncidentMessage = "Brand im Festzelt";
constexpr const char* kOtherIncident = "Keller unter Wasser";

// The database here is the first-start copy with its own rows seeded, not the ready database, so
// SetUp prepares it itself before calling startService.
class RoleSitesTest : public RunningService {
protected:
  void SetUp() override {
    installcontrolfiles(service_);
    // The ini holds only a free port, with CRLF line ends.
    service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\n");
    const std::string database = service_.folder().path() + "VAZI.fdb";
    copyfirststartdatabase(database);
    // The seeded rows are: Fernmelder as a function with a NULL USERLEVEL; a post whose login is
    // valid from a day before now to a day after; a patient of that post; incidents 4711 and 4712,
    // tied to Florian 1 and Florian 2, with one log entry each; those two resources at status 3 on
    // their incidents; and Florian 3 at status 2 with no incident.
    preparedatabase(
        database,
        {kAddDispatcherFunction,
         "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Fernmelder', NULL)",
         "INSERT INTO UHS (ID, BEZEICHNUNG, LOGIN, PASSWORT, BEGINN, ENDE) VALUES (1, 'UHS Stadtfest', 'stadtfest', "
         "'Posten-Pass-1', DATEADD(-1 DAY TO CURRENT_TIMESTAMP), DATEADD(1 DAY TO CURRENT_TIMESTAMP))",
         std::string("INSERT INTO PATIENTEN (ID, UHS_PAT, UHS_NAME, NAME, VORNAME) VALUES (1, 1, 'UHS Stadtfest', '") +
             kPatientName + "', 'Anna')",
         std::string("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, MELDUNG) VALUES (4711, 'Offen', '") +
             kIncidentMessage + "')",
         "INSERT INTO EM_EINSAETZE (ID, RUFNAME, EINSATZNUMMER, AKTIV) VALUES (1, 'Florian 1', 4711, 1)",
         std::string("INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, MELDUNG) VALUES (4712, 'Offen', '") +
             kOtherIncident + "')",
         "INSERT INTO EM_EINSAETZE (ID, RUFNAME, EINSATZNUMMER, AKTIV) VALUES (2, 'Florian 2', 4712, 1)",
         std::string("INSERT INTO EINSATZVERLAUF (ID, EINSATZNUMMER, EINTRAG) VALUES (1, 4712, '") + kOtherIncident +
             "')",
         "INSERT INTO EINSATZVERLAUF (ID, EINSATZNUMMER, EINTRAG) VALUES (2, 4711, 'Wasser marsch')",
         "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ, EINSATZNUMMER) VALUES ('Florian 1', '3', 4711, 4711)",
         "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ, EINSATZNUMMER) VALUES ('Florian 2', '3', 4712, 4712)",
         "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS) VALUES ('Florian 3', '2')"});
    startService();
  }

  // Logs in without a session. A missing cookie fails only non-fatally, so the empty id is
  // returned and the cases that use it fail visibly.
  std::string login(const std::string& benutzer, const std::string& passwort, const std::string& funktion) {
    const std::string id = sessioncookie(postform(service_.port(), "",
                                                  {{"action", "anmelden"},
                                                   {"benutzer", benutzer},
                                                   {"passwort", passwort},
                                                   {"funktion", funktion}}));
    EXPECT_FALSE(id.empty()) << funktion;
    return id;
  }
  std::string admin(const std::string& funktion) {
    return login("admin", ServiceProcess::kAdminPassword, funktion);
  }

  // Each call opens a new connection that carries only this session cookie.
  HttpReply get(const std::string& target, const std::string& session) {
    return HttpClient(service_.port()).get(target, {{"session", session}});
  }
};

TEST_F(RoleSitesTest, SiteTemplatesOnlyThroughTheirSiteForARoleThatHasIt) {
  const std::string fernmelder = admin("Fernmelder");
  const std::string disponent = admin("Disponent");
  // The post logs in with its own credentials and the role text "*UHS*" followed by its name.
  const std::string post = login("stadtfest", "Posten-Pass-1", "*UHS*UHS Stadtfest");
  struct Case {
    const std::string& session;
    const char* target;
    int status;
    const char* shows; // a text the answer must hold; empty: none of the guarded data
  };
  // Addressing a template file directly gives 404 for every role, also through the // and ./ forms
  // of the path. Through showsite the same page gives 200, but holds the guarded data only for the
  // role that has the site.
  const Case cases[] = {
      // The radio operator read the patients of every post by the template's address.
      {fernmelder, "/uhs/gesamtsuche.htm", 404, ""},
      {post, "/uhs/gesamtsuche.htm", 404, ""},
      {disponent, "/einsatz/einsatz.htm?einsatznummer=4711", 404, ""},
      {disponent, "/einsatz//einsatz.htm?einsatznummer=4711", 404, ""},
      {disponent, "/einsatz/./einsatz.htm?einsatznummer=4711", 404, ""},
      {fernmelder, "/start_leitung.htm", 404, ""},
      {post, "/service.html?showsite=uhs_gesamtsuche", 200, kPatientName},
      {fernmelder, "/service.html?showsite=uhs_gesamtsuche", 200, ""},
      {disponent, "/service.html?showsite=uhs_gesamtsuche", 200, ""},
      {disponent, "/service.html?showsite=einsatz&einsatznummer=4711", 200, kIncidentMessage},
      {fernmelder, "/service.html?showsite=einsatz&einsatznummer=4711", 200, ""},
      {post, "/service.html?ajax=einsatz&einsatznummer=4711", 200, ""},
      // Pages that no site names stay reachable.
      {fernmelder, "/anmelden.htm", 200, "name=\"action\" value=\"anmelden\""},
      // The own incident: by the session's function, unless the role has the incident site.
      {post, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%201", 200, ""},
      {fernmelder, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%201", 200, ""},
      {disponent, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%201", 200, kIncidentMessage},
  };
  for (const Case& c : cases) {
    const HttpReply reply = get(c.target, c.session);
    EXPECT_EQ(reply.status, c.status) << c.target;
    // Answers come in Windows-1252 and are converted before comparing with the UTF-8 literals.
    const std::string body = platform::cp1252ToUtf8(reply.body);
    // An empty shows has a zero first character, and then both markers must be absent.
    if (*c.shows) {
      EXPECT_TRUE(contains(body, c.shows)) << c.target << "\n" << body;
    } else {
      EXPECT_FALSE(contains(body, kPatientName)) << c.target;
      EXPECT_FALSE(contains(body, kIncidentMessage)) << c.target;
    }
  }
}

// A crew logs in with its call sign: its page and panels show its own
// incident whatever incident a request names, and it sets only its own status.
TEST_F(RoleSitesTest, TheCrewSeesItsOwnIncidentAndSetsItsOwnStatus) {
  const std::string crew = admin("Florian 1");
  const std::string idle = admin("Florian 3");
  const std::string fernmelder = admin("Fernmelder");
  struct Case {
    const std::string& session;
    const char* target;
    std::vector<const char*> shows;
    std::vector<const char*> hides;
  };
  // The crew names incident 4712 or vehicle Florian 2 in its requests, yet each answer must hold
  // 4711's data and none of 4712's.
  const Case cases[] = {
      {crew, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%202", {"id=\"fahrzeug\"", "data-ajax=\"fahrzeug_em\""}, {"nicht eingerichtet", kOtherIncident}},
      {crew, "/service.html?ajax=fahrzeug_einsatz&einsatznummer=4712", {kIncidentMessage}, {kOtherIncident}},
      {crew, "/service.html?ajax=fahrzeug_verlauf&einsatznummer=4712", {"Wasser marsch"}, {kOtherIncident}},
      {crew, "/service.html?ajax=fahrzeug_em&einsatznummer=4712", {"Florian 1"}, {"Florian 2"}},
      {crew, "/service.html?ajax=fahrzeug_status", {"<span class=\"statusfarbe\""}, {"nicht eingerichtet"}},
      // Without an incident the page says so and shows no incident panels.
      {idle, "/service.html?action=anmelden&showmyeinsatz=1", {"data-action=\"setfahrzeugstatus\"", "data-ajax=\"fahrzeug_einsatz\""}, {"data-ajax=\"fahrzeug_em\""}},
      {idle, "/service.html?ajax=fahrzeug_einsatz", {"Kein aktiver Einsatz"}, {kIncidentMessage, kOtherIncident}},
      {fernmelder, "/service.html?ajax=fahrzeug_einsatz&einsatznummer=4711", {"Kein aktiver Einsatz"}, {kIncidentMessage}},
      {fernmelder, "/service.html?showsite=fahrzeug", {"id=\"keinfahrzeug\""}, {"data-action=\"setfahrzeugstatus\""}},
  };
  for (const Case& c : cases) {
    const std::string body = platform::cp1252ToUtf8(get(c.target, c.session).body);
    for (const char* part : c.shows) EXPECT_TRUE(contains(body, part)) << c.target << " / " << part << "\n" << body;
    for (const char* part : c.hides) EXPECT_FALSE(contains(body, part)) << c.target << " / " << part;
  }

  // A crew's login answers its page.
  const HttpReply login = postform(service_.port(), "",
                                   {{"action", "anmelden"}, {"benutzer", "admin"},
                                    {"passwort", ServiceProcess::kAdminPassword}, {"funktion", "Florian 3"}});
  // Logging in as Florian 3 answers the vehicle page directly.
  EXPECT_TRUE(contains(login.body, "id=\"fahrzeug\"")) << login.body;

  // fields is taken by value so the action can be appended to this call's own copy.
  const auto press = [&](const std::string& session, FormFields fields) {
    fields.emplace_back("action", "setfahrzeugstatus");
    return platform::cp1252ToUtf8(postform(service_.port(), session, std::move(fields)).body);
  };
  EXPECT_EQ(press(crew, {{"status", "4"}}), "OK");
  // Naming another vehicle is refused with this exact text.
  EXPECT_EQ(press(crew, {{"rufname", "Florian 2"}, {"status", "6"}}),
            "Nicht gesetzt: Sie können nur den Status Ihres eigenen Fahrzeugs setzen.");
  // Fernmelder is no vehicle's call sign, so there is nothing to set.
  EXPECT_TRUE(contains(press(fernmelder, {{"status", "6"}}), "kein Rufname eines Fahrzeugs"));
  // The dispatcher's action, which names any resource, stays the dispatcher's.
  EXPECT_NE(postform(service_.port(), crew, {{"action", "setstatus"}, {"rufname", "Florian 2"}, {"status", "6"}}).body,
            "OK");
  // The crew's status is now 4, while Florian 2 stays at the seeded 3. That shows none of the
  // refused calls changed it.
  const std::string list = platform::cp1252ToUtf8(get("/service.html?ajax=fahrzeug_em", crew).body);
  EXPECT_TRUE(contains(list, ">4</span> <b>Florian 1</b>")) << list;
  const std::string other = platform::cp1252ToUtf8(get("/service.html?ajax=fahrzeug_em", admin("Florian 2")).body);
  EXPECT_TRUE(contains(other, ">3</span> <b>Florian 2</b>")) << other;
}

// A second person at a shared terminal logs in over the first one's session:
// the first session ends, and what follows is written in the second name.
TEST_F(RoleSitesTest, CredentialsPostedOverAHeldSessionStartANewOne) {
  const std::string first = admin("Disponent");
  ASSERT_EQ(get("/keepalive", first).body, "OK");

  // A failed login posted over the first session ends that session too.
  const HttpReply failed = postform(service_.port(), first,
                                    {{"action", "anmelden"}, {"benutzer", "admin"}, {"passwort", "falsch"},
                                     {"funktion", "Fernmelder"}});
  EXPECT_TRUE(contains(platform::cp1252ToUtf8(failed.body), "Benutzername oder Kennwort falsch."));
  EXPECT_NE(get("/keepalive", first).body, "OK");

  const std::string second = admin("Disponent");
  const HttpReply relogin = postform(service_.port(), second,
                                     {{"action", "anmelden"}, {"benutzer", "stadtfest"},
                                      {"passwort", "Posten-Pass-1"}, {"funktion", "*UHS*UHS Stadtfest"}});
  // A successful login posted over a held session issues a new id and ends the old one.
  const std::string third = sessioncookie(relogin);
  ASSERT_FALSE(third.empty());
  EXPECT_NE(third, second);
  EXPECT_NE(get("/keepalive", second).body, "OK");
  EXPECT_EQ(get("/keepalive", third).body, "OK");

  // Without credentials the login address still leads a held session to its start page.
  EXPECT_EQ(get("/service.html?action=anmelden", third).status, 200);
  EXPECT_EQ(get("/keepalive", third).body, "OK");
}

} // namespace
