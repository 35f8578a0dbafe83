// Failed logins: the throttle table on its own with a clock the test moves,
// then the login page and the export against the real program.
#include "sessionfixture.h"

#include "platform/textcodec.h"
#include "session/loginthrottle.h"

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

class LoginThrottleTest : public ::testing::Test {
protected:
  explicit LoginThrottleTest(LoginThrottle::Limits limits = {}) : throttle(limits) {
    throttle.now = [this] { return now; };
  }

  void fail(const std::string& address, int times) {
    for (int i = 0; i < times; ++i) throttle.recordfailure(address);
  }

  LoginThrottle::Clock::time_point now{};
  LoginThrottle throttle;
};

TEST_F(LoginThrottleTest, WaitsGrowAfterTheFreeFailuresUpToTheCap) {
  const std::string attacker = "10.0.0.66";
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(throttle.recordfailure(attacker), 0s) << i;
    EXPECT_EQ(throttle.waitfor(attacker), 0s) << i;
  }
  // Each failure counts once the wait before it is over.
  const std::chrono::seconds waits[] = {30s, 60s, 120s, 240s, 480s, 900s, 900s};
  for (const auto wait : waits) {
    EXPECT_EQ(throttle.recordfailure(attacker), wait);
    EXPECT_EQ(throttle.waitfor(attacker), wait);
    now += wait - 500ms;
    EXPECT_EQ(throttle.waitfor(attacker), 1s) << "rounded up";
    now += 500ms;
    EXPECT_EQ(throttle.waitfor(attacker), 0s);
  }
}

TEST_F(LoginThrottleTest, OtherAddressesAndSuccessesStartAfresh) {
  fail("10.0.0.66", 5);
  EXPECT_EQ(throttle.waitfor("10.0.0.66"), 30s);
  EXPECT_EQ(throttle.waitfor("10.0.0.7"), 0s) << "the real user elsewhere";
  EXPECT_EQ(throttle.recordfailure("10.0.0.7"), 0s);

  fail("10.0.0.8", 4);
  throttle.recordsuccess("10.0.0.8");
  EXPECT_EQ(throttle.recordfailure("10.0.0.8"), 0s) << "a success clears the count";
  fail("10.0.0.8", 3);
  EXPECT_EQ(throttle.recordfailure("10.0.0.8"), 30s);

  // An address quiet for more than an hour is forgotten.
  now += 1h + 1s;
  EXPECT_EQ(throttle.waitfor("10.0.0.66"), 0s);
  EXPECT_EQ(throttle.recordfailure("10.0.0.66"), 0s);
  fail("10.0.0.8", 4);
  EXPECT_EQ(throttle.recordfailure("10.0.0.8"), 30s);
}

class SmallThrottleTest : public LoginThrottleTest {
protected:
  SmallThrottleTest() : LoginThrottleTest(limits()) {}
  static LoginThrottle::Limits limits() {
    LoginThrottle::Limits limits;
    limits.freeFailures = 1;
    limits.maxAddresses = 3;
    return limits;
  }
};

// The table holds at most three addresses: a new one first drops forgotten
// entries, then the one whose last failure is oldest.
TEST_F(SmallThrottleTest, StaysBoundedByDroppingTheOldest) {
  for (const char* address : {"a", "b", "c"}) {
    throttle.recordfailure(address);
    now += 1s;
  }
  throttle.recordfailure("a"); // now "b" is the oldest
  now += 1s;
  throttle.recordfailure("d");
  EXPECT_EQ(throttle.waitfor("b"), 0s);
  for (const char* kept : {"a", "c", "d"}) EXPECT_GT(throttle.waitfor(kept), 0s) << kept;

  now += 2h;
  throttle.recordfailure("e");
  throttle.recordfailure("f");
  EXPECT_GT(throttle.waitfor("e"), 0s);
  EXPECT_GT(throttle.waitfor("f"), 0s);
}

