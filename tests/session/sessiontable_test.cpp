// The session table on its own, with a clock the test moves.
#include "sessionfixture.h"

#include "session/mdlsessions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Builds a request with only a remote address. A non-empty cookie is sent as the "session" cookie;
// an empty one leaves the cookies unset, so the lookup gets no identifier at all.
platform::RequestInfo from(const std::string& ip, const std::string& cookie = {}) {
  platform::RequestInfo request;
  request.remoteIP = ip;
  if (!cookie.empty()) request.cookies = {{"session", cookie}};
  return request;
}

// Takes the identifier from createsessionid, which advances the shared counter. It then adds a
// session for user "Klar" with the given function and address to the table and returns the same
// pointer that the table holds.
TSessionPtr addto(TSessionList& table, std::uint32_t& counter, const std::string& funktion,
                  const std::string& ip = "127.0.0.1") {
  auto session = std::make_shared<TSession>();
  session->ID = createsessionid(counter);
  session->Benutzer = "Klar";
  session->Funktion = funktion;
  session->IP = ip;
  addsession(table, session);
  return session;
}

// Looks the identifier up the way getsession does for a request from that address. The response it
// fills is thrown away.
TSessionPtr lookupin(TSessionList& table, const std::string& id, const std::string& ip = "127.0.0.1") {
  platform::ResponseInfo response;
  return getsession(table, from(ip, id), response);
}

class SessionTableTest : public SessionDbTest {
protected:
  void SetUp() override {
    SessionDbTest::SetUp();
    // The table asks this lambda for the time on each call, so a test moves time by adding to the
    // fixture's now instead of sleeping.
    table.now = [this] { return now; };
  }

  TSessionPtr add(const std::string& funktion) { return addto(table, counter, funktion); }
  TSessionPtr lookup(const std::string& id, const std::string& ip = "127.0.0.1") {
    return lookupin(table, id, ip);
  }

  // Makes every function look idle for two minutes and unstaffed, so that
  // a call of funktionaktiv shows as USERACTIVE=1 on the function's row.
  void unstaff() {
    db->exec("UPDATE LF_FUNKTIONEN SET USERACTIVE=0, LAST_USER=NULL, "
             "LAST_ACTIVE=DATEADD(-2 MINUTE TO CURRENT_TIMESTAMP)");
  }
  // Returns "USERACTIVE:LAST_USER" for the function's row, with NULL shown as empty: "1:Klar" when
  // staffed, "0:" after unstaff.
  std::string staffed(const std::string& funktion) {
    return db->value("SELECT USERACTIVE || ':' || COALESCE(LAST_USER, '') FROM LF_FUNKTIONEN WHERE FUNKTION = '" +
                     funktion + "'");
  }

  bool contains(const std::string& id) {
    // Takes the table's own lock while scanning, as lookups and sweeps change records under it.
    std::lock_guard guard(table.lock);
    return std::any_of(table.records.begin(), table.records.end(),
                       [&](const TSessionPtr& s) { return s->ID == id; });
  }

  // Starts at the real current time, and the tests only move it forward.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  TSessionList table;
  // Starts at 1. The identifier test checks that 200 calls leave it at 201, one step per
  // identifier.
  std::uint32_t counter = 1;
};

// All 200 identifiers are 96 lowercase hex characters and no two are equal.
TEST_F(SessionTableTest, IdentifiersAre96HexCharactersAndAdvanceTheCounter) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = createsessionid(counter);
    ASSERT_EQ(id.size(), 96u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(counter, 201u);
}

// An empty identifier, a wrong one of the right length and the right one in upper case all find
// nothing, so the match is exact and case-sensitive. The log shows the first eight characters
// followed by "..." and never the full identifier.
TEST_F(SessionTableTest, FindsOnlyTheExactIdentifierAndLogsJustItsBeginning) {
  const TSessionPtr session = add("");
  EXPECT_EQ(lookup(session->ID), session);
  EXPECT_EQ(lookup(""), nullptr);
  EXPECT_EQ(lookup(std::string(96, 'a')), nullptr);
  std::string upper = session->ID;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(lookup(upper), nullptr);

  const auto texts = db->logTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Session: " + session->ID.substr(0, 8) + "..."), texts.end());
  for (const std::string& text : texts) EXPECT_EQ(text.find(session->ID), std::string::npos) << text;
}

