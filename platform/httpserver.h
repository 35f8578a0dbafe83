#pragma once
// HTTP/HTTPS listener over Boost.Beast/Asio. networkThreads threads serve
// all connections asynchronously, each thread its own share of them, so a
// connection that waits costs no thread and a connection's steps need no
// lock. A complete request first meets the quick handler, on the network
// thread that read it: what it answers (static files, without waiting for
// anything) goes out at once. Every other request goes to a pool of
// workerThreads + lentPlaces handler threads while fewer than workerThreads
// handlers run; otherwise it queues until one ends. A handler that waits for
// an outside service lends its place meanwhile (RequestInfo::handlers), at
// most lentPlaces of them at once and lentPlacesPerOwner for one owner (a
// user). A handler never holds up the network.
//
// Limits against clients that hold the service:
// - at most maxConnections connections and maxConnectionsPerAddress from one
//   address (one more is closed at once); near maxConnections each new
//   connection closes the one that has waited longest for the first byte of
//   a request (new or kept alive), and only when none waits so do further
//   clients wait in the listen backlog;
// - at most maxRequestsPerAddress requests of one address queued or being
//   handled (one more is answered 503 with Retry-After);
// - a connection sends the first byte of a request within headerTimeout (the
//   first request, after the TLS handshake, which has the same limit) or
//   idleTimeout (a keep-alive connection between requests), and the whole
//   head within headerTimeout of that byte;
// - a body or an answer is cut when nothing moved for transferGrace, or when,
//   after transferGrace, its bytes since its start fall behind
//   minTransferRate;
// - a multipart/form-data body may have up to maxUploadBytes and goes to a
//   temporary file, any other body up to maxBodyBytes and is held in memory;
//   beyond that the answer is 413, at once after the head when the declared
//   length says so.
#include "platform/httpquick.h"
#include "platform/httptypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct HttpServerConfig {
  std::string address = "0.0.0.0";
  std::uint16_t port = 80;            // 0: any free port (tests)
  bool tls = false;                   // TLS 1.2 (ECDHE, AEAD) and 1.3 only
  std::string certificateFile;        // PEM
  std::string privateKeyFile;         // PEM
  std::size_t networkThreads = 0;     // 0: one per core
  std::size_t workerThreads = 0;      // handlers at once; 0: sized to the machine
  std::size_t lentPlaces = 0;         // 0: as many as workerThreads
  std::size_t lentPlacesPerOwner = 2;
  // Capped further so that each connection can hold a file descriptor of its own.
  std::size_t maxConnections = 4096;
  // A command post reaches the service through one router: one address,
  // whose two hundred browsers must all be served, queued if need be.
  std::size_t maxConnectionsPerAddress = 512;
  std::size_t maxRequestsPerAddress = 256;
  std::chrono::seconds headerTimeout{10};
  std::chrono::seconds idleTimeout{30};
  std::chrono::seconds transferGrace{10};
  std::size_t minTransferRate = 2048;              // bytes per second
  std::size_t maxBodyBytes = 1024 * 1024;          // form and other bodies, in memory
  std::size_t maxUploadBytes = 100 * 1024 * 1024;  // multipart bodies, on disk
  std::string uploadFolder; // for multipart bodies; empty: the system's temporary folder
  // How long stop() waits for the answers still owed.
  std::chrono::seconds stopGrace{20};
};

class HttpServer {
public:
  using Handler = std::function<void(RequestInfo&, ResponseInfo&)>;
  // Answers a GET or HEAD request on the network thread from what lies ready
  // in memory and returns true, or returns false and leaves it to the
  // handler. It must not wait for anything (a database, a lock held long, a
  // compression, an outside service).
  using QuickHandler = std::function<bool(const QuickRequest&, QuickAnswer&)>;

  explicit HttpServer(Handler handler, QuickHandler quick = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting; throws std::runtime_error (message in German)
  // when the port cannot be bound or the certificate cannot be loaded.
  void start(const HttpServerConfig& config);
  // Stops accepting at once, then waits up to stopGrace until every request
  // already complete (queued or being handled) is answered; connections
  // close after their answer. Then closes every connection. A handler still
  // running after stopGrace finishes before stop() returns, unanswered.
  void stop();
  bool active() const;
  std::uint16_t port() const; // the bound port

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
