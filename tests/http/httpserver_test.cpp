#include "serverfixture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ContentStream;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(HttpServerTest, RequestCarriesDecodedParamsCookiesAndPeer) {
  start();
  HttpClient client(port());
  HttpCall call = post("/service%20x.html?x=%FC&y=%C3%BC&z=a+b",
                       "application/x-www-form-urlencoded; charset=UTF-8", "name=M%FCller&flag");
  call.cookies = {{"session", "ab12"}, {"theme", "dunkel"}};
  call.headers = {{"User-Agent", "Testbrowser/1.0"},
                  {"Origin", "http://127.0.0.1"},
                  {"Sec-Fetch-Site", "same-origin"}};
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
  EXPECT_EQ(r.origin, "http://127.0.0.1");
  EXPECT_EQ(r.secFetchSite, "same-origin");
  EXPECT_EQ(r.body, "name=M%FCller&flag");
  EXPECT_EQ(r.bodyFile, "");
  EXPECT_FALSE(r.secure);
}

TEST_F(HttpServerTest, OnlyFormBodiesBecomeParams) {
  start();
  HttpClient client(port());
  const HttpCall call = post("/daten?id=7", "application/octet-stream",
                             std::string("a=1\0\xFF\r\n", 7));
  ASSERT_EQ(client.request(call).status, 200);
  const RequestInfo r = requests().at(0);
  EXPECT_EQ(r.params, std::vector<std::string>{"id=7"});
  EXPECT_EQ(r.body, call.body);
  EXPECT_EQ(r.contentType, call.contentType);
}

// The upload arrives as a file with exactly the bytes sent, and the file is
// gone once the handler has returned.
TEST_F(HttpServerTest, MultipartBodyArrivesInATemporaryFile) {
  std::string bytes = "--xx\r\nContent-Disposition: form-data; name=\"file1\"; "
                      "filename=\"a.bin\"\r\n\r\n";
  std::mt19937 random(11);
  for (int i = 0; i < 300 * 1024; ++i) bytes += static_cast<char>(random());
  bytes += "\r\n--xx--\r\n";
  std::string received;
  answerWith([&received](RequestInfo& request, ResponseInfo& r) {
    received = fileText(request.bodyFile);
    r.contentText = "ok";
  });
  HttpServerConfig config;
  config.uploadFolder = folder_.path();
  start(config);
  HttpClient client(port());
  const HttpCall call = post("/service.html?action=upload", "multipart/form-data; boundary=xx",
                             bytes);
  ASSERT_EQ(client.request(call).status, 200);

  const RequestInfo r = requests().at(0);
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.params, std::vector<std::string>{"action=upload"});
  EXPECT_TRUE(r.bodyFile.starts_with(folder_.path())) << r.bodyFile;
  EXPECT_FALSE(std::filesystem::exists(r.bodyFile));
}