// The session logs in at t0 and its function is unstaffed. At +30s the lookup finds it, but
// Lastmessage stays t0 and the row stays "0:". At +61s Lastmessage becomes now and the row reads
// "1:Klar". After unstaffing again, +59s is under the minute, so nothing is written.
TEST_F(SessionTableTest, RefreshesActivityAndFunctionAtMostOnceAMinute) {
  const TSessionPtr stab = add("Stab");
  const auto loggedin = now;
  unstaff();

  now += 30s;
  ASSERT_EQ(lookup(stab->ID), stab);
  EXPECT_EQ(stab->Lastmessage, loggedin);
  EXPECT_EQ(staffed("Stab"), "0:");

  now += 31s;
  ASSERT_EQ(lookup(stab->ID), stab);
  EXPECT_EQ(stab->Lastmessage, now);
  EXPECT_EQ(staffed("Stab"), "1:Klar");

  unstaff();
  now += 59s;
  lookup(stab->ID);
  EXPECT_EQ(staffed("Stab"), "0:");
}

TEST_F(SessionTableTest, ASessionWithoutFunctionNeverTouchesTheFunctions) {
  const TSessionPtr session = add("");
  // Idle for ten minutes: the cleanup inside funktionaktiv would unstaff it.
  db->exec("UPDATE LF_FUNKTIONEN SET USERACTIVE=1, LAST_ACTIVE=DATEADD(-10 MINUTE TO CURRENT_TIMESTAMP) "
           "WHERE FUNKTION='Leitstelle'");
  // Five minutes on, Lastmessage is refreshed, but Leitstelle's row keeps USERACTIVE=1, so an
  // empty function leads to no funktionaktiv call.
  now += 5min;
  ASSERT_EQ(lookup(session->ID), session);
  EXPECT_EQ(session->Lastmessage, now);
  EXPECT_EQ(db->value("SELECT USERACTIVE FROM LF_FUNKTIONEN WHERE FUNKTION='Leitstelle'"), "1");
}

TEST_F(SessionTableTest, AnotherAddressIsRefusedButKeepsTheSessionAlive) {
  const TSessionPtr stab = add("Stab");
  unstaff();
  now += 61s;
  // A lookup from another address returns null, yet it still refreshes Lastmessage and the
  // staffing. It logs both addresses once, and the owner's address still finds the session.
  EXPECT_EQ(lookup(stab->ID, "127.0.0.2"), nullptr);
  EXPECT_EQ(stab->Lastmessage, now);
  EXPECT_EQ(staffed("Stab"), "1:Klar");
  EXPECT_EQ(db->countLog("Zugriff auf Session wegen anderer IP-Adresse nicht zugelassen (Eigene: 127.0.0.2 "
                         "Session: 127.0.0.1"),
            1);
  EXPECT_EQ(lookup(stab->ID), stab);
}

TEST_F(SessionTableTest, LookupByTextRefreshesOnEveryCallWithoutTheFunction) {
  const TSessionPtr stab = add("Stab");
  unstaff();
  // Two lookups 5s apart both refresh Lastmessage, well under the minute that getsession waits,
  // and neither staffs the function.
  for (const auto step : {5s, 5s}) {
    now += step;
    EXPECT_EQ(getsessionfromstr(table, stab->ID, from("127.0.0.1")), stab);
    EXPECT_EQ(stab->Lastmessage, now);
  }
  EXPECT_EQ(staffed("Stab"), "0:");
  EXPECT_EQ(getsessionfromstr(table, "", from("127.0.0.1")), nullptr);
  EXPECT_EQ(getsessionfromstr(table, stab->ID, from("127.0.0.2")), nullptr);
  // The refusal here logs a different text, ending in "!" without the addresses.
  EXPECT_EQ(db->countLog("Zugriff auf Session wegen anderer IP-Adresse nicht zugelassen!"), 1);
}

