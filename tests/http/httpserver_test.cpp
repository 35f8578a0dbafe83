#include "platform/httpserver.h"
#include "support/httpclient.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::ContentStream;
using platform::HttpServer;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

constexpr auto kBoundedWait = 10s; // generous: only a hang fails

using Responder = std::function<void(RequestInfo&, ResponseInfo&)>;

HttpCall post(std::string target, std::string contentType, std::string body) {
  HttpCall call;
  call.method = "POST";
  call.target = std::move(target);
  call.contentType = std::move(contentType);
  call.body = std::move(body);
  return call;
}

// A real server on 127.0.0.1 that records every request it hands on.
class HttpServerTest : public testing::Test {
protected:
  void start(HttpServerConfig config = {}) {
    config.address = "127.0.0.1";
    config.port = 0;
    server_.start(config);
  }
  std::uint16_t port() const { return server_.port(); }
  HttpServer& server() { return server_; }

  void answerWith(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  std::vector<RequestInfo> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  TempFolder folder_{"zira-http"};

private:
  void handle(RequestInfo& request, ResponseInfo& response) {
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      responder = responder_;
    }
    responder(request, response);
  }

  std::mutex mutex_;
  std::vector<RequestInfo> requests_;
  Responder responder_ = [](RequestInfo&, ResponseInfo& r) { r.contentText = "ok"; };
  HttpServer server_{[this](RequestInfo& request, ResponseInfo& response) {
    handle(request, response);
  }};
};

TEST_F(HttpServerTest, RequestCarriesDecodedParamsCookiesAndPeer) {
  start();
  HttpClient client(port());
  HttpCall call = post("/service%20x.html?x=%FC&y=%C3%BC&z=a+b",
                       "application/x-www-form-urlencoded; charset=UTF-8", "name=M%FCller&flag");
  call.cookies = {{"session", "ab12"}, {"theme", "dunkel"}};
  call.headers = {{"User-Agent", "Testbrowser/1.0"}};
  ASSERT_EQ(client.request(call).status, 200);

  const RequestInfo r = requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.document, "/service x.html");
  EXPECT_EQ(r.query, "x=%FC&y=%C3%BC&z=a+b");
  // Query first, then body; UTF-8 bytes arrive as their Windows-1252 characters.
  EXPECT_EQ(r.params, (std::vector<std::string>{"x=\u00fc", "y=\u00c3\u00bc", "z=a b",
                                                "name=M\u00fcller", "flag="}));
  EXPECT_EQ(r.paramText(), "x=\u00fc\r\ny=\u00c3\u00bc\r\nz=a b\r\nname=M\u00fcller\r\nflag=\r\n");
  EXPECT_EQ(r.cookie("session"), "ab12");
  EXPECT_EQ(r.cookie("theme"), "dunkel");
  EXPECT_EQ(r.cookie("none"), "");
  EXPECT_EQ(r.remoteIP, "127.0.0.1");
  EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(port()));
  EXPECT_EQ(r.userAgent, "Testbrowser/1.0");
  EXPECT_EQ(r.body, "name=M%FCller&flag");
  EXPECT_FALSE(r.secure);
}

TEST_F(HttpServerTest, OnlyFormBodiesBecomeParams) {
  start();
  HttpClient client(port());
  const HttpCall call = post("/upload?id=7", "multipart/form-data; boundary=xx",
                             std::string("--xx\r\na=1\0\xFF\r\n--xx--\r\n", 22));
  ASSERT_EQ(client.request(call).status, 200);
  const RequestInfo r = requests().at(0);
  EXPECT_EQ(r.params, std::vector<std::string>{"id=7"});
  EXPECT_EQ(r.body, call.body);
  EXPECT_EQ(r.contentType, call.contentType);
}

TEST_F(HttpServerTest, TextIsSentInTheCharsetOfItsType) {
  const struct {
    std::string contentType;
    std::string sentType;
    std::string bytes;
  } cases[] = {
      {"", "text/html; charset=ISO-8859-1", "Gr\xFC\xDF" "e ?"},
      {"text/css", "text/css", "Gr\xFC\xDF" "e ?"},
      {"application/json; charset=UTF-8", "application/json; charset=UTF-8",
       "Gr\u00fc\u00dfe \u20ac"},
  };
  start();
  HttpClient client(port());
  for (const auto& c : cases) {
    answerWith([&c](RequestInfo&, ResponseInfo& r) {
      r.contentType = c.contentType;
      r.contentText = "Grüße €"; // € has no ISO-8859-1 byte
    });
    const HttpReply reply = client.get("/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), c.sentType);
    EXPECT_EQ(reply.body, c.bytes) << c.sentType;
  }
}

TEST_F(HttpServerTest, CookiesAndExtraHeadersGoOut) {
  answerWith([](RequestInfo&, ResponseInfo& r) {
    r.cookies.push_back({"session", "ab12", "/", true, true, "Lax", 3600});
    platform::ResponseCookie plain;
    plain.name = "plain";
    plain.value = "1";
    r.cookies.push_back(plain);
    r.headers = {{"Content-Disposition", "attachment; filename=\"a.pdf\""},
                 {"X-Name", "evil\r\nX-Injected: 1"}};
  });
  start();
  const HttpReply reply = HttpClient(port()).get("/");
  EXPECT_EQ(reply.headerValues("Set-Cookie"),
            (std::vector<std::string>{
                "session=ab12; Path=/; Max-Age=3600; Secure; HttpOnly; SameSite=Lax",
                "plain=1; Path=/"}));
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"a.pdf\"");
  EXPECT_EQ(reply.header("X-Name"), "evilX-Injected: 1");
  EXPECT_EQ(reply.header("X-Injected"), "");
}

