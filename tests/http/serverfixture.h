#pragma once
// A real HTTP server on 127.0.0.1 that records every request it hands on,
// and what the tests of the server share.
#include "platform/httpserver.h"
#include "support/httpclient.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

inline constexpr std::chrono::seconds kBoundedWait{10}; // generous: only a hang fails

using Responder = std::function<void(platform::RequestInfo&, platform::ResponseInfo&)>;

HttpCall post(std::string target, std::string contentType, std::string body);
HttpCall getRequest(std::string target);

// A client connected from another loopback address than 127.0.0.1.
HttpClientOptions fromOtherAddress();

// The headers every answer carries; HSTS only over TLS.
void expectSecurityHeaders(const HttpReply& reply, bool overTls);

// A field of /proc/self/status as a number: "Threads", "VmRSS" (in kB).
long processStatus(const std::string& field);

class HttpServerTest : public testing::Test {
protected:
  void start(platform::HttpServerConfig config = {});
  std::uint16_t port() const { return server_.port(); }
  platform::HttpServer& server() { return server_; }

  void answerWith(Responder responder);
  std::vector<platform::RequestInfo> requests();

  TempFolder folder_{"zira-http"};

private:
  void handle(platform::RequestInfo& request, platform::ResponseInfo& response);

  std::mutex mutex_;
  std::vector<platform::RequestInfo> requests_;
  Responder responder_ = [](platform::RequestInfo&, platform::ResponseInfo& r) {
    r.contentText = "ok";
  };
  platform::HttpServer server_{[this](platform::RequestInfo& request,
                                      platform::ResponseInfo& response) {
    handle(request, response);
  }};
};
