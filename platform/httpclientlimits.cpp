/*
 * Counts open connections and requests in flight for each address, plus all connections together,
 * under one mutex. Each admission returns a Slot whose release lowers the counts again and drops
 * an address's entry once both of its counts reach zero. Once connections reach pressure_,
 * admitting one more picks the Presence with the smallest silence ticket and calls its close after
 * the lock is released. Presences link themselves into a list under the mutex but mark silence and
 * speech with atomics alone, so the choice uses compare-exchange to catch a connection that spoke
 * meanwhile. A single stored resume callback runs once, when a connection ends.
 */
#include "platform/httpclientlimits.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Room kept below the total limit: an eighth of it, at most this many.
constexpr std::size_t kMaxReserve = 16;

} // namespace

// Keeps the smaller of an eighth and 16 free: 100 connections give 100 - 12 = 88, and 1000 give
// 1000 - 16 = 984.
ClientLimits::ClientLimits(Settings settings)
    : settings_(settings),
      pressure_(settings.connections - std::min(kMaxReserve, settings.connections / 8)) {}

std::optional<ClientLimits::Slot> ClientLimits::admitConnection(const std::string& address) {
  std::optional<Slot> slot = admit(address, &Counts::connections, settings_.connectionsPerAddress);
  if (!slot) return slot;
  std::function<void()> close;
  {
    std::lock_guard lock(mutex_);
    if (connections_ < pressure_) return slot;
    close = chooseLongestSilent();
  }
  // Runs after the lock is released, since close is the connection's own code.
  if (close) close();
  return slot;
}

// A connection that speaks up while it is being chosen is passed over; as
// that can happen again, the choice gives up after a few rounds.
std::function<void()> ClientLimits::chooseLongestSilent() {
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    Presence* longest = nullptr;
    std::uint64_t since = 0;
    for (Presence* presence = presences_; presence; presence = presence->next_) {
      const std::uint64_t its = presence->silentSince_.load(std::memory_order_acquire);
      // The smallest nonzero ticket is the oldest silence.
      if (its != 0 && (!longest || its < since)) {
        longest = presence;
        since = its;
      }
    }
    if (!longest) return nullptr;
    // Fails if the connection spoke (0) or fell silent anew (a later ticket) since it was read;
    // storing 0 means each silence is chosen at most once.
    if (longest->silentSince_.compare_exchange_strong(since, 0, std::memory_order_acq_rel))
      return longest->close_;
  }
  return nullptr;
}

ClientLimits::Presence::Presence(ClientLimits& limits, std::function<void()> close)
    : limits_(limits), close_(std::move(close)) {
  std::lock_guard lock(limits_.mutex_);
  next_ = limits_.presences_;
  if (next_) next_->previous_ = this;
  limits_.presences_ = this;
}

ClientLimits::Presence::~Presence() {
  std::lock_guard lock(limits_.mutex_);
  if (previous_) previous_->next_ = next_;
  else limits_.presences_ = next_;
  if (next_) next_->previous_ = previous_;
}

void ClientLimits::Presence::silent() {
  // Tickets start at 1, so 0 stays free to mean speaking.
  silentSince_.store(limits_.nextSilence_.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
}

void ClientLimits::Presence::speaking() { silentSince_.store(0, std::memory_order_release); }

std::optional<ClientLimits::Slot> ClientLimits::admitRequest(const std::string& address) {
  return admit(address, &Counts::requests, settings_.requestsPerAddress);
}

bool ClientLimits::waitForRoom(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  // Only one waiter is kept, and a new call replaces the last.
  if (!resume || connections_ < settings_.connections) {
    resume_ = nullptr;
    return false;
  }
  resume_ = std::move(resume);
  return true;
}

std::optional<ClientLimits::Slot> ClientLimits::admit(const std::string& address,
                                                      std::size_t Counts::*counter,
                                                      std::size_t limit) {
  std::lock_guard lock(mutex_);
  // Every limit is at least 1, so an address at its limit keeps its entry.
  std::size_t& count = byAddress_[address].*counter;
  if (count >= limit) return std::nullopt;
  ++count;
  if (counter == &Counts::connections) ++connections_;
  return Slot([this, address, counter] { release(address, counter); });
}

void ClientLimits::release(const std::string& address, std::size_t Counts::*counter) {
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    // The entry exists, since the slot being released was counted in it.
    const auto entry = byAddress_.find(address);
    --(entry->second.*counter);
    if (entry->second.connections + entry->second.requests == 0) byAddress_.erase(entry);
    if (counter == &Counts::connections) {
      --connections_;
      // Taken out so that resume runs only once, outside the lock.
      resume.swap(resume_);
    }
  }
  if (resume) resume();
}

} // namespace platform
