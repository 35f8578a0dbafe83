// Answers the network threads give themselves go out like every other: with
// the connection line HTTP/1.0 and 1.1 expect, without a body after HEAD or
// a 304, and only for GET and HEAD.
#include "platform/httpserver.h"
#include "support/httpclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// This file uses its own bounded wait, as it does not include the server fixture.
constexpr std::chrono::seconds kBoundedWait{10};
// The entity tag with its quotes, the form If-None-Match compares against.
constexpr const char* kTag = "\"1\"";

class QuickAnswerTest : public testing::Test {
protected:
  // Port 0 lets the system pick a free port; port() reports the one chosen.
  QuickAnswerTest() {
    platform::HttpServerConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    server_.start(config);
  }
  ~QuickAnswerTest() override { server_.stop(); }

  std::uint16_t port() const { return server_.port(); }

  // Returning false hands the request to the handler; only "/schnell" is answered here. A matching
  // If-None-Match gets 304 with just the ETag line, any other gets 200 with a five-byte body that
  // matches its Content-Length.
  static bool answerQuickly(const platform::QuickRequest& request, platform::QuickAnswer& answer) {
    if (request.target != "/schnell") return false;
    const bool known = request.ifNoneMatch == kTag;
    answer.status = known ? 304 : 200;
    answer.fields = known ? "ETag: \"1\"\r\n" : "Content-Type: text/plain\r\nETag: \"1\"\r\nContent-Length: 5\r\n";
    answer.body = known ? "" : "hallo";
    return true;
  }

  // Counts requests that reached the handler, so tests can show quick answers bypassed it;
  // declared before server_, it is built before the server and outlives it.
  std::atomic<int> handled_ = 0;
  platform::HttpServer server_{[this](platform::RequestInfo&, platform::ResponseInfo& response) {
                                 ++handled_;
                                 response.contentText = "vom Handler";
                               },
                               answerQuickly};
};

// Version 11 stands for HTTP/1.1 and 10 for HTTP/1.0, as the case names below show.
HttpCall quickCall(int version, HeaderList headers = {}) {
  HttpCall call;
  call.target = "/schnell";
  call.version = version;
  call.headers = std::move(headers);
  return call;
}

TEST_F(QuickAnswerTest, TheConnectionLineFollowsTheProtocolVersion) {
  struct Case {
    const char* name;
    HttpCall call;
    const char* connection; // the answer's Connection line
    bool staysOpen;
  };
  // HTTP/1.1 stays open by default and HTTP/1.0 closes; an explicit Connection header reverses
  // that and is echoed, while the default case sends no Connection line.
  for (const Case& c : {Case{"1.1", quickCall(11), "", true},
                        Case{"1.1, close", quickCall(11, {{"Connection", "close"}}), "close", false},
                        Case{"1.0", quickCall(10), "", false},
                        Case{"1.0, keep-alive", quickCall(10, {{"Connection", "keep-alive"}}), "keep-alive", true}}) {
    SCOPED_TRACE(c.name);
    HttpClient client(port());
    const HttpReply reply = client.request(c.call);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "hallo");
    EXPECT_EQ(reply.header("Connection"), c.connection);
    // A second answer on the same client proves the connection stayed open; otherwise the server
    // must close it within the bounded wait.
    if (c.staysOpen) EXPECT_EQ(client.request(c.call).body, "hallo");
    else EXPECT_TRUE(client.waitClosed(kBoundedWait));
  }
  EXPECT_EQ(handled_, 0);
}

// The next answer on the same connection shows that no body bytes followed.
TEST_F(QuickAnswerTest, HeadAndNotModifiedGoOutWithoutABody) {
  HttpClient client(port());
  HttpCall head = quickCall(11);
  head.method = "HEAD";
  const HttpReply headReply = client.request(head);
  EXPECT_EQ(headReply.status, 200);
  // HEAD announces the length a GET would send, five bytes, yet carries none.
  EXPECT_EQ(headReply.header("Content-Length"), "5");
  EXPECT_TRUE(headReply.body.empty());

  // The tag matches, so the quick answer turns to 304 with no body.
  const HttpReply known = client.request(quickCall(11, {{"If-None-Match", kTag}}));
  EXPECT_EQ(known.status, 304);
  EXPECT_TRUE(known.body.empty());
  EXPECT_EQ(client.request(quickCall(11)).body, "hallo");
  EXPECT_EQ(handled_, 0);
}

TEST_F(QuickAnswerTest, PostsAndWhatItLeavesGoToTheHandler) {
  HttpClient client(port());
  // The target alone would be answered quickly, but a POST still reaches the handler, as does a
  // target answerQuickly declines, which makes two handled requests.
  HttpCall posted = quickCall(11);
  posted.method = "POST";
  posted.contentType = "application/x-www-form-urlencoded";
  posted.body = "a=1";
  EXPECT_EQ(client.request(posted).body, "vom Handler");
  HttpCall other = quickCall(11);
  other.target = "/anders";
  EXPECT_EQ(client.request(other).body, "vom Handler");
  EXPECT_EQ(handled_, 2);
}

} // namespace
