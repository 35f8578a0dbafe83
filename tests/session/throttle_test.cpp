// Failed logins: the throttle table on its own with a clock the test moves,
// then the login page and the export against the real program.
#include "sessionfixture.h"

#include "platform/textcodec.h"
#include "session/loginguard.h"
#include "session/loginthrottle.h"

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Wait = LoginThrottle::Wait;

class LoginThrottleTest : public ::testing::Test {
protected:
  explicit LoginThrottleTest(LoginThrottle::Limits limits = {}) : throttle(limits) {
    throttle.now = [this] { return now; };
  }

  void fail(const std::string& benutzer, const std::string& address, int times) {
    for (int i = 0; i < times; ++i) throttle.recordfailure(benutzer, address);
  }
  std::chrono::seconds waitfor(const std::string& benutzer, const std::string& address) {
    return throttle.waitfor(benutzer, address).time;
  }

  LoginThrottle::Clock::time_point now{};
  LoginThrottle throttle;
};

constexpr const char* kPost = "10.0.0.66"; // a command post behind one router

TEST_F(LoginThrottleTest, WaitsGrowAfterTheFreeFailuresUpToTheCap) {
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(throttle.recordfailure("klar", kPost).time, 0s) << i;
    EXPECT_EQ(waitfor("klar", kPost), 0s) << i;
  }
  // Each failure counts once the wait before it is over.
  const std::chrono::seconds waits[] = {30s, 60s, 120s, 240s, 480s, 900s, 900s};
  for (const auto wait : waits) {
    const Wait imposed = throttle.recordfailure("klar", kPost);
    EXPECT_EQ(imposed.time, wait);
    EXPECT_FALSE(imposed.wholeAddress);
    EXPECT_EQ(waitfor("klar", kPost), wait);
    now += wait - 500ms;
    EXPECT_EQ(waitfor("klar", kPost), 1s) << "rounded up";
    now += 500ms;
    EXPECT_EQ(waitfor("klar", kPost), 0s);
  }
}

// One user who mistypes does not lock out the others at the same address.
TEST_F(LoginThrottleTest, ANameWaitsAloneAtItsAddress) {
  fail("Klar", kPost, 5);
  EXPECT_EQ(waitfor("Klar", kPost), 30s);
  EXPECT_EQ(waitfor("KLAR", kPost), 30s) << "names compare as the login compares them";
  EXPECT_EQ(waitfor("Klär", kPost), 0s) << "only the letters A to Z in any case";
  EXPECT_EQ(waitfor("Hash", kPost), 0s) << "another user at the same post";
  EXPECT_EQ(waitfor("Klar", "10.0.0.7"), 0s) << "the same user elsewhere";

  fail("Hash", kPost, 4);
  throttle.recordsuccess("hash", kPost);
  EXPECT_EQ(throttle.recordfailure("Hash", kPost).time, 0s) << "a success clears the name's count";
  EXPECT_EQ(waitfor("Klar", kPost), 30s) << "and only that name's";

  // A name quiet for more than an hour is forgotten.
  now += 1h + 1s;
  EXPECT_EQ(waitfor("Klar", kPost), 0s);
  EXPECT_EQ(throttle.recordfailure("Klar", kPost).time, 0s);
}

// Guessing many names from one address: the address as a whole waits for the
// rest of the minute once it has failed 100 times in it, and a login of one's
// own account in between does not lift that.
TEST_F(LoginThrottleTest, AnAddressFailingWithManyNamesWaitsAsAWhole) {
  for (int i = 0; i < 99; ++i) {
    EXPECT_FALSE(throttle.recordfailure("name" + std::to_string(i), kPost)) << i;
    now += 100ms;
  }
  throttle.recordsuccess("own", kPost);
  EXPECT_FALSE(throttle.waitfor("own", kPost));
  const Wait imposed = throttle.recordfailure("name99", kPost);
  EXPECT_TRUE(imposed.wholeAddress);
  EXPECT_EQ(imposed.time, 51s) << "the minute began with the first failure";
  const Wait refused = throttle.waitfor("own", kPost);
  EXPECT_TRUE(refused.wholeAddress);
  EXPECT_EQ(refused.time, 51s);
  EXPECT_FALSE(throttle.waitfor("own", "10.0.0.7")) << "other addresses go on";

  now += 51s;
  EXPECT_FALSE(throttle.waitfor("own", kPost)) << "a new minute";
  EXPECT_FALSE(throttle.recordfailure("name100", kPost));

  // A name over its own bound at an address over its bound: the longer wait
  // tells.
  fail("Klar", "10.0.0.8", 5);
  for (int i = 0; i < 95; ++i) throttle.recordfailure("x" + std::to_string(i), "10.0.0.8");
  const Wait both = throttle.waitfor("Klar", "10.0.0.8");
  EXPECT_EQ(both.time, 60s);
  EXPECT_TRUE(both.wholeAddress);
}

