#pragma once
// Failed logins per client address. After a few failures an address is
// refused for a while, and every further failure doubles the wait up to a
// cap. A refused attempt is answered at once without its credentials being
// checked: guessing slows down, yet no request thread ever waits, and the
// real user at another address is not affected.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class LoginThrottle {
public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    int freeFailures = 5; // failures before the first wait
    // Long enough that a user who mistyped five times notices it, short
    // enough not to make them call for help; it doubles from here.
    std::chrono::seconds firstWait{30};
    std::chrono::seconds maxWait{15 * 60};
    // An address without failures for this long starts afresh.
    std::chrono::seconds forgetAfter{60 * 60};
    // Beyond this many addresses the oldest entries make room.
    std::size_t maxAddresses = 10000;
  };

  LoginThrottle() : LoginThrottle(Limits{}) {}
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  // How long the address must still wait; zero when it may try now.
  std::chrono::seconds waitfor(const std::string& address);
  // Counts a failed attempt; returns the wait it imposes (zero while the
  // address is within its free failures).
  std::chrono::seconds recordfailure(const std::string& address);
  // A successful login clears the address.
  void recordsuccess(const std::string& address);

  // Times come from here; tests replace it to let time pass.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
  struct Entry {
    int failures = 0;
    Clock::time_point lastFailure;
    Clock::time_point waitUntil;
  };
  using Table = std::unordered_map<std::string, Entry>;

  bool forgotten(const Entry& entry, Clock::time_point at) const;
  std::chrono::seconds waitafter(int failures) const;
  // The entry of the address, made fresh when new or forgotten; call under
  // the lock.
  Entry& entryfor(const std::string& address, Clock::time_point at);

  const Limits limits_;
  std::mutex lock_;
  Table entries_;
};
