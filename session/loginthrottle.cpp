#include "session/loginthrottle.h"

#include <algorithm>

using std::chrono::seconds;

seconds LoginThrottle::waitfor(const std::string& address) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(address);
  if (it == entries_.end()) return seconds::zero();
  const Clock::time_point at = now();
  if (forgotten(it->second, at)) {
    entries_.erase(it);
    return seconds::zero();
  }
  if (it->second.waitUntil <= at) return seconds::zero();
  return std::chrono::ceil<seconds>(it->second.waitUntil - at);
}

seconds LoginThrottle::recordfailure(const std::string& address) {
  std::lock_guard guard(lock_);
  const Clock::time_point at = now();
  Entry& entry = entryfor(address, at);
  ++entry.failures;
  entry.lastFailure = at;
  const seconds wait = waitafter(entry.failures);
  entry.waitUntil = at + wait;
  return wait;
}

void LoginThrottle::recordsuccess(const std::string& address) {
  std::lock_guard guard(lock_);
  entries_.erase(address);
}

bool LoginThrottle::forgotten(const Entry& entry, Clock::time_point at) const {
  return at - entry.lastFailure > limits_.forgetAfter;
}

seconds LoginThrottle::waitafter(int failures) const {
  if (failures < limits_.freeFailures) return seconds::zero();
  seconds wait = limits_.firstWait;
  for (int beyond = failures - limits_.freeFailures; beyond > 0 && wait < limits_.maxWait; --beyond) wait *= 2;
  return std::min(wait, limits_.maxWait);
}

LoginThrottle::Entry& LoginThrottle::entryfor(const std::string& address, Clock::time_point at) {
  const auto it = entries_.find(address);
  if (it != entries_.end()) {
    if (forgotten(it->second, at)) it->second = Entry{};
    return it->second;
  }
  if (entries_.size() >= limits_.maxAddresses) {
    std::erase_if(entries_, [&](const auto& item) { return forgotten(item.second, at); });
    // Many addresses failing at once: the one quiet the longest gives way.
    if (!entries_.empty() && entries_.size() >= limits_.maxAddresses) {
      entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailure < b.second.lastFailure;
      }));
    }
  }
  return entries_[address];
}