TEST_F(HttpServerTest, FileStreamIsSentWholeAndHeadGivesItsLength) {
  std::string bytes(5 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& b : bytes) b = static_cast<char>(random());
  const std::string path = folder_.write("big.bin", bytes);
  answerWith([&](RequestInfo& request, ResponseInfo& r) {
    r.contentType = "application/octet-stream";
    r.contentStream = ContentStream::fromFile(request.document == "/missing" ? path + "x" : path);
  });
  start();
  HttpClient client(port());

  const HttpReply whole = client.get("/big");
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(whole.body == bytes);

  HttpCall head;
  head.method = "HEAD";
  head.target = "/big";
  const HttpReply headReply = client.request(head);
  EXPECT_EQ(headReply.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(headReply.body, "");

  // Nothing of a body followed the HEAD answer: the connection goes on cleanly.
  const HttpReply missing = client.get("/missing");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_TRUE(missing.body.starts_with("<h1>Interal Server Error</h1><p>")) << missing.body;
}

TEST_F(HttpServerTest, MemoryAndByteStreamsAreSentUnconverted) {
  static const unsigned char picture[] = {0x89, 'P', 'N', 'G', 0x00, 0xFC};
  answerWith([](RequestInfo& request, ResponseInfo& r) {
    r.contentType = "image/png";
    r.contentText = "ignored, the stream wins";
    r.contentStream = request.document == "/memory"
                          ? ContentStream::fromMemory(picture, sizeof picture)
                          : ContentStream::fromBytes(std::string("\0\xFC\x80", 3));
  });
  start();
  HttpClient client(port());
  EXPECT_EQ(client.get("/memory").body, std::string("\x89PNG\0\xFC", 6));
  EXPECT_EQ(client.get("/bytes").body, std::string("\0\xFC\x80", 3));
}

TEST_F(HttpServerTest, HandlerFailureBecomesInternalErrorPage) {
  answerWith([](RequestInfo&, ResponseInfo& r) {
    r.contentType = "image/png";
    throw std::runtime_error("kaputt");
  });
  start();
  const HttpReply reply = HttpClient(port()).get("/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(reply.body, "<h1>Interal Server Error</h1><p>kaputt</p>");
}

TEST_F(HttpServerTest, KeepAliveFollowsTheProtocolVersion) {
  start();
  HttpClient persistent(port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(persistent.get("/").status, 200);

  HttpCall old;
  old.version = 10;
  HttpClient oldClient(port());
  EXPECT_EQ(oldClient.request(old).status, 200);
  EXPECT_TRUE(oldClient.waitClosed(kBoundedWait));

  old.headers = {{"Connection", "keep-alive"}};
  HttpClient oldKeepAlive(port());
  EXPECT_EQ(oldKeepAlive.request(old).header("Connection"), "keep-alive");
  EXPECT_EQ(oldKeepAlive.request(old).status, 200);

  HttpCall closing;
  closing.headers = {{"Connection", "close"}};
  HttpClient closingClient(port());
  EXPECT_EQ(closingClient.request(closing).status, 200);
  EXPECT_TRUE(closingClient.waitClosed(kBoundedWait));
  EXPECT_EQ(requests().size(), 7u);
}

TEST_F(HttpServerTest, HandlersRunConcurrently) {
  std::mutex mutex;
  std::condition_variable bothInside;
  int inside = 0;
  answerWith([&](RequestInfo&, ResponseInfo& r) {
    std::unique_lock lock(mutex);
    ++inside;
    bothInside.notify_all();
    const bool met = bothInside.wait_for(lock, kBoundedWait, [&] { return inside == 2; });
    r.contentText = met ? "together" : "alone";
  });
  start();
  auto first = std::async(std::launch::async, [&] { return HttpClient(port()).get("/").body; });
  EXPECT_EQ(HttpClient(port()).get("/").body, "together");
  EXPECT_EQ(first.get(), "together");
}

TEST_F(HttpServerTest, ClientsBeyondTheLimitWaitForAFreeConnection) {
  HttpServerConfig config;
  config.maxConnections = 2;
  start(config);
  HttpClient first(port());
  HttpClient second(port());
  ASSERT_EQ(first.get("/").status, 200);
  ASSERT_EQ(second.get("/").status, 200);

  HttpClient third(port()); // lands in the backlog
  third.send(HttpCall{});
  EXPECT_FALSE(third.waitReadable(300ms));
  first.close();
  EXPECT_EQ(third.receive().status, 200);
}

TEST_F(HttpServerTest, SilentAndSlowClientsAreDropped) {
  HttpServerConfig config;
  config.headerTimeout = 1s;
  config.idleTimeout = 1s;
  start(config);
  HttpClient idle(port());
  ASSERT_EQ(idle.get("/").status, 200);
  HttpClient silent(port());
  HttpClient slow(port());
  slow.sendRaw("GET / HTTP/1.1\r\nHost: x\r\n"); // the head never ends

  EXPECT_TRUE(idle.waitClosed(kBoundedWait));
  EXPECT_TRUE(silent.waitClosed(kBoundedWait));
  EXPECT_TRUE(slow.waitClosed(kBoundedWait));
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(HttpServerTest, BodyLimitAnswers413) {
  HttpServerConfig config;
  config.maxBodyBytes = 1000;
  start(config);
  const HttpCall atLimit = post("/", "application/octet-stream", std::string(1000, 'a'));
  EXPECT_EQ(HttpClient(port()).request(atLimit).status, 200);

  const HttpCall beyond = post("/", "application/octet-stream", std::string(1001, 'a'));
  HttpClient client(port());
  EXPECT_EQ(client.request(beyond).status, 413);
  EXPECT_TRUE(client.waitClosed(kBoundedWait));
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(HttpServerTest, ExpectContinueIsAnswered) {
  start();
  HttpClient client(port());
  HttpCall call = post("/", "application/x-www-form-urlencoded", "a=1");
  call.headers = {{"Expect", "100-continue"}};
  client.send(call);
  EXPECT_EQ(client.receive().status, 100);
  EXPECT_EQ(client.receive().status, 200);
  EXPECT_EQ(requests().at(0).params, std::vector<std::string>{"a=1"});
}

TEST_F(HttpServerTest, ProtocolErrorsNeverReachTheHandler) {
  start();
  const struct {
    std::string method;
    std::string target;
    int status;
  } cases[] = {{"PUT", "/", 501}, {"DELETE", "/", 501}, {"OPTIONS", "*", 501}, {"GET", "x", 400}};
  for (const auto& c : cases) {
    HttpCall call;
    call.method = c.method;
    call.target = c.target;
    HttpClient client(port());
    EXPECT_EQ(client.request(call).status, c.status) << c.method << ' ' << c.target;
  }

  HttpClient garbage(port());
  garbage.sendRaw("NONSENSE\r\n\r\n");
  EXPECT_EQ(garbage.receive().status, 400);
  EXPECT_TRUE(requests().empty());

  // A client that leaves before its answer does not disturb the next one.
  answerWith([](RequestInfo&, ResponseInfo& r) {
    std::this_thread::sleep_for(100ms);
    r.contentText = "late";
  });
  HttpClient(port()).send(HttpCall{});
  EXPECT_EQ(HttpClient(port()).get("/").body, "late");
}

TEST_F(HttpServerTest, StopClosesIdleConnectionsPromptly) {
  start();
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<HttpClient>(port()));
    ASSERT_EQ(clients.back()->get("/").status, 200);
  }
  HttpClient silent(port());

  auto stopped = std::async(std::launch::async, [&] { server().stop(); });
  ASSERT_EQ(stopped.wait_for(kBoundedWait), std::future_status::ready);
  EXPECT_FALSE(server().active());
  for (auto& client : clients) EXPECT_TRUE(client->waitClosed(kBoundedWait));
  EXPECT_TRUE(silent.waitClosed(kBoundedWait));
  EXPECT_THROW(HttpClient{port()}, std::runtime_error);
}

TEST_F(HttpServerTest, TakenPortFailsToStartAndAnotherPortStillWorks) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  HttpServerConfig config;
  config.address = "127.0.0.1";
  config.port = taken.local_endpoint().port();
  try {
    server().start(config);
    FAIL() << "started on a taken port";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "Port " + std::to_string(config.port) + " konnte nicht geöffnet werden: "))
        << e.what();
  }
  EXPECT_FALSE(server().active());
  start();
  EXPECT_TRUE(server().active());
  EXPECT_EQ(HttpClient(port()).get("/").body, "ok");
}

} // namespace
