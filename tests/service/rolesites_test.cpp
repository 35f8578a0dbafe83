// Roles stay in their lane with the default installation: a site's template
// only through its site and only for a role that has it, the own incident
// only for the caller's call sign, and a login over a held session.
#include "servicefixture.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kPatientName = "Verborgen";
constexpr const char* kIncidentMessage = "Brand im Festzelt";

class RoleSitesTest : public RunningService {
protected:
  void SetUp() override {
    installcontrolfiles(service_);
    service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\n");
    const std::string database = service_.folder().path() + "VAZI.fdb";
    copyfirststartdatabase(database);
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
         "INSERT INTO EM_EINSAETZE (ID, RUFNAME, EINSATZNUMMER, AKTIV) VALUES (1, 'Florian 1', 4711, 1)"});
    startService();
  }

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

  HttpReply get(const std::string& target, const std::string& session) {
    return HttpClient(service_.port()).get(target, {{"session", session}});
  }
};

TEST_F(RoleSitesTest, SiteTemplatesOnlyThroughTheirSiteForARoleThatHasIt) {
  const std::string fernmelder = admin("Fernmelder");
  const std::string disponent = admin("Disponent");
  const std::string post = login("stadtfest", "Posten-Pass-1", "*UHS*UHS Stadtfest");
  struct Case {
    const std::string& session;
    const char* target;
    int status;
    const char* shows; // a text the answer must hold; empty: none of the guarded data
  };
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
    const std::string body = platform::cp1252ToUtf8(reply.body);
    if (*c.shows) {
      EXPECT_TRUE(contains(body, c.shows)) << c.target << "\n" << body;
    } else {
      EXPECT_FALSE(contains(body, kPatientName)) << c.target;
      EXPECT_FALSE(contains(body, kIncidentMessage)) << c.target;
    }
  }
}

TEST_F(RoleSitesTest, TheCrewSeesItsOwnIncident) {
  const std::string crew = admin("Florian 1");
  const HttpReply own = get("/service.html?action=anmelden&showmyeinsatz=1", crew);
  EXPECT_TRUE(contains(platform::cp1252ToUtf8(own.body), kIncidentMessage));
}

// A second person at a shared terminal logs in over the first one's session:
// the first session ends, and what follows is written in the second name.
TEST_F(RoleSitesTest, CredentialsPostedOverAHeldSessionStartANewOne) {
  const std::string first = admin("Disponent");
  ASSERT_EQ(get("/keepalive", first).body, "OK");

  const HttpReply failed = postform(service_.port(), first,
                                    {{"action", "anmelden"}, {"benutzer", "admin"}, {"passwort", "falsch"},
                                     {"funktion", "Fernmelder"}});
  EXPECT_TRUE(contains(platform::cp1252ToUtf8(failed.body), "Benutzername oder Kennwort falsch."));
  EXPECT_NE(get("/keepalive", first).body, "OK");

  const std::string second = admin("Disponent");
  const HttpReply relogin = postform(service_.port(), second,
                                     {{"action", "anmelden"}, {"benutzer", "stadtfest"},
                                      {"passwort", "Posten-Pass-1"}, {"funktion", "*UHS*UHS Stadtfest"}});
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
