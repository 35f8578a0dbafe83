// Situation command behind the real program, with the default installation's
// actions.dat and showsite.dat: two functions exchange a message and the
// header counter follows its recipient's state, until the situation closes.
#include "actionfixture.h"

#include "host/mdlFirebird_FD.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"
#include "support/buildpaths.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"

#include <filesystem>

namespace {

class LageServiceTest : public ::testing::Test {
protected:
  // The fixture's user may run situations; the command staff logs in as
  // "Einsatzleitung" (role admin) and "Lagestab S2" (no role).
  void SetUp() override {
    const std::string database = service_.folder().path() + "VAZI.fdb";
    copyactiondatabase(database);
    {
      TFDConnection connection;
      connection.Params = TestDatabase::paramsFor(database);
      connection.open();
      for (const char* sql : {
               "UPDATE BENUTZER SET LAGEADMIN = 1 WHERE BENUTZERNAME = 'disponent'",
               "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Einsatzleitung', 'admin')",
               "INSERT INTO LF_FUNKTIONEN (FUNKTION) VALUES ('Lagestab S2')",
               "INSERT INTO BENUTZER_FUNKTIONEN (BENUTZERNAME, FUNKTION) VALUES ('disponent', 'Einsatzleitung')",
               "INSERT INTO BENUTZER_FUNKTIONEN (BENUTZERNAME, FUNKTION) VALUES ('disponent', 'Lagestab S2')",
           })
        ExecuteSQLp(connection, sql);
    }
    // The program must find the file free.
    clearconnectionpool();
    for (const char* file : {"actions.dat", "showsite.dat"})
      std::filesystem::copy_file(std::filesystem::path(kSourceFolder) / "installation" / file,
                                 std::filesystem::path(service_.folder().path()) / file);
    ASSERT_TRUE(service_.start()) << service_.output();
  }

  std::string login(const std::string& funktion) {
    const std::string id =
        loginsession(service_.port(), {{"benutzer", "disponent"}, {"passwort", "Geheim-1"}, {"funktion", funktion}});
    EXPECT_FALSE(id.empty()) << funktion;
    return id;
  }

  // The answer as text (the service answers in Windows-1252).
  std::string call(const std::string& query, const std::string& session) {
    return platform::cp1252ToUtf8(HttpClient(service_.port()).get("/service.html?" + query, {{"session", session}}).body);
  }
  std::string counter(const std::string& session) { return call("ajax=commandinfo", session); }

