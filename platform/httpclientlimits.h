#pragma once
// How much of the HTTP server one client address may hold: open connections
// and requests in flight (waiting for their handler or being handled), and
// the number of connections of all addresses together. Near that total,
// connections that wait for the first byte of a request (new ones, or kept
// alive between requests) are closed to make room, the one silent longest
// first, so that silent connections cannot shut out clients that speak.
// Used from all of the server's threads.
#include "platform/scopedrelease.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

class ClientLimits {
  struct Counts {
    std::size_t connections = 0;
    std::size_t requests = 0;
  };

public:
  struct Settings {
    // Each at least 1.
    std::size_t connections;           // all addresses together
    std::size_t connectionsPerAddress;
    std::size_t requestsPerAddress;
  };

  // A connection or a request counted against its address until the slot goes.
  using Slot = ScopedRelease;
  // A connection listed as silent until this goes.
  using Silence = ScopedRelease;

  explicit ClientLimits(Settings settings);
  ClientLimits(const ClientLimits&) = delete;
  ClientLimits& operator=(const ClientLimits&) = delete;

  // Empty when the address holds its share already. A connection admitted
  // near the total limit closes the connection silent longest, if any.
  std::optional<Slot> admitConnection(const std::string& address);
  std::optional<Slot> admitRequest(const std::string& address);

  // Lists a connection as silent from now on; close is called (on any
  // thread, at most once) when it is to make room, and must close it unless
  // it has spoken since.
  Silence silent(std::function<void()> close);

  // True when all connections are taken; `resume` then runs once one of them
  // ends (on the thread that ends it). An empty function cancels the wait.
  bool waitForRoom(std::function<void()> resume);

private:
  std::optional<Slot> admit(const std::string& address, std::size_t Counts::*counter,
                            std::size_t limit);
  void release(const std::string& address, std::size_t Counts::*counter);
  void unlist(std::uint64_t order);

  const Settings settings_;
  // Connections beyond this make silent ones close, so the acceptor keeps
  // some room and does not stop while a closing one is still on its way out.
  const std::size_t pressure_;
  std::mutex mutex_;
  std::unordered_map<std::string, Counts> byAddress_;
  std::size_t connections_ = 0;
  std::function<void()> resume_;
  std::map<std::uint64_t, std::function<void()>> silent_; // by the order they fell silent
  std::uint64_t nextSilent_ = 0;
};

} // namespace platform