// The refusal says whom the wait is for: the name, or everyone at the address.
TEST_F(LoginThrottleTest, TheRefusalSaysWhoWaits) {
  EXPECT_EQ(loginrefusal(throttle, "Klar", kPost), "");
  fail("Klar", kPost, 5);
  EXPECT_EQ(loginrefusal(throttle, "klar", kPost),
            "Zu viele fehlgeschlagene Anmeldungen mit diesem Benutzernamen. Bitte versuchen Sie es in 30 Sekunden "
            "erneut.");
  for (int i = 0; i < 95; ++i) throttle.recordfailure("x" + std::to_string(i), kPost);
  EXPECT_EQ(loginrefusal(throttle, "Hash", kPost),
            "Zu viele fehlgeschlagene Anmeldungen von Ihrer Adresse. Bitte versuchen Sie es in 60 Sekunden erneut.");
}

class SmallThrottleTest : public LoginThrottleTest {
protected:
  SmallThrottleTest() : LoginThrottleTest(limits()) {}
  static LoginThrottle::Limits limits() {
    LoginThrottle::Limits limits;
    limits.freeFailures = 1;
    limits.firstWait = limits.maxWait = 10min; // longer than the address's minute
    limits.addressFailures = 2;
    limits.maxEntries = 3;
    return limits;
  }
};

// Each table holds at most three entries: a new one first drops forgotten
// entries, then the one whose last failure is oldest.
TEST_F(SmallThrottleTest, StaysBoundedByDroppingTheOldest) {
  for (const char* name : {"a", "b", "c"}) {
    throttle.recordfailure(name, kPost);
    now += 1s;
  }
  throttle.recordfailure("a", kPost); // now "b" is the oldest
  now += 1s;
  throttle.recordfailure("d", kPost);
  now += 1min; // the address's minute is over, the names still wait
  EXPECT_EQ(waitfor("b", kPost), 0s);
  for (const char* kept : {"a", "c", "d"}) EXPECT_GT(waitfor(kept, kPost), 0s) << kept;

  // The addresses alike: "1" and "2" fail twice and wait as a whole, "3"
  // once; "4" pushes out "1", the oldest.
  for (const char* address : {"1", "2", "3", "4"}) {
    throttle.recordfailure("x", address);
    if (std::string(address) != "3") throttle.recordfailure("y", address);
    now += 1s;
  }
  EXPECT_FALSE(throttle.waitfor("z", "1"));
  EXPECT_TRUE(throttle.waitfor("z", "2").wholeAddress);
  EXPECT_TRUE(throttle.waitfor("z", "4").wholeAddress);

  now += 2h;
  throttle.recordfailure("e", kPost);
  throttle.recordfailure("f", kPost);
  EXPECT_GT(waitfor("e", kPost), 0s);
  EXPECT_GT(waitfor("f", kPost), 0s);
}

