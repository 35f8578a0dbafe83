#pragma once
// How much of the HTTP server one client address may hold: open connections
// and requests in flight (waiting for their handler or being handled), and
// the number of connections of all addresses together. Near that total,
// connections that wait for the first byte of a request (new ones, or kept
// alive between requests) are closed to make room, the one silent longest
// first, so that silent connections cannot shut out clients that speak.
// Used from all of the server's threads.
#include "platform/scopedrelease.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

  // A connection as the limits see it, for its whole life: whether it waits
  // silently for a request, and since when. Falling silent and speaking take
  // no lock, as they come with every request; only making room looks at
  // all connections.
  class Presence {
  public:
    // close is called (on any thread, at most once per silence) when the
    // connection is to make room; it must close it unless it has spoken since.
    Presence(ClientLimits& limits, std::function<void()> close);
    ~Presence();
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;

    void silent();   // waits for a request from now on
    void speaking(); // a request has begun

  private:
    friend class ClientLimits;
    ClientLimits& limits_;
    const std::function<void()> close_;
    std::atomic<std::uint64_t> silentSince_ = 0; // 0: speaking, or chosen to make room
    Presence* previous_ = nullptr; // in limits_.presences_, under its mutex
    Presence* next_ = nullptr;
  };

  explicit ClientLimits(Settings settings);
  ClientLimits(const ClientLimits&) = delete;
  ClientLimits& operator=(const ClientLimits&) = delete;

  // Empty when the address holds its share already. A connection admitted
  // near the total limit closes the connection silent longest, if any.
  std::optional<Slot> admitConnection(const std::string& address);
  std::optional<Slot> admitRequest(const std::string& address);

  // True when all connections are taken; `resume` then runs once one of them
  // ends (on the thread that ends it). An empty function cancels the wait.
  bool waitForRoom(std::function<void()> resume);

private:
  std::optional<Slot> admit(const std::string& address, std::size_t Counts::*counter,
                            std::size_t limit);
  void release(const std::string& address, std::size_t Counts::*counter);
  std::function<void()> chooseLongestSilent(); // under mutex_

  const Settings settings_;
  // Connections beyond this make silent ones close, so the acceptor keeps
  // some room and does not stop while a closing one is still on its way out.
  const std::size_t pressure_;
  std::mutex mutex_;
  std::unordered_map<std::string, Counts> byAddress_;
  std::size_t connections_ = 0;
  std::function<void()> resume_;
  Presence* presences_ = nullptr; // every connection's, linked
  std::atomic<std::uint64_t> nextSilence_ = 1; // orders the silences

};

} // namespace platform
