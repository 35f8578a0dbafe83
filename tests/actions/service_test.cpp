// The dispatcher behind the real program: roles of logged-in users from
// actions.dat, edits of that file taking effect at once, and logout.
#include "actionfixture.h"

#include "platform/textcodec.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"

namespace {

class ActionServiceTest : public ::testing::Test {
protected:
  // The program finds its database ready, with the fixture's login.
  void SetUp() override {
    copyactiondatabase(service_.folder().path() + "VAZI.fdb");
    writeactions("[dispo]\nsetstatus=1\nlogout=1\n[default]\nlogout=1\n");
    ASSERT_TRUE(service_.start()) << service_.output();
  }

  void writeactions(const std::string& text) { service_.folder().write("actions.dat", text); }

  // Logs in with the function; the value of the session cookie.
  std::string login(const std::string& funktion) {
    const std::string id =
        loginsession(service_.port(), {{"benutzer", "disponent"}, {"passwort", "Geheim-1"}, {"funktion", funktion}});
    EXPECT_FALSE(id.empty()) << funktion;
    return id;
  }

  std::string call(const std::string& target, const std::string& session) {
    return HttpClient(service_.port()).get(target, {{"session", session}}).body;
  }

  ServiceProcess service_;
};

TEST_F(ActionServiceTest, RolesDecideEachCallAndLogoutEndsOnlyItsSession) {
  const std::string dispo = login("Disponent");
  const std::string norole = login("Fernmelder"); // no such function: the role "default"
  const std::string setstatus = "/service.html?action=setstatus&rufname=FL%201&status=2";

  EXPECT_EQ(call(setstatus, dispo), "OK");
  EXPECT_EQ(call(setstatus, norole), platform::utf8ToCp1252Html(refusalpage("setstatus")));

  writeactions("[dispo]\nsetstatus=1\nlogout=1\n[default]\nlogout=1\nsetstatus=1\n");
  EXPECT_EQ(call(setstatus, norole), "OK");

  EXPECT_NE(call("/service.html?action=logout", dispo).find("name=\"action\" value=\"anmelden\""), std::string::npos);
  EXPECT_EQ(call("/service.html?ajax=start", dispo), "Session abgelaufen.");
  EXPECT_EQ(call("/keepalive", norole), "OK");
}

} // namespace
