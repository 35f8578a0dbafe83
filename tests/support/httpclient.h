#pragma once
// A small blocking HTTP/1.1 client for tests: one connection to a server on
// 127.0.0.1, plain or TLS, used for every request until either side closes it.
// Every call has a time limit, so a server that hangs fails the test instead
// of blocking it; failures throw std::runtime_error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  HeaderList headers;
  std::string body; // raw bytes as received

  // First value of the header, compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
  std::vector<std::string> headerValues(std::string_view name) const; // e.g. every Set-Cookie
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  std::string body;
  std::string contentType;
  HeaderList headers;
  HeaderList cookies; // sent as one Cookie header
  int version = 11;   // 10 for HTTP/1.0
};

struct HttpClientOptions {
  bool tls = false;
  int maxTlsVersion = 0; // e.g. TLS1_1_VERSION to offer nothing newer; 0: library default
  std::chrono::milliseconds timeout{30000};
  // Source address of the connection, e.g. "127.0.0.2" to reach the server
  // from another loopback address; empty: the system's choice.
  std::string localAddress;
};

class HttpClient {
public:
  // Connects (and shakes hands for TLS) at once.
  explicit HttpClient(std::uint16_t port, HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpReply request(const HttpCall& call);
  HttpReply get(const std::string& target, const HeaderList& cookies = {});
  HttpReply postForm(const std::string& target, const std::string& body,
                     const HeaderList& cookies = {});

  // The two halves of request(), for tests that must act in between.
  void send(const HttpCall& call);
  void sendRaw(const std::string& bytes); // anything, well-formed or not
  HttpReply receive(bool toHeadRequest = false);
  // True when the server sent something or closed the connection within the wait.
  bool waitReadable(std::chrono::milliseconds wait);
  // True when the server closes the connection within the wait; data that
  // arrives meanwhile is dropped.
  bool waitClosed(std::chrono::milliseconds wait);
  void close();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Form fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The fields as a query string or form body, every value percent-encoded.
std::string formencode(const FormFields& fields);

// The value of the cookie "session" that the reply sets; empty when none.
std::string sessioncookie(const HttpReply& reply);

// Logs in through the login form of the service on port; the session
// identifier, empty when the login failed.
std::string loginsession(std::uint16_t port, const FormFields& fields);

enum class KeyKind { EcP256, Rsa2048 };

// A self-signed certificate for "localhost" and its private key, written as
// PEM files into folder; returns {certificate path, key path}.
std::pair<std::string, std::string> makeSelfSignedCertificate(const std::filesystem::path& folder,
                                                              KeyKind kind = KeyKind::EcP256);
