// Saves configured in saveform.ini: which sections act, what they answer and
// the telegram they send.
#include "actionfixture.h"

#include "actions/mdlsavedata.h"

namespace {

// Fixture whose save helper runs saveform against the fixture session and returns only the
// response body.
class SaveFormTest : public ActionTest {
protected:
  // The body is preset to "unberührt", so a request that saveform left unanswered can be told
  // apart from one it answered.
  std::string save(platform::RequestInfo req) {
    platform::ResponseInfo response;
    response.contentText = "unberührt";
    saveform(req, response, session());
    return response.contentText;
  }
};

TEST_F(SaveFormTest, ConfiguredUpdateAnswersWithItsTargetAndSendsItsTelegram) {
  // Windows line ends, spaces around "=", mixed-case keys and quoted values with their own quotes
  // must all be read as intended.
  writefile("saveform.ini", "[EMZusatz]\r\n"
                            "aktiv = 1\r\n"
                            "Update=1\r\n"
                            "Table=EINSATZMITTEL\r\n"
                            "Keyfield = RUFNAME\r\n"
                            "Updatezusatz=\" AND STATUS='2'\"\r\n"
                            "Target=einsatz\r\n"
                            "Telegramm=\"UPDATE|EMITTEL|{keyfield}\"\r\n");
  // The action "emzusatz" selects the section [EMZusatz], so section names are matched without
  // regard to case.
  const auto req = request({{"action", "emzusatz"}, {"fieldZUSATZ", "konfiguriert"}, {"keyvalue", "FL 2"}});
  // On success the answer is the Target page, built by site with the saved message.
  EXPECT_EQ(save(req), site("einsatz", "<span class=\"label\">Daten gespeichert.</span>", req, session()));
  EXPECT_EQ(value("SELECT ZUSATZ FROM EINSATZMITTEL WHERE RUFNAME = 'FL 2'"), "konfiguriert");
  // {keyfield} in the telegram is replaced by the keyvalue parameter.
  EXPECT_EQ(telegrams(), std::vector<std::string>{"UPDATE|EMITTEL|FL 2"});
}

TEST_F(SaveFormTest, FailedSaveAnswersTheFailureAndStillSendsTheTelegram) {
  // {KEYFIELD} in upper case is replaced as well, although this section sets no Keyfield.
  writefile("saveform.ini", "[neu]\nAktiv=1\nInsert=1\nTable=RUECKMELDUNGEN\nTelegramm=EINSATZ|RUECKM|{KEYFIELD}\n");
  // The insert fails on the unknown column GIBTSNICHT, and the answer is the failure text instead
  // of a page.
  EXPECT_EQ(save(request({{"action", "neu"}, {"fieldGIBTSNICHT", "1"}, {"keyvalue", "17"}})),
            "Fehlern beim Speichern der Daten!");
  EXPECT_EQ(telegrams(), std::vector<std::string>{"EINSATZ|RUECKM|17"});
}

TEST_F(SaveFormTest, WithUpdateAndInsertBothRunTogether) {
  writefile("saveform.ini",
            "[beides]\nAktiv=1\nUpdate=1\nInsert=1\nTable=EINSATZMITTEL\nKeyfield=RUFNAME\nTarget=start\n");
  // The insert lacks the resource's key and fails, and the update with it.
  EXPECT_EQ(save(request({{"action", "beides"}, {"fieldZUSATZ", "beides"}, {"keyvalue", "RTWx1"}})),
            "Fehlern beim Speichern der Daten!");
  // COALESCE turns the NULL that remains into "-", proving that the update did not run after the
  // insert failed.
  EXPECT_EQ(value("SELECT COALESCE(ZUSATZ, '-') FROM EINSATZMITTEL WHERE RUFNAME = 'RTWx1'"), "-");
}

TEST_F(SaveFormTest, SectionsThatAreNotActiveLeaveTheRequestAlone) {
  // Three ways a section does not act: Aktiv=0, Aktiv with a value other than 1, and a section
  // whose name is not the action.
  const char* const files[] = {
      "[inaktiv]\nAktiv=0\nInsert=1\nTable=PATIENTEN\nTelegramm=X\n",
      "[inaktiv]\nAktiv=ja\nInsert=1\nTable=PATIENTEN\nTelegramm=X\n",
      "[anderes]\nAktiv=1\nInsert=1\nTable=PATIENTEN\nTelegramm=X\n",
  };
  for (const char* file : files) {
    writefile("saveform.ini", file);
    // The preset body comes back unchanged, so saveform neither answered nor wrote anything.
    EXPECT_EQ(save(request({{"action", "inaktiv"}, {"fieldNAME", "Inaktiv"}})), "unberührt") << file;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM PATIENTEN WHERE NAME = 'Inaktiv'"), "0");
  EXPECT_TRUE(telegrams().empty());
}

} // namespace