TEST_F(SessionTableTest, SweepRemovesSessionsIdleForMoreThanFifteenMinutes) {
  const TSessionPtr first = add("");
  now += 1min;
  const TSessionPtr second = add("");
  now += 4min;
  const TSessionPtr third = add("");

  // The sessions were made at t0, t0+1min and t0+5min. At exactly t0+15min the first is kept,
  // because expiry needs strictly more than the lifetime. One second later the first goes and the
  // second stays, idle for 14min1s.
  now = first->Lastmessage + 15min;
  clearsessions(table);
  EXPECT_TRUE(contains(first->ID)) << "exactly fifteen minutes is not yet expired";

  now += 1s;
  clearsessions(table);
  EXPECT_FALSE(contains(first->ID));
  EXPECT_TRUE(contains(second->ID));

  now += 30min;
  clearsessions(table);
  EXPECT_TRUE(table.records.empty());
  // The table drops its pointer, but a caller's shared pointer keeps the record readable.
  EXPECT_EQ(first->Benutzer, "Klar") << "a removed record stays valid for whoever holds it";
}

// A session in use at less than a quarter of its lifetime is never swept,
// an idle one is: with the usual fifteen minutes and with a configured short
// lifetime, whose activity is written back (and swept) more often.
TEST_F(SessionTableTest, ASessionInUseIsNeverSwept) {
  // refreshinterval is a quarter of the lifetime: 15min gives 60s and 8s gives 2s.
  EXPECT_EQ(refreshinterval(15min), 60s);
  EXPECT_EQ(refreshinterval(8s), 2s);
  const struct {
    std::chrono::seconds lifetime;
    std::chrono::milliseconds step;
  } cases[] = {{15min, 59s}, {8s, 1900ms}};
  for (const auto& c : cases) {
    table.lifetime = c.lifetime;
    const TSessionPtr busy = add("");
    const TSessionPtr idle = add("");
    for (int step = 0; step < 40; ++step) {
      now += c.step;
      ASSERT_EQ(lookup(busy->ID), busy) << step;
      clearsessions(table);
    }
    EXPECT_TRUE(contains(busy->ID)) << c.lifetime.count();
    EXPECT_FALSE(contains(idle->ID)) << c.lifetime.count();
  }
}

TEST_F(SessionTableTest, LogoutRemovesOnlyThatSession) {
  const TSessionPtr leaving = add("");
  const TSessionPtr staying = add("");
  // An unknown identifier removes nothing and leaves both records.
  deletesession(table, "gibt-es-nicht");
  EXPECT_EQ(table.records.size(), 2u);
  deletesession(table, leaving->ID);
  EXPECT_EQ(lookup(leaving->ID), nullptr);
  EXPECT_EQ(lookup(staying->ID), staying);
  EXPECT_EQ(leaving->Benutzer, "Klar");
}

// Run under the thread sanitizer, this shows that lookups, logins, logouts
// and sweeps share the table safely. Sessions without a function touch no
// database.
TEST(SessionTableConcurrency, LookupsLoginsLogoutsAndSweepsShareTheTable) {
  // No fixture clock is set, so the table runs on real time. Thread 0 sweeps, thread 1 adds and
  // deletes its own sessions, thread 2 also looks up by text, and all four look up the eight
  // shared identifiers.
  TSessionList table;
  std::uint32_t counter = 1;
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(addto(table, counter, "")->ID);
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        if (lookupin(table, ids[static_cast<std::size_t>(i % 8)])) ++found;
        if (t == 0) clearsessions(table);
        if (t == 1) deletesession(table, addto(table, counter, "")->ID);
        if (t == 2) getsessionfromstr(table, ids[0], from("127.0.0.1"));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All 400 lookups succeed, as none of the eight is idle long enough to be swept. The count
  // returns to 8 because thread 1 deletes each session it adds.
  EXPECT_EQ(found, 400);
  EXPECT_EQ(table.records.size(), 8u);
}

} // namespace