// Failures from many threads at once are each counted: exactly the failure
// after the free ones imposes the first wait.
TEST(LoginThrottleThreads, CountEveryFailure) {
  constexpr int kThreads = 8, kEach = 50;
  LoginThrottle::Limits limits;
  limits.freeFailures = kThreads * kEach + 1;
  LoginThrottle throttle(limits);
  std::vector<std::thread> threads;
  std::atomic<int> waited{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (throttle.recordfailure("10.0.0.66") > 0s) ++waited;
        throttle.recordfailure("10.0.1." + std::to_string(t)); // other entries come and go meanwhile
        throttle.waitfor("10.0.0.66");
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(throttle.recordfailure("10.0.0.66"), limits.firstWait);
}

constexpr const char* kRefusal =
    "ANMELDUNG|<span class=\"label\">Zu viele fehlgeschlagene Anmeldungen von Ihrer Adresse. "
    "Bitte versuchen Sie es in ";

class ThrottledLoginTest : public SessionService {
protected:
  HttpReply exportfrom(const std::string& from, const std::string& passwort) {
    return get("/service.html?" + formencode({{"export", "zustand"}, {"benutzer", "admin"}, {"passwort", passwort}}),
               {}, from);
  }
  // The log is written in Windows-1252.
  int loglines(const std::string& utf8) {
    const std::string log = service_.log();
    const std::string text = platform::utf8ToCp1252(utf8);
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
};

const FormFields kKlar = {{"benutzer", "Klar"}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}};

TEST_F(ThrottledLoginTest, FailuresAreLoggedAndRefuseTheirAddressOnly) {
  const std::string attacker = loopback(66);
  for (int i = 1; i <= 5; ++i) {
    const HttpReply reply =
        login({{"benutzer", "Klar"}, {"passwort", "falsch-" + std::to_string(i)}, {"funktion", "Fernmelder"}},
              attacker);
    EXPECT_TRUE(reply.body.find("Benutzername oder Kennwort falsch.") != std::string::npos) << i << reply.body;
  }
  const std::string failure = "Anmeldung fehlgeschlagen (Anmeldung): Benutzer \"Klar\", Adresse " + attacker;
  EXPECT_EQ(loglines(failure + "\r\n"), 4);
  EXPECT_EQ(loglines(failure + "; weitere Versuche von dort für 30 Sekunden gesperrt\r\n"), 1);
  EXPECT_EQ(service_.log().find("falsch-"), std::string::npos) << "never the password";

  // Refused without looking at the credentials: the right password fails too.
  const HttpReply refused = login(kKlar, attacker);
  EXPECT_TRUE(refused.body.starts_with(kRefusal)) << refused.body;
  EXPECT_NE(refused.body.find(" erneut.</span>|"), std::string::npos) << refused.body;
  EXPECT_EQ(sessioncookie(refused), "");
  EXPECT_EQ(loglines(failure), 5) << "a refusal checks nothing and logs nothing";
  EXPECT_TRUE(exportfrom(attacker, ServiceProcess::kAdminPassword).body.starts_with("Zu viele fehlgeschlagene"));

  // The real user at another address is not affected.
  EXPECT_TRUE(login(kKlar, loopback(67)).body.starts_with("START|Klar|"));
}

TEST_F(ThrottledLoginTest, ASuccessClearsTheCount) {
  const std::string user = loopback(68);
  const FormFields wrong = {{"benutzer", "Klar"}, {"passwort", "falsch"}, {"funktion", "Fernmelder"}};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) login(wrong, user);
    EXPECT_TRUE(login(kKlar, user).body.starts_with("START|Klar|")) << round;
  }
}

TEST_F(ThrottledLoginTest, TheExportsPasswordCountsAlike) {
  const std::string caller = loopback(69);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(exportfrom(caller, "falsch").body, "Kein korrekter Login!");
  EXPECT_EQ(loglines("Anmeldung fehlgeschlagen (Export): Benutzer \"admin\", Adresse " + caller), 5);
  EXPECT_TRUE(exportfrom(caller, ServiceProcess::kAdminPassword).body.starts_with("Zu viele fehlgeschlagene"));
  EXPECT_TRUE(login(kKlar, caller).body.starts_with(kRefusal));
  EXPECT_TRUE(exportfrom(loopback(70), ServiceProcess::kAdminPassword).body.starts_with("EXPORT|"));
}

} // namespace
