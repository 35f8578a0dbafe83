#pragma once
// Outgoing HTTP(S) GET over libcurl, optionally through an HTTP proxy.
#include <chrono>
#include <optional>
#include <string>

namespace platform {

struct WebProxy {
  std::string host; // empty: no proxy
  long port = 80;
  std::string user; // empty: no Proxy-Authorization
  std::string password;
};

struct WebClient {
  WebProxy proxy;
  // Time to establish the connection (TCP, proxy tunnel and TLS handshake).
  std::chrono::milliseconds connectTimeout{30000};
  // Longest silence of the server once connected, like a socket read
  // timeout: every piece of data that arrives starts it anew, so a slow but
  // steady answer is not cut off.
  std::chrono::milliseconds readTimeout{30000};
  // Longest time for the whole request, connecting included; zero: none. It
  // bounds an answer that trickles in, each piece within the read timeout.
  std::chrono::milliseconds totalTimeout{0};
  std::string userAgent; // empty: no User-Agent header

  // The body of the answer; nullopt when the request fails in any way: no
  // connection, a timeout, or an HTTP status of 400 or more.
  std::optional<std::string> get(const std::string& url) const;
};

} // namespace platform