TEST_F(HttpServerTest, TextIsSentInTheCharsetOfItsType) {
  const struct {
    std::string contentType;
    std::string sentType;
    std::string bytes;
  } cases[] = {
      // Browsers read ISO-8859-1 as Windows-1252: "€" has a byte there.
      {"", "text/html; charset=ISO-8859-1", "Gr\xFC\xDF" "e \x80 &#128658;"},
      {"text/plain; charset=ISO-8859-1", "text/plain; charset=ISO-8859-1", "Gr\xFC\xDF" "e \x80 ?"},
      {"text/css", "text/css", "Gr\xFC\xDF" "e \x80 ?"},
      {"application/json; charset=UTF-8", "application/json; charset=UTF-8", "Grüße € 🚒"},
  };
  start();
  HttpClient client(port());
  for (const auto& c : cases) {
    answerWith([&c](RequestInfo&, ResponseInfo& r) {
      r.contentType = c.contentType;
      r.contentText = "Grüße € 🚒";
    });
    const HttpReply reply = client.get("/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), c.sentType);
    EXPECT_EQ(reply.body, c.bytes) << c.sentType;
  }
}

// A handler's text goes out compressed when the client accepts it and the
// text is large enough; a 304 never carries a body, whatever the handler set.
TEST_F(HttpServerTest, TextIsCodedAsAcceptedAndBodilessAnswersStayEmpty) {
  start();
  HttpClient client(port());
  const std::string page = "<p>" + std::string(4000, 'x') + "</p>";
  const struct {
    unsigned status;
    std::string text, acceptEncoding, contentEncoding;
  } cases[] = {
      {200, page, "gzip, br", "br"}, {200, page, "gzip", "gzip"}, {200, page, "", ""},
      {200, "<p>kurz</p>", "br", ""}, {304, page, "br", ""},
  };
  for (const auto& c : cases) {
    answerWith([&c](RequestInfo&, ResponseInfo& r) {
      r.status = c.status;
      r.contentText = c.text;
    });
    HttpCall call = getRequest("/");
    call.headers = {{"Accept-Encoding", c.acceptEncoding}};
    const HttpReply reply = client.request(call);
    EXPECT_EQ(reply.status, static_cast<int>(c.status)) << c.acceptEncoding;
    EXPECT_EQ(reply.header("Content-Encoding"), c.contentEncoding) << c.acceptEncoding;
    EXPECT_EQ(reply.header("Vary"), "Accept-Encoding") << c.acceptEncoding;
    if (c.status == 304) {
      EXPECT_EQ(reply.body, "");
    } else if (c.contentEncoding.empty()) {
      EXPECT_EQ(reply.body, c.text);
    } else {
      EXPECT_LT(reply.body.size(), c.text.size() / 10);
    }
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

TEST_F(HttpServerTest, EveryAnswerCarriesTheSecurityHeaders) {
  const std::string style = folder_.write("style.css", "body{}");
  answerWith([&](RequestInfo& request, ResponseInfo& r) {
    if (request.document == "/style.css") {
      r.contentType = "text/css";
      r.contentStream = ContentStream::fromFile(style);
    } else {
      r.contentText = "Seite";
    }
    r.headers = {{"X-Frame-Options", "ALLOWALL"}}; // cannot weaken them
  });
  start();
  HttpClient client(port());
  HttpClient refused(port());
  refused.sendRaw("PUT / HTTP/1.1\r\nHost: x\r\n\r\n");
  const struct {
    const char* what;
    HttpReply reply;
  } answers[] = {{"page", client.get("/")},
                 {"static file", client.get("/style.css")},
                 {"refusal", refused.receive()}};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.what);
    expectSecurityHeaders(answer.reply, false);
  }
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

TEST_F(HttpServerTest, ABurstWaitsForTheWorkerThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int mostInside = 0;
  bool released = false;
  answerWith([&](RequestInfo&, ResponseInfo& r) {
    std::unique_lock lock(mutex);
    mostInside = std::max(mostInside, ++inside);
    changed.notify_all();
    changed.wait_for(lock, kBoundedWait, [&] { return released; });
    --inside;
    r.contentText = "ok";
  });
  HttpServerConfig config;
  config.workerThreads = 2;
  start(config);
  const long threads = processStatus("Threads");
  std::vector<std::unique_ptr<HttpClient>> burst;
  for (int i = 0; i < 6; ++i) {
    burst.push_back(std::make_unique<HttpClient>(port()));
    burst.back()->send(HttpCall{});
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kBoundedWait, [&] { return inside == 2; }));
  }
  std::this_thread::sleep_for(100ms); // a chance for the others to crowd in; not asserted
  EXPECT_EQ(processStatus("Threads"), threads);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  for (auto& client : burst) EXPECT_EQ(client->receive().body, "ok");
  EXPECT_EQ(mostInside, 2);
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
    std::string head;
    int status;
  } cases[] = {
      // A coding the server does not know would leave the body's end to guesswork.
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\nContent-Length: 3\r\n\r\n",
       400},
      {"PUT / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"GET x HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"NONSENSE\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nCookie: " + std::string(70 * 1024, 'c') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    HttpClient client(port());
    client.sendRaw(c.head);
    const HttpReply reply = client.receive();
    EXPECT_EQ(reply.status, c.status) << c.head.substr(0, 80);
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_TRUE(client.waitClosed(kBoundedWait));
  }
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

// Stopping refuses new clients at once but answers the requests it has
// taken, each on a connection that then closes.
TEST_F(HttpServerTest, StopAnswersTheRunningRequestsAndTakesNoNewOnes) {
  constexpr int kRunning = 2;
  std::atomic<int> entered = 0;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  answerWith([&](RequestInfo&, ResponseInfo& r) {
    ++entered;
    released.wait_for(kBoundedWait);
    r.contentText = "late";
  });
  platform::HttpServerConfig config;
  config.workerThreads = kRunning;
  start(config);
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (int i = 0; i < kRunning; ++i) {
    clients.push_back(std::make_unique<HttpClient>(port()));
    clients.back()->send(HttpCall{});
  }
  for (int i = 0; i < 1000 && entered < kRunning; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(entered, kRunning);

  auto stopped = std::async(std::launch::async, [&] { server().stop(); });
  bool refused = false;
  for (int i = 0; i < 1000 && !refused; ++i) {
    try {
      HttpClient{port()};
      std::this_thread::sleep_for(10ms);
    } catch (const std::runtime_error&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused) << "a new client was still accepted while stopping";
  EXPECT_EQ(stopped.wait_for(0ms), std::future_status::timeout) << "stop() did not wait for the answers";
  release.set_value();
  for (auto& client : clients) {
    const HttpReply reply = client->receive();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "late");
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_TRUE(client->waitClosed(kBoundedWait));
  }
  ASSERT_EQ(stopped.wait_for(kBoundedWait), std::future_status::ready);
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
