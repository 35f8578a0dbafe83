// The device interface against the real program: position and status
// reports, wiki files, and the credentials each request carries.
#include "sessionfixture.h"

#include "platform/textcodec.h"

#include <algorithm>

namespace {

class ExternTest : public SessionService {
protected:
  void SetUp() override {
    service_.folder().write("exports/emittel.txt",
                            "{sql}SELECT RUFNAME, KOORDX, KOORDY, STATUS FROM EINSATZMITTEL ORDER BY RUFNAME"
                            "|%RUFNAME:raw%=%KOORDX:raw%/%KOORDY:raw%/%STATUS:raw%;{/sql}");
    service_.folder().write("wiki/einsatz/anfahrt.pdf", "%PDF Anfahrt");
    SessionService::SetUp();
  }

  // Florian 1 works on incident 17, which lies at 8.5/50.25; Florian 3 has
  // no incident.
  std::vector<std::string> preparation() const override {
    return {
        "UPDATE EINSAETZE SET KOORDX=8.5, KOORDY=50.25 WHERE EINSATZNUMMER=17",
        "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, EINSATZ, EINSATZNUMMER, KOORDX, KOORDY) "
        "VALUES ('Florian 1', '3', 17, 17, 1, 1)",
        "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, KOORDX, KOORDY) VALUES ('Florian 3', '2', 1, 1)",
    };
  }

  // A device request with the password of "Klar".
  HttpReply device(FormFields fields, const std::string& from = "127.0.0.1") {
    fields.insert(fields.begin(), {{"benutzer", "Klar"}, {"passwort", "klartext-1"}});
    return get("/service.html?" + formencode(fields), {}, from);
  }

  // Call sign=x/y/status; for each resource, as a page shows the numbers.
  std::string resources() {
    std::string text = get("/service.html?" + formencode({{"export", "emittel"},
                                             {"benutzer", "admin"},
                                             {"passwort", ServiceProcess::kAdminPassword}}))
                           .body;
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
  }
};

// Numbers come back as the database layer writes them, with a decimal comma.
TEST_F(ExternTest, PositionReportStoresCoordinatesAndAnswersTheIncidents) {
  EXPECT_EQ(device({{"extern", "setemkoord"}, {"rufname", "Florian 1"}, {"koordx", "8,6821"}, {"koordy", "50,1109"}})
                .body,
            "8,5|50,25");
  EXPECT_EQ(device({{"extern", "setemkoord"}, {"rufname", "Florian 3"}}).body, "-1|-1");
  EXPECT_EQ(resources(), "Florian 1=8,6821/50,1109/3;Florian 3=0/0/2;");

  // Wildcards name only themselves; a call sign nobody has changes nothing.
  EXPECT_EQ(device({{"extern", "setemkoord"}, {"rufname", "%"}, {"koordx", "7"}, {"koordy", "7"}}).body, "-1|-1");
  EXPECT_EQ(device({{"extern", "setemkoord"}, {"rufname", "Florian _"}, {"koordx", "7"}}).body, "-1|-1");
  EXPECT_EQ(device({{"extern", "setemkoord"}, {"koordx", "7"}}).body, "Fehler: Kein Rufname angegeben.");
  EXPECT_EQ(device({{"extern", "setemkoord"}, {"rufname", "Florian 3"}, {"koordx", "Nord"}}).body,
            "Fehler: Verarbeitung der Meldung nicht erfolgreich.");
  EXPECT_EQ(resources(), "Florian 1=8,6821/50,1109/3;Florian 3=0/0/2;");

  EXPECT_EQ(device({{"extern", "setstatus"}, {"rufname", "Florian 3"}, {"status", "6"}}).body, "OK");
  EXPECT_EQ(device({{"extern", "setstatus"}, {"rufname", "%"}, {"status", "1"}}).body, "OK");
  EXPECT_EQ(resources(), "Florian 1=8,6821/50,1109/3;Florian 3=0/0/6;");
}

TEST_F(ExternTest, PasswordOrKeyAndEveryKeySentMustBeValid) {
  const std::string wrong = "Fehler: Falsche Logindaten";
  // The operation runs: it finds no call sign.
  const std::string passed = "Fehler: Kein Rufname angegeben.";
  const std::pair<FormFields, std::string> cases[] = {
      {{}, wrong},
      {{{"benutzer", "Klar"}, {"passwort", "falsch"}}, wrong},
      {{{"benutzer", "%"}, {"passwort", "%"}}, wrong},
      {{{"benutzer", "Klar"}, {"passwort", "klartext-1"}}, passed},
      // A correct password does not cover a wrong key.
      {{{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"loginkey", "key-falsch"}}, wrong},
      {{{"benutzer", "Alt"}, {"loginkey", "key-abgelaufen"}}, wrong},
      // A valid key passes whatever the password; it serves once.
      {{{"benutzer", "Geraet"}, {"passwort", "falsch"}, {"loginkey", "key-ohne-ende"}}, passed},
      {{{"benutzer", "Geraet"}, {"loginkey", "key-ohne-ende"}}, wrong},
      {{{"extern", "unbekannt"}, {"benutzer", "Fahrer"}, {"passwort", "fahrer-6"}, {"loginkey", "key-gueltig"}}, ""},
      {{{"benutzer", "Fahrer"}, {"passwort", "fahrer-6"}, {"loginkey", "key-gueltig"}}, wrong},
  };
  int address = 20;
  for (const auto& [fields, answer] : cases)
    EXPECT_EQ(get("/service.html?" + formencode(fields) + "&extern=setemkoord", {}, loopback(address++)).body, answer)
        << formencode(fields);
  const std::string log = platform::cp1252ToUtf8(service_.log());
  EXPECT_NE(log.find("(Gerät, Falscher Loginkey): Benutzer \"Klar\""), std::string::npos) << log;
  EXPECT_NE(log.find("(Gerät, Falsche Logindaten): Benutzer \"Klar\""), std::string::npos) << log;
}

TEST_F(ExternTest, WikiFilesOnlyFromTheWikiFolder) {
  const HttpReply file = device({{"extern", "wikifile"}, {"wikifile", "einsatz:anfahrt.pdf"}});
  EXPECT_EQ(file.body, "%PDF Anfahrt");
  EXPECT_EQ(file.header("Content-Type"), "application/pdf");
  EXPECT_EQ(file.header("Content-Disposition"), "attachment");
  for (const char* outside : {"../geheim.txt", "einsatz:../../geheim.txt", "/etc/passwd", "..\\geheim.txt",
                              "einsatz:nicht-da.pdf", "einsatz", ""}) {
    const HttpReply refused = device({{"extern", "wikifile"}, {"wikifile", outside}});
    EXPECT_EQ(refused.body, "") << outside;
  }
}

} // namespace
