/*
 * Keeps both tables of LoginThrottle under one mutex. recordfailure raises a name's count and sets
 * its waitUntil, and counts the address inside its window. waitfor and recordfailure both read the
 * resulting wait through waitat, which also drops expired entries. New entries come from entryfor,
 * which resets forgotten ones and keeps each table within maxEntries.
 */
#include "session/loginthrottle.h"

#include "platform/textcodec.h"

#include <algorithm>

using std::chrono::seconds;

LoginThrottle::Wait LoginThrottle::waitfor(const std::string& benutzer, const std::string& address) {
  std::lock_guard guard(lock_);
  return waitat(namekey(benutzer, address), address, now());
}

LoginThrottle::Wait LoginThrottle::recordfailure(const std::string& benutzer, const std::string& address) {
  std::lock_guard guard(lock_);
  const Clock::time_point at = now();
  const std::string key = namekey(benutzer, address);
  NameEntry& name = entryfor(names_, key, at);
  ++name.failures;
  name.lastFailure = at;
  name.waitUntil = at + waitafter(name.failures);
  AddressEntry& whole = entryfor(addresses_, address, at);
  // The window opens with the first failure after a reset and does not slide: with the defaults,
  // 100 failures within 60 seconds of the first lock the address until 60 seconds after that first
  // one.
  if (whole.failures++ == 0) whole.windowStart = at;
  // The wait is read at the same instant as the update, so it matches the entries just written.
  return waitat(key, address, at);
}

void LoginThrottle::recordsuccess(const std::string& benutzer, const std::string& address) {
  std::lock_guard guard(lock_);
  // Only the name's entry goes; the address table is left as it is.
  names_.erase(namekey(benutzer, address));
}

// An address holds no blank, so the key is unambiguous whatever the name.
std::string LoginThrottle::namekey(const std::string& benutzer, const std::string& address) {
  return address + ' ' + platform::asciiLower(benutzer);
}

bool LoginThrottle::forgotten(const NameEntry& entry, Clock::time_point at) const {
  // Strictly longer: a failure exactly forgetAfter old still counts.
  return at - entry.lastFailure > limits_.forgetAfter;
}

bool LoginThrottle::forgotten(const AddressEntry& entry, Clock::time_point at) const {
  // At the window's end the address is free again, the same moment at which remaining reaches
  // zero.
  return at - entry.windowStart >= limits_.addressWindow;
}

seconds LoginThrottle::waitafter(int failures) const {
  // With the defaults, failures 1 to 4 bring no wait, the 5th 30 s, the 6th 60 s, the 9th 480 s,
  // and the 10th and later the cap of 900 s.
  if (failures < limits_.freeFailures) return seconds::zero();
  seconds wait = limits_.firstWait;
  // Doubling stops once the cap is reached, so a large failure count cannot overflow the duration.
  for (int beyond = failures - limits_.freeFailures; beyond > 0 && wait < limits_.maxWait; --beyond) wait *= 2;
  return std::min(wait, limits_.maxWait);
}

// The longer of the name's and the address's wait; call under the lock.
LoginThrottle::Wait LoginThrottle::waitat(const std::string& key, const std::string& address, Clock::time_point at) {
  const auto remaining = [at](Clock::time_point until) {
    // Rounding up reports a remaining 0.2 s as 1 s, not as no wait at all.
    return until > at ? std::chrono::ceil<seconds>(until - at) : seconds::zero();
  };
  Wait wait;
  if (const auto it = names_.find(key); it != names_.end()) {
    if (forgotten(it->second, at)) names_.erase(it);
    else wait.time = remaining(it->second.waitUntil);
  }
  if (const auto it = addresses_.find(address); it != addresses_.end()) {
    if (forgotten(it->second, at)) {
      addresses_.erase(it);
    } else if (it->second.failures >= limits_.addressFailures) {
      const seconds whole = remaining(it->second.windowStart + limits_.addressWindow);
      if (whole > seconds::zero() && whole >= wait.time) wait = {whole, true};
    }
  }
  return wait;
}

template <class Table>
typename Table::mapped_type& LoginThrottle::entryfor(Table& table, const std::string& key, Clock::time_point at) {
  const auto it = table.find(key);
  if (it != table.end()) {
    // A forgotten entry is reused with its counts reset to zero.
    if (forgotten(it->second, at)) it->second = {};
    return it->second;
  }
  // The bound is enforced only when a new key is added: forgotten entries are swept first, and if
  // the table is still full the entry with the earliest lasttime goes, one per insertion.
  if (table.size() >= limits_.maxEntries) {
    std::erase_if(table, [&](const auto& item) { return forgotten(item.second, at); });
    // Many failing at once: the entry quiet the longest gives way.
    if (!table.empty() && table.size() >= limits_.maxEntries) {
      table.erase(std::min_element(table.begin(), table.end(), [&](const auto& a, const auto& b) {
        return lasttime(a.second) < lasttime(b.second);
      }));
    }
  }
  // The new entry is value-initialised: no failures and zero time points.
  return table[key];
}
