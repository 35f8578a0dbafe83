#pragma once
// HTTP/HTTPS listener over Boost.Beast. Every connection is served on a thread
// of its own; the handler runs on that thread, any number at once.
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
  bool tls = false;                   // TLS 1.2 or newer only
  std::string certificateFile;        // PEM
  std::string privateKeyFile;         // PEM
  std::size_t maxConnections = 256;   // further clients wait in the backlog
  std::chrono::seconds headerTimeout{30};  // whole request head must arrive in time
  std::chrono::seconds idleTimeout{60};    // keep-alive connection without a request
  // A request body must arrive within it, and each piece of an answer must
  // be taken by the client within it.
  std::chrono::seconds bodyTimeout{300};
  std::size_t maxBodyBytes = 256u * 1024u * 1024u;
};

class HttpServer {
public:
  using Handler = std::function<void(RequestInfo&, ResponseInfo&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting; throws std::runtime_error (message in German)
  // when the port cannot be bound or the certificate cannot be loaded.
  void start(const HttpServerConfig& config);
  // Stops accepting, closes every connection and joins their threads.
  void stop();
  bool active() const;
  std::uint16_t port() const; // the bound port

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
