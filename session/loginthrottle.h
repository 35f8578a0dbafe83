#pragma once
// Failed logins, counted per user name at a client address and per address
// alone. After a few failures a name is refused at that address for a while,
// and every further failure doubles the wait up to a cap; the others who log
// in from the same address (a command post behind one router) go on. An
// address that fails very often within a minute, whatever the names, is
// refused as a whole until the minute is over: that bounds guessing many
// names. A refused attempt is answered at once without its credentials being
// checked: guessing slows down, yet no request thread ever waits.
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
    int freeFailures = 5; // failures of one name at one address before its first wait
    // Long enough that a user who mistyped five times notices it, short
    // enough not to make them call for help; it doubles from here.
    std::chrono::seconds firstWait{30};
    std::chrono::seconds maxWait{15 * 60};
    // A name at an address without failures for this long starts afresh.
    std::chrono::seconds forgetAfter{60 * 60};
    // Failures of all names at one address within one window; the next
    // attempt from there waits until the window is over.
    int addressFailures = 100;
    std::chrono::seconds addressWindow{60};
    // Beyond this many entries in either table the oldest make room.
    std::size_t maxEntries = 10000;
  };

  // How long an attempt must still wait, and for whom.
  struct Wait {
    std::chrono::seconds time{0};
    // Every name at the address waits, not only the one tried.
    bool wholeAddress = false;
    explicit operator bool() const { return time > std::chrono::seconds::zero(); }
  };

  LoginThrottle() : LoginThrottle(Limits{}) {}
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  // The wait before the name may be tried from the address; none when it may
  // be tried now. User names are compared as the login compares them: the
  // letters A to Z in any case.
  Wait waitfor(const std::string& benutzer, const std::string& address);
  // Counts a failed attempt of the name and of the address; returns the wait
  // it imposes (none while both are within their bounds).
  Wait recordfailure(const std::string& benutzer, const std::string& address);
  // A successful login clears the name at the address. The address's count
  // stays: one's own account must not open the way to guessing others.
  void recordsuccess(const std::string& benutzer, const std::string& address);

  // Times come from here; tests replace it to let time pass.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
  struct NameEntry {
    int failures = 0;
    Clock::time_point lastFailure;
    Clock::time_point waitUntil;
  };
  struct AddressEntry {
    int failures = 0;
    Clock::time_point windowStart;
  };
  using NameTable = std::unordered_map<std::string, NameEntry>;
  using AddressTable = std::unordered_map<std::string, AddressEntry>;

  static std::string namekey(const std::string& benutzer, const std::string& address);
  bool forgotten(const NameEntry& entry, Clock::time_point at) const;
  bool forgotten(const AddressEntry& entry, Clock::time_point at) const;
  Clock::time_point lasttime(const NameEntry& entry) const { return entry.lastFailure; }
  Clock::time_point lasttime(const AddressEntry& entry) const { return entry.windowStart; }
  std::chrono::seconds waitafter(int failures) const;
  Wait waitat(const std::string& key, const std::string& address, Clock::time_point at);
  // The entry of the key, made fresh when new or forgotten; call under the lock.
  template <class Table>
  typename Table::mapped_type& entryfor(Table& table, const std::string& key, Clock::time_point at);

  const Limits limits_;
  std::mutex lock_;
  NameTable names_;
  AddressTable addresses_;
};