// Failures from many threads at once are each counted: exactly the failure
// after the free ones imposes the first wait.
TEST(LoginThrottleThreads, CountEveryFailure) {
  constexpr int kThreads = 8, kEach = 50;
  LoginThrottle::Limits limits;
  limits.freeFailures = kThreads * kEach + 1;
  limits.addressFailures = 10 * kThreads * kEach;
  LoginThrottle throttle(limits);
  std::vector<std::thread> threads;
  std::atomic<int> waited{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (throttle.recordfailure("klar", kPost)) ++waited;
        throttle.recordfailure("klar", "10.0.1." + std::to_string(t)); // other entries come and go meanwhile
        throttle.waitfor("klar", kPost);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(throttle.recordfailure("klar", kPost).time, limits.firstWait);
}

constexpr const char* kRefusal =
    "ANMELDUNG|<span class=\"label\">Zu viele fehlgeschlagene Anmeldungen mit diesem Benutzernamen. "
    "Bitte versuchen Sie es in ";

class ThrottledLoginTest : public SessionService {
protected:
  HttpReply exportfrom(const std::string& from, const std::string& benutzer, const std::string& passwort) {
    return get("/service.html?" + formencode({{"export", "zustand"}, {"benutzer", benutzer}, {"passwort", passwort}}),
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
const FormFields kHash = {{"benutzer", "Hash"}, {"passwort", "geheim-2"}, {"funktion", "Fernmelder"}};

// Five mistyped passwords of one user at a command post: that user waits,
// the others at the post log in.
TEST_F(ThrottledLoginTest, FailuresAreLoggedAndRefuseTheNameAtItsAddressOnly) {
  const std::string post = loopback(66);
  for (int i = 1; i <= 5; ++i) {
    const HttpReply reply =
        login({{"benutzer", "Klar"}, {"passwort", "falsch-" + std::to_string(i)}, {"funktion", "Fernmelder"}}, post);
    EXPECT_TRUE(reply.body.find("Benutzername oder Kennwort falsch.") != std::string::npos) << i << reply.body;
  }
  const std::string failure = "Anmeldung fehlgeschlagen (Anmeldung): Benutzer \"Klar\", Adresse " + post;
  EXPECT_EQ(loglines(failure + "\r\n"), 4);
  EXPECT_EQ(loglines(failure + "; weitere Versuche dieses Benutzers von dort für 30 Sekunden gesperrt\r\n"), 1);
  EXPECT_EQ(service_.log().find("falsch-"), std::string::npos) << "never the password";

  // Refused without looking at the credentials: the right password fails too,
  // in any spelling of the name.
  for (const char* name : {"Klar", "KLAR"}) {
    const HttpReply refused = login({{"benutzer", name}, {"passwort", "klartext-1"}, {"funktion", "Fernmelder"}}, post);
    EXPECT_TRUE(refused.body.starts_with(kRefusal)) << refused.body;
    EXPECT_NE(refused.body.find(" erneut.</span>|"), std::string::npos) << refused.body;
    EXPECT_EQ(sessioncookie(refused), "");
  }
  EXPECT_EQ(loglines(failure), 5) << "a refusal checks nothing and logs nothing";
  EXPECT_TRUE(exportfrom(post, "Klar", "klartext-1").body.starts_with("Zu viele fehlgeschlagene"));

  // Another user at the same post, and the same user elsewhere, go on.
  EXPECT_TRUE(login(kHash, post).body.starts_with("START|Hash|"));
  EXPECT_TRUE(exportfrom(post, "admin", ServiceProcess::kAdminPassword).body.starts_with("EXPORT|"));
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
  for (int i = 0; i < 5; ++i) EXPECT_EQ(exportfrom(caller, "admin", "falsch").body, "Kein korrekter Login!");
  EXPECT_EQ(loglines("Anmeldung fehlgeschlagen (Export): Benutzer \"admin\", Adresse " + caller), 5);
  EXPECT_TRUE(exportfrom(caller, "admin", ServiceProcess::kAdminPassword).body.starts_with("Zu viele fehlgeschlagene"));
  EXPECT_TRUE(login({{"benutzer", "admin"}, {"passwort", ServiceProcess::kAdminPassword}, {"funktion", "Stab"}}, caller)
                  .body.starts_with(kRefusal));
  EXPECT_TRUE(login(kKlar, caller).body.starts_with("START|Klar|"));
  EXPECT_TRUE(exportfrom(loopback(70), "admin", ServiceProcess::kAdminPassword).body.starts_with("EXPORT|"));
}

} // namespace
