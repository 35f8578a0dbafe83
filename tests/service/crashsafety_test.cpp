// The program killed in the middle of a write load: it starts again on the
// same database without repair, and every write it had acknowledged is there.
#include "servicefixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A kill between allocating a page and linking it in leaves that page an
// orphan, and one between changing a data page and its pointer page leaves
// the pointer page's state bits behind (a page shown as not empty that is):
// bookkeeping the engine reports as warnings and puts right, not damage. Any
// other finding is.
bool onlyPageBookkeeping(const std::string& validation) {
  if (validation.empty()) return true;
  static const std::regex bookkeepingOnly("Summary of validation errors\n"
                                          "(\tNumber of (database|pointer) page warnings\t: \\d+\n)+");
  return std::regex_match(validation, bookkeepingOnly);
}

class CrashSafetyTest : public DispatcherService {
protected:
  void SetUp() override { startAsDispatcher(kDatabaseCharset); }
  std::string database() const { return service_.folder().path() + "VAZI.fdb"; }
};

TEST_F(CrashSafetyTest, KilledDuringWritesItRestartsWithEveryAcknowledgedWrite) {
  const HttpReply created = post({{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", "Absturzprobe"}});
  std::smatch number;
  ASSERT_TRUE(std::regex_search(created.body, number, std::regex("data-einsatznummer=\"(\\d+)\""))) << created.body;
  const std::string nr = number[1];

  // Writers go on until the program is gone (each at most kMaxWrites times).
  constexpr int kWriters = 8;
  constexpr int kMaxWrites = 5000;
  std::vector<std::vector<std::string>> acknowledged(kWriters);
  std::atomic<int> acknowledgedCount{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      try {
        HttpClient client(service_.port());
        for (int i = 0; i < kMaxWrites; ++i) {
          const std::string entry = "Absturzprobe " + std::to_string(w) + "-" + std::to_string(i);
          const HttpReply saved = client.postForm(
              "/service.html",
              formencode({{"action", "saveeinsatzverlauf"}, {"einsatznummer", nr}, {"typ", "Dokumentation"},
                          {"eintrag", entry}}),
              {{"session", session_}});
          if (saved.body != "ok") return;
          acknowledged[static_cast<std::size_t>(w)].push_back(entry);
          ++acknowledgedCount;
        }
      } catch (const std::exception&) {
        // the connection went down with the program
      }
    });
  // Killed once a good number of writes went through, with the others in flight.
  for (int i = 0; i < 600 && acknowledgedCount < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service_.kill();
  for (auto& writer : writers) writer.join();
  ASSERT_GE(acknowledgedCount.load(), 200);

  ASSERT_TRUE(service_.start()) << service_.output();
  session_ = dispatchersession(service_.port());
  EXPECT_NE(get("/service.html?showsite=einsaetze_liste").body.find("data-einsatznummer=\"" + nr + "\""),
            std::string::npos);
  ASSERT_EQ(service_.stop(), 0) << service_.output();
  EXPECT_EQ(service_.log().find("Fehler"), std::string::npos) << service_.log();

  // Every acknowledged entry, once.
  std::multiset<std::string> stored;
  {
    TFDConnection connection;
    connection.Params = TestDatabase::paramsFor(database());
    auto rows = ExecuteSQL(connection, "SELECT EINTRAG FROM EINSATZVERLAUF WHERE EINSATZNUMMER = " + nr +
                                           " AND EINTRAG STARTING WITH 'Absturzprobe '");
    for (; !rows->Eof(); rows->Next()) stored.insert(rows->AsString(0));
  }
  clearconnectionpool();
  int missing = 0;
  for (const auto& entries : acknowledged)
    for (const auto& entry : entries)
      if (stored.count(entry) != 1) ++missing;
  EXPECT_EQ(missing, 0) << "of " << acknowledgedCount.load() << " acknowledged writes";

  // The engine's own check finds the file sound.
  const fs::path engine = fs::path(kProgramBinary).parent_path() / "firebird";
  const std::string printed = service_.folder().path() + "gfix.out";
  const std::string command = "FIREBIRD='" + engine.string() + "' FIREBIRD_LOCK='" + service_.lockFolder() +
                              "' timeout 120 gfix -v -full -user SYSDBA '" + database() + "' > '" + printed + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string validation = service_.folder().read("gfix.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << validation;
  EXPECT_TRUE(onlyPageBookkeeping(validation)) << validation;
}

} // namespace
