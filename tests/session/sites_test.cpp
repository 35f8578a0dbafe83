// Named sites, the standing situation, the caller's own incident and the
// export endpoint, against the real program.
#include "sessionfixture.h"

namespace {

const FormFields kStab = {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Stab"}};
const FormFields kFernmelder = {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}};
// The admin account, whose Leitstelle role has no site section of its own, so its pages fall back
// to plain ones or "LEER".
const FormFields kLeitstelle = {{"benutzer", "admin"}, {"passwort", ServiceProcess::kAdminPassword},
                                 {"funktion", "Leitstelle"}};

// Takes the fields by value, so the constant sets above stay unchanged while one extra field is
// appended.
FormFields with(FormFields fields, const std::string& name, const std::string& value) {
  fields.emplace_back(name, value);
  return fields;
}

using SiteTest = SessionService;

TEST_F(SiteTest, SitesFollowTheRoleAndTheCallersResource) {
  const FormFields florian = {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Florian 1"}};
  // Logging in with the function of call sign "Florian 1" and showmyeinsatz opens incident 17.
  const HttpReply own = login(with(florian, "showmyeinsatz", "1"));
  EXPECT_TRUE(own.body.starts_with("EINSATZ|17|")) << own.body;

  const std::string stab = loggedin(kStab);
  const std::string admin = loggedin(kLeitstelle); // no section of its own
  const std::string fernmelder = loggedin(kFernmelder);
  struct Case {
    // Refers to the three session strings above, which outlive the case array.
    const std::string& session;
    const char* target;
    const char* page;
  };
  // Each case is a target, the session that asks for it and the start of the expected page. The
  // target's parameters, not the login, decide the site, and unknown sites give "LEER".
  const Case cases[] = {
      {stab, "/service.html?showsite=liste", "STABLISTE"},
      {admin, "/service.html?showsite=liste", "LISTE"},
      {fernmelder, "/service.html?ajax=liste", "LISTE"},
      {stab, "/service.html?action=start", "STABSTART|Klar|"},
      {admin, "/", "LEER"},
      {fernmelder, "/", "START|Klar|Fernmelder||-1|"},
      {stab, "/service.html?showsite=unbekannt", "LEER"},
      {fernmelder, "/service.html?showlagesite=command", "KEINELAGE"},
      {fernmelder, "/service.html?showlagesite=lageselect", "LAGESELECT"},
      {fernmelder, "/service.html?ajax=commandinfo", ""},
      // Another call sign's incident only for a role that has the incident site;
      // every other one sees the incident of its own function's call sign.
      {stab, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%201", "EINSATZ|17|"},
      {stab, "/service.html?action=anmelden&showmyeinsatz=elw&funktion=Florian%201", "ELWEINSATZ|17|"},
      {stab, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%202", "STABSTART|Klar|"},
      {fernmelder, "/service.html?action=anmelden&showmyeinsatz=1&funktion=Florian%201", "START|Klar|"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = get(c.target, c.session);
    // An empty page means the body must be empty, as commandinfo is for a Fernmelder with no
    // situation selected.
    if (*c.page) {
      EXPECT_TRUE(reply.body.starts_with(c.page)) << c.target << " / " << reply.body;
    } else {
      EXPECT_EQ(reply.body, "") << c.target;
    }
  }
}

TEST_F(SiteTest, TheStandingSituationOpensForAdmittedFunctions) {
  const HttpReply opened = login(with(kStab, "showdauerlage", "1"));
  // Stab is admitted to the standing situation 7, whose command page opens at page 1 with 25
  // records.
  EXPECT_TRUE(opened.body.starts_with("COMMAND|7|25|1|")) << opened.body;
  const std::string stab = sessioncookie(opened);
  EXPECT_TRUE(get("/service.html?showlagesite=command", stab).body.starts_with("COMMAND|7|"));

  // The commandinfo link is answered in ISO-8859-1 and counts the 2 unfinished messages.
  const HttpReply info = get("/service.html?ajax=commandinfo", stab);
  EXPECT_EQ(info.header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(info.body, "<a href=\"service.html?showlagesite=command&seite=1&records=25\" "
                       "class=\"bg-dark-hover bg-darkRed fg-white\" title=\"2 unerledigte Nachrichten\">2 "
                       "<i class=\"mif-mail\"></i></a>");

  const HttpReply refused = login(with(kFernmelder, "showdauerlage", "1"));
  // Fernmelder is not admitted, but the session still exists and shows the plain start page.
  EXPECT_EQ(refused.body, "Keine Berechtigung für die Dauerlage!");
  EXPECT_TRUE(get("/", sessioncookie(refused)).body.starts_with("START|Klar|Fernmelder||-1|"));
}

TEST_F(SiteTest, StartPageShowsTheSituationAndTheUnfinishedMessages) {
  const std::string stab = sessioncookie(login(with(kStab, "showdauerlage", "1")));
  const std::string page = get("/service.html?action=start", stab).body;
  // The start page embeds the commandinfo item and then the selected situation, here the standing
  // one.
  EXPECT_TRUE(page.starts_with("STABSTART|Klar|<li id=\"commandinfo\"><a href=\"service.html?showlagesite="
                                    "command&seite=1&records=25\" class=\"bg-dark-hover bg-darkRed fg-white\" "
                                    "title=\"2 unerledigte Nachrichten\">2 "
                                    "<i class=\"mif-mail\"></i></a></li><h5 class=\"mt-8\">Ihre Lage</h5>"
                                    "\r<p>Dauerlage - </p><p><a href=\"service.html?showlagesite=command&records=25"
                                    "&seite=1\""))
      << page;

  // Without a selected situation the counter still shows them, and leads to
  // the situation list.
  const std::string without = loggedin(kStab);
  // With no situation selected, the counter links to the situation list, and its title adds that
  // both messages lie in other situations.
  EXPECT_TRUE(get("/service.html?action=start", without)
                  .body.starts_with("STABSTART|Klar|<li id=\"commandinfo\"><a href=\"service.html?showlagesite="
                                    "lageselect\" class=\"bg-dark-hover bg-darkRed fg-white\" title=\"2 unerledigte "
                                    "Nachrichten, 2 in anderen Lagen\">2 <i class=\"mif-mail\"></i></a></li>"
                                    "<h5 class=\"mt-8\">Keine "
                                    "Lage aktiv</h5>"));
}

class InactiveStandingSituationTest : public SessionService {
  // The statement deactivates situation 7 before these tests use the service.
  std::vector<std::string> preparation() const override { return {"UPDATE LF_LAGEN SET AKTIV=0 WHERE ID=7"}; }
};

TEST_F(InactiveStandingSituationTest, AnswersThatNoneIsActiveButLogsIn) {
  const HttpReply reply = login(with(kStab, "showdauerlage", "1"));
  // The login answers that none is active but still hands out a session whose start page works.
  EXPECT_EQ(reply.body, "Es ist zur Zeit keine Dauerlage aktiv!");
  EXPECT_TRUE(get("/", sessioncookie(reply)).body.starts_with("STABSTART|Klar|"));
}

TEST_F(SiteTest, ExportsIdentifyTheirCaller) {
  const std::string session = loggedin(kFernmelder);
  const std::string admin = std::string("&benutzer=admin&passwort=") + ServiceProcess::kAdminPassword;
  const std::pair<std::string, std::string> cases[] = {
      {"export=zustand&ssid=" + session, "EXPORT|Klar|"},
      {"export=zustand" + admin, "EXPORT|Nicht angemeldet.|"},
      {"export=zustand&ssid=" + std::string(96, 'a') + admin, "Fehler: Falsche Session-ID"},
      {"export=zustand&benutzer=admin&passwort=falsch", "Kein korrekter Login!"},
      {"export=..%2Fgeheim" + admin, "Ungültiger Exportname."},
      {"export=..%5Cgeheim" + admin, "Ungültiger Exportname."},
      {"export=gibtsnicht" + admin, "Seite "},
  };
  for (const auto& [query, answer] : cases) {
    const std::string body = get("/irgendwo?" + query).body;
    EXPECT_TRUE(body.starts_with(answer)) << query << " / " << body;
  }
  // A valid ssid from another address is refused like a wrong one.
  EXPECT_EQ(get("/?export=zustand&ssid=" + session, "", "127.0.0.2").body, "Fehler: Falsche Session-ID");

  // The configuration is read on every request.
  service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(service_.port()) + "\r\n[Rechte]\r\nExports=0\r\n");
  // With Exports=0, the same session is refused on its next request.
  EXPECT_EQ(get("/?export=zustand&ssid=" + session).body, "Sie besitzen keine Berechtigung Abrufen von Exporten.");
}

} // namespace
