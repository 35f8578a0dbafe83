#include "serverfixture.h"

#include <fstream>
#include <stdexcept>

HttpCall post(std::string target, std::string contentType, std::string body) {
  HttpCall call;
  call.method = "POST";
  call.target = std::move(target);
  call.contentType = std::move(contentType);
  call.body = std::move(body);
  return call;
}

HttpCall getRequest(std::string target) {
  HttpCall call;
  call.target = std::move(target);
  return call;
}

HttpClientOptions fromOtherAddress() {
  HttpClientOptions options;
  options.localAddress = "127.0.0.2";
  return options;
}

void expectSecurityHeaders(const HttpReply& reply, bool overTls) {
  EXPECT_EQ(reply.headerValues("X-Content-Type-Options"), std::vector<std::string>{"nosniff"});
  EXPECT_EQ(reply.headerValues("X-Frame-Options"), std::vector<std::string>{"SAMEORIGIN"});
  EXPECT_EQ(reply.headerValues("Content-Security-Policy"),
            std::vector<std::string>{"frame-ancestors 'self'"});
  // Without TLS the HSTS header is expected to be empty.
  EXPECT_EQ(reply.header("Strict-Transport-Security"), overTls ? "max-age=31536000" : "");
}

long processStatus(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  // A field missing from every line is an error, not zero.
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

void HttpServerTest::start(platform::HttpServerConfig config) {
  // Address and port are overwritten whatever the caller set.
  config.address = "127.0.0.1";
  config.port = 0;
  server_.start(config);
}

void HttpServerTest::answerWith(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<platform::RequestInfo> HttpServerTest::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServerTest::handle(platform::RequestInfo& request, platform::ResponseInfo& response) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    responder = responder_;
  }
  // Called outside the lock, so a blocking responder holds up neither recording nor answerWith for
  // other requests.
  responder(request, response);
}
