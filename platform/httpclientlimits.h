#pragma once
// How much of the HTTP server one client address may hold: open connections
// and requests in flight (waiting for their handler or being handled), and
// the number of connections of all addresses together. Used from all of the
// server's threads.
#include <cstddef>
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
  class Slot {
  public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot();

  private:
    friend class ClientLimits;
    Slot(ClientLimits* limits, std::string address, std::size_t Counts::*counter)
        : limits_(limits), address_(std::move(address)), counter_(counter) {}
    ClientLimits* limits_;
    std::string address_;
    std::size_t Counts::*counter_;
  };

  explicit ClientLimits(Settings settings) : settings_(settings) {}
  ClientLimits(const ClientLimits&) = delete;
  ClientLimits& operator=(const ClientLimits&) = delete;

  // Empty when the address holds its share already.
  std::optional<Slot> admitConnection(const std::string& address);
  std::optional<Slot> admitRequest(const std::string& address);

  // True when all connections are taken; `resume` then runs once one of them
  // ends (on the thread that ends it). An empty function cancels the wait.
  bool waitForRoom(std::function<void()> resume);

private:
  std::optional<Slot> admit(const std::string& address, std::size_t Counts::*counter,
                            std::size_t limit);
  void release(const std::string& address, std::size_t Counts::*counter);

  const Settings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Counts> byAddress_;
  std::size_t connections_ = 0;
  std::function<void()> resume_;
};

} // namespace platform
