// Several hosts, one database: two programs on a Firebird server of the
// test's own, each seeing and changing what the other wrote.
#include "servicefixture.h"

#include "support/firebirdserver.h"

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace {

// Two program instances on one database file, served by a Firebird server that the test runs
// itself.
class ServerDatabaseTest : public testing::Test {
protected:
  void SetUp() override {
    // A non-empty why() means the server cannot be used; it is printed and the test stops.
    ASSERT_TRUE(server_.why().empty()) << server_.why();
    const std::string file = server_.folder().path() + "VAZI.fdb";
    // The file is prepared before the server starts: the dispatcher function and one resource,
    // 'Florian Server 1', for the tests to dispatch.
    copyfirststartdatabase(file);
    preparedatabase(file, {kAddDispatcherFunction,
                           "INSERT INTO EINSATZMITTEL (RUFNAME, STATUS, TYP) VALUES ('Florian Server 1', '2', 'LF')"});
    ASSERT_TRUE(server_.start()) << server_.why();
    for (ServiceProcess* service : {&first_, &second_}) {
      installcontrolfiles(*service);
      // Both programs get the same database through server_.database(file), but each gets its own
      // port from freeport(); the geocoder URL points at port 9, where nobody answers.
      service->setIni("[Database]\r\nDatabase=" + server_.database(file) + "\r\nUser=SYSDBA\r\nPasswort=" +
                      FirebirdServer::kPassword + "\r\n[HTTP-Server]\r\nPort=" + std::to_string(freeport()) +
                      "\r\n[Koordinaten]\r\nURL=http://127.0.0.1:9/search?q=%STRASSE%\r\n");
      // On failure, both the program's output and its log are shown.
      ASSERT_TRUE(service->start()) << service->output() << service->log();
    }
  }

  // Declared first, so the server is built before both programs and destroyed after them.
  FirebirdServer server_;
  ServiceProcess first_;
  ServiceProcess second_;
};

TEST_F(ServerDatabaseTest, AnIncidentOfOneHostIsDispatchedOnTheOther) {
  const std::string firstSession = dispatchersession(first_.port());
  const std::string secondSession = dispatchersession(second_.port());
  ASSERT_FALSE(firstSession.empty());
  ASSERT_FALSE(secondSession.empty());

  const HttpReply created = postform(first_.port(), firstSession,
                                     {{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", "Vom ersten Rechner"}});
  std::smatch number;
  // The new incident's number is taken from the data-einsatznummer attribute of the reply.
  ASSERT_TRUE(std::regex_search(created.body, number, std::regex("data-einsatznummer=\"(\\d+)\""))) << created.body;
  const std::string nr = number[1];

  // The second host reads the incident that the first host created.
  const HttpReply view = HttpClient(second_.port()).get("/service.html?showsite=einsatz&einsatznummer=" + nr,
                                                        {{"session", secondSession}});
  EXPECT_NE(view.body.find("<dt>Meldung</dt><dd>Vom ersten Rechner</dd>"), std::string::npos) << view.body;
  // The second host dispatches the resource; the first host must then list it on the same
  // incident.
  EXPECT_EQ(postform(second_.port(), secondSession,
                     {{"action", "emdispo"}, {"einsatznummer", nr}, {"rufname", "Florian Server 1"}})
                .body,
            "ok");
  const HttpReply resources = HttpClient(first_.port()).get("/service.html?ajax=einsatz_em&einsatznummer=" + nr,
                                                            {{"session", firstSession}});
  EXPECT_NE(resources.body.find("Florian Server 1"), std::string::npos) << resources.body;
  // Neither host may have logged a failure during the exchange.
  for (const ServiceProcess* service : {&first_, &second_})
    EXPECT_EQ(service->log().find("Fehler"), std::string::npos) << service->log();
}

// The server stops while a host works: every request is still answered (the
// failures logged), and once the server is back the host works on without a
// restart and shuts down in order.
TEST_F(ServerDatabaseTest, RequestsAreAnsweredWhileTheServerIsAwayAndWorkResumesAfter) {
  const std::string session = dispatchersession(first_.port());
  ASSERT_FALSE(session.empty());
  const auto create = [&](const std::string& meldung) {
    return postform(first_.port(), session, {{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", meldung}});
  };
  const std::regex created("data-einsatznummer=\"(\\d+)\"");
  // Monitoring sees the outage: the sign of life runs a statement.
  const auto guardian = [&] { return HttpClient(first_.port()).get("/?guardian=1"); };
  const std::string alive = "SELECT FIRST 1  1 AS TEST     FROM OPTIONEN";
  ASSERT_EQ(guardian().body, alive);

  // From here on, the first host has no database.
  server_.stop();
  const HttpReply away = guardian();
  EXPECT_EQ(away.status, 503);
  // The reply is Windows-1252, so it is converted before it is compared with the UTF-8 text.
  EXPECT_EQ(platform::cp1252ToUtf8(away.body), "Die Datenbank ist nicht erreichbar.");
  // Five rounds of writing and reading must each still get a 200 answer.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(create("Ohne Server").status, 200);
    EXPECT_EQ(HttpClient(first_.port()).get("/service.html?showsite=einsaetze", {{"session", session}}).status, 200);
  }
  EXPECT_NE(first_.log().find("Fehler"), std::string::npos) << "the failures are logged";

  ASSERT_TRUE(server_.start()) << server_.why();
  // Each pooled attachment that died with the server may cost a host one
  // failed request before it attaches anew.
  const auto recovered = [](const std::function<bool()>& succeeds) {
    // Up to 50 tries 200 ms apart, about ten seconds, before recovery counts as failed.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (succeeds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  };
  EXPECT_TRUE(recovered([&] { return guardian().body == alive; }));
  std::smatch number;
  std::string body;
  // body lives outside the lambda, so a failure shows the last reply.
  ASSERT_TRUE(recovered([&] {
    body = create("Server wieder da").body;
    return std::regex_search(body, number, created);
  })) << body;
  std::string secondSession;
  // The second host's login may also hit a dead pooled attachment first.
  ASSERT_TRUE(recovered([&] {
    secondSession = dispatchersession(second_.port());
    return !secondSession.empty();
  }));
  const HttpReply view = HttpClient(second_.port()).get("/service.html?showsite=einsatz&einsatznummer=" + number[1].str(),
                                                        {{"session", secondSession}});
  EXPECT_NE(view.body.find("<dd>Server wieder da</dd>"), std::string::npos) << view.body;
  // Exit code 0 shows that the host shut down in order after the outage.
  EXPECT_EQ(first_.stop(), 0) << first_.output();
}

} // namespace
