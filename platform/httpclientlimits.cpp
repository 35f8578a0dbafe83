#include "platform/httpclientlimits.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Room kept below the total limit: an eighth of it, at most this many.
constexpr std::size_t kMaxReserve = 16;

} // namespace

ClientLimits::ClientLimits(Settings settings)
    : settings_(settings),
      pressure_(settings.connections - std::min(kMaxReserve, settings.connections / 8)) {}

std::optional<ClientLimits::Slot> ClientLimits::admitConnection(const std::string& address) {
  std::optional<Slot> slot = admit(address, &Counts::connections, settings_.connectionsPerAddress);
  if (!slot) return slot;
  std::function<void()> close;
  {
    std::lock_guard lock(mutex_);
    if (connections_ < pressure_ || silent_.empty()) return slot;
    close = std::move(silent_.begin()->second);
    silent_.erase(silent_.begin());
  }
  close();
  return slot;
}

ClientLimits::Silence ClientLimits::silent(std::function<void()> close) {
  std::lock_guard lock(mutex_);
  const std::uint64_t order = nextSilent_++;
  silent_.emplace(order, std::move(close));
  return Silence([this, order] { unlist(order); });
}

void ClientLimits::unlist(std::uint64_t order) {
  std::lock_guard lock(mutex_);
  silent_.erase(order);
}

std::optional<ClientLimits::Slot> ClientLimits::admitRequest(const std::string& address) {
  return admit(address, &Counts::requests, settings_.requestsPerAddress);
}

bool ClientLimits::waitForRoom(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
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
    const auto entry = byAddress_.find(address);
    --(entry->second.*counter);
    if (entry->second.connections + entry->second.requests == 0) byAddress_.erase(entry);
    if (counter == &Counts::connections) {
      --connections_;
      resume.swap(resume_);
    }
  }
  if (resume) resume();
}

} // namespace platform
