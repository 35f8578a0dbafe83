#pragma once
// One client connection of the HTTP server: its requests are read, handed to
// the handler and answered one after the other on the calling thread.
#include "platform/httpserver.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>

namespace platform {

// The moment by which the connection's current read or write must be done.
// Blocking socket calls know no time limit, so a watchdog thread checks this
// and shuts the socket down; the blocked call then fails and the thread ends.
class ConnectionDeadline {
public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionDeadline(int socketHandle) : handle_(socketHandle) {}

  void allow(Clock::duration span) { at_ = (Clock::now() + span).time_since_epoch().count(); }
  void allowAnyTime() { at_ = kNever; }
  // Watchdog side; a deadline renewed meanwhile is left alone.
  void enforce(Clock::time_point now);
  void cut();

private:
  static constexpr Clock::rep kNever = Clock::duration::max().count();
  const int handle_;
  std::atomic<Clock::rep> at_{kNever};
};

// Serves until the client leaves, keep-alive ends or a deadline cuts the
// connection; tls is null for plain HTTP. Throws only on resource exhaustion.
void serveConnection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls,
                     ConnectionDeadline& deadline, const HttpServerConfig& config,
                     const HttpServer::Handler& handler);

} // namespace platform