  ServiceProcess service_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(LageServiceTest, TwoFunctionsExchangeAMessageUntilTheSituationCloses) {
  const std::string leitung = login("Einsatzleitung");
  const std::string stab = login("Lagestab S2");
  const std::string refusal =
      "Fehler: Keine Berechtigung für diese Lage.<br> Gegebenenfalls ist diese Lage bereits abgeschlossen.";

  // Without a situation only the situation list is reachable.
  EXPECT_TRUE(contains(call("showlagesite=command", stab), "id=\"keinelage\""));
  EXPECT_TRUE(contains(call("showlagesite=lageselect", stab), "id=\"lagen\""));
  EXPECT_TRUE(contains(call("action=addlage&fieldNAME=Hochwasser", stab), "Keine Berechtigung!"));

  EXPECT_TRUE(contains(call("action=addlage&fieldNAME=Hochwasser&FunktionEinsatzleitung=ON&"
                            "FunktionLagestab%20S2=ON",
                            leitung),
                       "id=\"lagen\""));
  for (const std::string& session : {leitung, stab})
    EXPECT_TRUE(contains(call("action=lageselect&lageid=1", session), "<h1 id=\"lagename\">Hochwasser"));
  EXPECT_TRUE(contains(call("showlagesite=command", stab), "id=\"lagefuehrung\""));
  EXPECT_EQ(counter(stab), "");

  const std::string id = call("action=savenachricht&betrefftyp=Auftrag&betreff=Pegel&fieldINHALT=Bitte%20messen&"
                              "zugewiesen=Lagestab%20S2",
                              leitung);
  ASSERT_EQ(id, "1");
  const std::string one = "<a href=\"service.html?showlagesite=command&seite=1&records=25\" "
                          "class=\"bg-dark-hover bg-darkRed fg-white\" title=\"1 unerledigte Nachricht\">1 "
                          "<i class=\"mif-mail\"></i></a>";
  EXPECT_EQ(counter(stab), one);
  EXPECT_EQ(counter(leitung), "");

  // The author is no recipient: its requests change nothing and say so.
  const std::string notaddressed = "Fehler: Die Nachricht ist nicht an Ihre Funktion gerichtet.";
  EXPECT_EQ(call("action=setnachrichtstatus&status=Gelesen&ID=" + id, leitung), notaddressed);
  // Done needs reading first.
  EXPECT_EQ(call("action=setnachrichtstatus&status=Erledigt&ID=" + id, stab), "ok");
  EXPECT_EQ(counter(stab), one);
  EXPECT_EQ(call("action=setnachrichtstatus&status=Gelesen&ID=" + id + "%20OR%201=1", stab), "Falsche Parameter!");
  for (const char* status : {"Gelesen", "In_Bearbeitung"}) {
    EXPECT_EQ(call("action=setnachrichtstatus&status=" + std::string(status) + "&ID=" + id, stab), "ok");
    EXPECT_EQ(counter(stab), one) << status;
  }
  EXPECT_EQ(call("action=setnachrichtstatus&status=Erledigt&ID=" + id, stab), "ok");
  EXPECT_EQ(counter(stab), "");
  EXPECT_EQ(call("action=setnachrichtstatus&status=Ungelesen&ID=" + id, leitung), notaddressed);
  EXPECT_EQ(counter(stab), "");

  // The answer goes back; the second message of the situation.
  EXPECT_EQ(call("action=savenachricht&betrefftyp=Meldung&fieldINHALT=erledigt&zugewiesen=Einsatzleitung", stab), "2");
  EXPECT_TRUE(contains(counter(leitung), ">1 <i"));

  EXPECT_TRUE(contains(call("action=closelage&lageid=1", stab), "Keine Berechtigung!"));
  EXPECT_TRUE(contains(call("action=closelage&lageid=1", leitung), "id=\"lagen\""));
  EXPECT_EQ(call("action=savenachricht&fieldINHALT=zu%20spaet&zugewiesen=Einsatzleitung", stab), refusal);
  EXPECT_EQ(call("action=setnachrichtstatus&status=Gelesen&ID=2", leitung), refusal);
  EXPECT_EQ(call("action=lageselect&lageid=1", stab), "Die Lage ist nicht aktiv.");
  // A closed situation's messages are no longer counted.
  EXPECT_EQ(counter(leitung), "");
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Thirty messages: the command page and the logs show them 25 at a time,
// each with the way to the other page.
TEST_F(LageServiceTest, ListsAndLogsShowAPageOf25Messages) {
  const std::string leitung = login("Einsatzleitung");
  call("action=addlage&fieldNAME=Sturm&FunktionEinsatzleitung=ON", leitung);
  ASSERT_TRUE(contains(call("action=lageselect&lageid=1", leitung), "id=\"lagename\""));
  for (int i = 1; i <= 30; ++i)
    ASSERT_EQ(call("action=savenachricht&betrefftyp=Auftrag&zugewiesen=Einsatzleitung&fieldINHALT=Nr" +
                       std::to_string(i),
                   leitung),
              std::to_string(i));

  const std::string first = call("showlagesite=command", leitung);
  EXPECT_EQ(count(first, "<tr id=\"eintrag"), 25u);
  EXPECT_TRUE(contains(first, "showlagesite=command&amp;skip=25\">Ältere"));
  EXPECT_FALSE(contains(first, "Neuere"));
  const std::string last = call("showlagesite=command&skip=25", leitung);
  EXPECT_EQ(count(last, "<tr id=\"eintrag"), 5u);
  EXPECT_TRUE(contains(last, "showlagesite=command&amp;skip=0\">"));
  EXPECT_FALSE(contains(last, "Ältere"));
  EXPECT_EQ(count(call("showlagesite=command&skip=x", leitung), "<tr id=\"eintrag"), 0u);

  const struct {
    std::string log;
    std::string function;
    std::size_t rows; // on its second page
  } logs[] = {
      {"lageverlauf", "showlageverlauf", 5},
      {"lageverlauf_own", "showlageverlauf_own", 5},
      {"auftragsverfolgung", "showauftragsverfolgung", 5},
      {"auftragsverfolgung_offen", "showauftragsverfolgung_offen", 5},
  };
  for (const auto& l : logs) {
    const std::string page = call("ajaxlage=" + l.log + "_liste&records=25&seite=2", leitung);
    EXPECT_EQ(count(page, "showlagesite=lageeintrag&amp;nummer="), l.rows) << l.log;
    EXPECT_TRUE(contains(page, "\"" + l.function + "(25,1)\">1</button>")) << l.log << page;
  }
  EXPECT_TRUE(contains(call("ajaxlage=lageverlauf_liste&records=25&seite=2", leitung), "nummer=5\">5</a>"));
}

// A message text that spells another parameter ("extern=", "export=", "guardian=")
// is the message's text: the router reads parameters by their own names only,
// so the save is neither a device's nor an export's request, nor a failed login.
TEST_F(LageServiceTest, ParameterNamesInsideAMessageTextAreText) {
  const std::string leitung = login("Einsatzleitung");
  call("action=addlage&fieldNAME=Stadtfest&FunktionEinsatzleitung=ON", leitung);
  ASSERT_TRUE(contains(call("action=lageselect&lageid=1", leitung), "id=\"lagename\""));
  const char* texts[] = {"Pumpe extern=ja angefordert", "Liste export=alle bitte", "guardian=1 meldet sich",
                         "ajax=1 showsite=x", "Pumpe extern=ja nochmals", "letzte export=ja"};
  int number = 0;
  for (const char* text : texts) {
    ASSERT_EQ(call("action=savenachricht&betrefftyp=Meldung&zugewiesen=Einsatzleitung&fieldINHALT=" +
                       platform::percentEncode(text),
                   leitung),
              std::to_string(++number))
        << text;
  }
  const std::string log = call("ajaxlage=lageverlauf_liste&records=25&seite=1", leitung);
  for (const char* text : texts) EXPECT_TRUE(contains(log, text)) << text;
  // Six such saves from one address counted as no failed login.
  login("Lagestab S2");
}

} // namespace
