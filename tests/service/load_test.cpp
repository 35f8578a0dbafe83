// Many clients at once against the real program: each gets the right page,
// each acknowledged write is in the database, and the log stays clean.
#include "servicefixture.h"

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

namespace {

class LoadTest : public DispatcherService {
protected:
  void SetUp() override { startAsDispatcher(kDatabaseCharset); }
};

// One incident is created first. Then 64 threads each fetch the incident list 8 times over one
// connection and post one log entry, for 576 answers in all.
TEST_F(LoadTest, SixtyFourClientsAtOnceGetTheirPagesAndEveryWriteLands) {
  const HttpReply created = post({{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", "Lastprobe"}});
  std::smatch number;
  ASSERT_TRUE(std::regex_search(created.body, number, std::regex("data-einsatznummer=\"(\\d+)\""))) << created.body;
  const std::string nr = number[1];
  // Every list page must hold this marker for the incident just created.
  const std::string row = "data-einsatznummer=\"" + nr + "\"";

  constexpr int kClients = 64;
  constexpr int kPagesEach = 8;
  std::atomic<int> answered{0};
  std::mutex mutex;
  std::vector<std::string> faults;
  // Threads append at the same time, so the mutex guards faults.
  auto fault = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    faults.push_back(what);
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      try {
        HttpClient client(service_.port()); // one kept-alive connection per client
        for (int i = 0; i < kPagesEach; ++i) {
          const HttpReply page = client.get("/service.html?showsite=einsaetze_liste", {{"session", session_}});
          if (page.status != 200 || page.body.find(row) == std::string::npos)
            fault("Seite " + std::to_string(page.status) + ": " + page.body.substr(0, 200));
          ++answered;
        }
        // The entry is encoded in Windows-1252, as the form would send it.
        const std::string entry = platform::utf8ToCp1252("Lastprobe Nr. " + std::to_string(c));
        const HttpReply saved = client.postForm(
            "/service.html",
            formencode({{"action", "saveeinsatzverlauf"}, {"einsatznummer", nr}, {"typ", "Dokumentation"},
                        {"eintrag", entry}}),
            {{"session", session_}});
        if (saved.body != "ok") fault("Eintrag: " + saved.body.substr(0, 200));
        ++answered;
      } catch (const std::exception& e) {
        fault(e.what());
      }
    });
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), kClients * (kPagesEach + 1));
  // Googletest streams the message only when the check fails, so faults.front() is read only when
  // faults is not empty.
  EXPECT_TRUE(faults.empty()) << faults.size() << " Fehler, zuerst: " << faults.front();

  // Stopping first completes the log and ends the program's use of the database before both are
  // read.
  ASSERT_EQ(service_.stop(), 0) << service_.output();
  EXPECT_EQ(service_.log().find("Fehler"), std::string::npos) << service_.log();
  // Each client's entry carries its own number. A lost write brings the distinct count below 64,
  // while a duplicate would not raise it.
  EXPECT_EQ(databasevalue(service_.folder().path() + "VAZI.fdb",
                          "SELECT COUNT(DISTINCT EINTRAG) FROM EINSATZVERLAUF WHERE EINSATZNUMMER = " + nr +
                              " AND EINTRAG STARTING WITH 'Lastprobe Nr. '"),
            std::to_string(kClients));
}

} // namespace
