// Function names, call signs and user names are compared exactly: "%" and
// "_" from a request match only themselves, never every function, call sign
// or account.
#include "sessionfixture.h"

#include "host/autologin.h"
#include "host/vudided_ave.h"
#include "situation/mdllage.h"

namespace {

using WildcardLoginTest = SessionService;

TEST_F(WildcardLoginTest, APatternAsFunctionOrCallSignTakesNothing) {
  struct Case {
    FormFields extra; // besides Klar's credentials
    const char* page;
  };
  const Case cases[] = {
      // No role taken: LIKE gave "%" the first function's level.
      {{{"funktion", "%"}}, "START|Klar|&#37;||-1|"},
      {{{"funktion", "St_b"}}, "START|Klar|St_b||-1|"},
      // No situation admitted: LIKE found "Stab" admitted to the standing one.
      {{{"funktion", "%"}, {"showdauerlage", "1"}}, "Keine Berechtigung für die Dauerlage!"},
      // No incident of another resource.
      {{{"funktion", "Florian%"}, {"showmyeinsatz", "1"}}, "START|Klar|Florian&#37;||-1|"},
      {{{"funktion", "Florian_1"}, {"showmyeinsatz", "1"}}, "START|Klar|Florian_1||-1|"},
      {{{"funktion", "Florian 1"}, {"showmyeinsatz", "1"}}, "EINSATZ|17|"},
  };
  for (const Case& c : cases) {
    FormFields fields = {{"benutzer", "Klar"}, {"passwort", "klartext-1"}};
    fields.insert(fields.end(), c.extra.begin(), c.extra.end());
    const HttpReply reply = login(fields);
    EXPECT_TRUE(reply.body.starts_with(c.page)) << formencode(fields) << " / " << reply.body;
  }
  // Nothing staffed: LIKE marked every function as staffed by Klar.
  const std::string state = zustand();
  EXPECT_EQ(state.find("=Klar;", state.find("AKTIV")), std::string::npos) << state;
}

class WildcardDbTest : public SessionDbTest {
protected:
  static TSessionPtr session(const std::string& funktion, int lage) {
    auto record = std::make_shared<TSession>();
    record->Benutzer = "Klar";
    record->Funktion = funktion;
    record->LageID = lage;
    return record;
  }
  std::string staffed() {
    return db->value("SELECT LIST(FUNKTION) FROM LF_FUNKTIONEN WHERE USERACTIVE=1");
  }
};

// Situation 7 admits "Stab", which has two unfinished messages there.
TEST_F(WildcardDbTest, SituationsMessagesAndStaffingMatchTheFunctionExactly) {
  struct Case {
    const char* funktion;
    bool admitted;
    bool counted;
    const char* staffed;
  };
  const Case cases[] = {
      {"%", false, false, ""},
      {"St_b", false, false, ""},
      {"_tab", false, false, ""},
      {"Stab", true, true, "Stab"},
  };
  for (const Case& c : cases) {
    db->exec("UPDATE LF_FUNKTIONEN SET USERACTIVE=0, LAST_USER=NULL, LAST_ACTIVE=NULL");
    const TSessionPtr caller = session(c.funktion, 7);
    EXPECT_EQ(sessionlageallowed(caller), c.admitted) << c.funktion;
    EXPECT_EQ(getcommandinfohtml(caller).find(">2 <") != std::string::npos, c.counted) << c.funktion;
    funktionaktiv(c.funktion, "Klar");
    EXPECT_EQ(staffed(), c.staffed) << c.funktion;
  }
}

// The window's automatic login keys only the account marked for it, not
// every name its own matches as a pattern.
TEST_F(WildcardDbTest, TheAutomaticLoginKeysOnlyItsAccount) {
  db->execAll({"INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, DIVUDUZ) VALUES ('Auto_1', 'x', 2)",
               "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT) VALUES ('AutoX1', 'x')"});
  TempFolder folder("zira-autologin");
  Rizarudivudadoz host(folder.path());
  host.database.Params = db->connection.Params;
  const std::string url = autologinurl(host);
  host.database.close();
  EXPECT_NE(url.find("benutzer=Auto_1&loginkey="), std::string::npos) << url;
  EXPECT_EQ(db->value("SELECT LIST(BENUTZERNAME) FROM BENUTZER "
                      "WHERE LOGINKEY <> '' AND BENUTZERNAME STARTING WITH 'Auto'"),
            "Auto_1");
}

} // namespace
