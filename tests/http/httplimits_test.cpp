// Clients that try to hold the server: many connections, slow or endless
// bodies, heads that never end, floods of requests. Each table begins with
// the attack it guards against.
#include "serverfixture.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

using LimitsTest = HttpServerTest;

constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kUploadType = "multipart/form-data; boundary=xx";

std::string postHead(const std::string& contentType, const std::string& framing) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: " + contentType + "\r\n" + framing +
         "\r\n\r\n";
}

std::string contentLength(std::size_t bytes) { return "Content-Length: " + std::to_string(bytes); }

std::string chunk(const std::string& bytes) {
  std::ostringstream size;
  size << std::hex << bytes.size();
  return size.str() + "\r\n" + bytes + "\r\n";
}

// Sends bytes one at a time as long as the server keeps the connection;
// true when the server closed it before the end.
bool trickle(HttpClient& client, const std::string& bytes, std::chrono::milliseconds pause) {
  for (char byte : bytes) {
    try {
      client.sendRaw(std::string(1, byte));
    } catch (const std::runtime_error&) {
      return true; // reset by the server
    }
    if (client.waitReadable(pause)) return client.waitClosed(kBoundedWait);
  }
  return false;
}

std::vector<std::unique_ptr<HttpClient>> connect(std::size_t count, const std::string& opening,
                                                 std::uint16_t port) {
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<HttpClient>(port));
    if (!opening.empty()) clients.back()->sendRaw(opening);
  }
  return clients;
}

TEST_F(LimitsTest, ConnectionsBeyondTheShareOfTheirAddressAreClosedAtOnce) {
  const struct {
    const char* what;
    std::string opening;
  } cases[] = {
      {"idle", ""},
      {"POST head only", postHead(kFormType, contentLength(100000))},
  };
  HttpServerConfig config;
  config.maxConnectionsPerAddress = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(config);
    const auto held = connect(8, c.opening, port());
    for (const auto& beyond : connect(4, c.opening, port()))
      EXPECT_TRUE(beyond->waitClosed(kBoundedWait));
    EXPECT_EQ(HttpClient(port(), fromOtherAddress()).get("/").body, "ok");
    if (c.opening.empty()) { // the connections within the share were kept
      for (const auto& client : held) EXPECT_EQ(client->get("/").status, 200);
    }
    server().stop();
  }
}

TEST_F(LimitsTest, WaitingConnectionsCostNoThread) {
  start(); // the defaults admit a command post's hundreds of connections from one address
  ASSERT_EQ(HttpClient(port()).get("/").status, 200);
  const long threads = processStatus("Threads");

  auto idle = connect(200, "", port());
  for (const auto& client : idle) ASSERT_EQ(client->get("/").status, 200);
  const auto silent = connect(100, "", port());
  const auto posting = connect(100, postHead(kFormType, contentLength(1000)), port());
  EXPECT_EQ(HttpClient(port()).get("/").status, 200); // all of them are accepted by now
  EXPECT_EQ(processStatus("Threads"), threads);
}

TEST_F(LimitsTest, BodiesBeyondTheirCapAre413) {
  const std::size_t formCap = 64 * 1024;
  const std::size_t uploadCap = 256 * 1024;
  const std::string piece(16 * 1024, 'a');
  const struct {
    const char* what;
    std::string head;
    std::string sent;    // right after the head
    bool chunkedBeyond;  // then chunks until the server answers
    int status;
  } cases[] = {
      {"250 MB form, declared", postHead(kFormType, contentLength(250u << 20)), piece, false, 413},
      {"form, chunked", postHead(kFormType, "Transfer-Encoding: chunked"), "", true, 413},
      {"upload, declared", postHead(kUploadType, contentLength(uploadCap + 1)), "", false, 413},
      {"upload, chunked", postHead(kUploadType, "Transfer-Encoding: chunked"), "", true, 413},
      {"form at its cap", postHead(kFormType, contentLength(formCap)), std::string(formCap, 'a'),
       false, 200},
      {"upload at its cap", postHead(kUploadType, contentLength(uploadCap)),
       std::string(uploadCap, 'a'), false, 200},
      {"waiting for 100-continue",
       postHead(kFormType, contentLength(formCap + 1) + "\r\nExpect: 100-continue"), "", false,
       413},
  };
  HttpServerConfig config;
  config.maxBodyBytes = formCap;
  config.maxUploadBytes = uploadCap;
  config.uploadFolder = folder_.path();
  start(config);
  const long residentBefore = processStatus("VmRSS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client(port());
    client.sendRaw(c.head + c.sent);
    // Four times the upload cap at most: the answer must come at the crossing.
    for (std::size_t sent = 0; c.chunkedBeyond && sent < 4 * uploadCap; sent += piece.size()) {
      if (client.waitReadable(0ms)) break;
      client.sendRaw(chunk(piece));
    }
    EXPECT_EQ(client.receive().status, c.status);
  }
  EXPECT_LT(processStatus("VmRSS") - residentBefore, 32 * 1024); // kB
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path())); // no upload left behind
}

TEST_F(LimitsTest, SlowAndSilentClientsAreCut) {
  const std::string formHead = postHead(kFormType, contentLength(100000));
  const struct {
    const char* what;
    std::function<bool(HttpClient&)> closedByServer;
  } cases[] = {
      {"head trickled",
       [](HttpClient& client) {
         return trickle(client, "GET / HTTP/1.1\r\nX-Langsam: " + std::string(300, 'a'), 100ms);
       }},
      {"body trickled",
       [&](HttpClient& client) {
         client.sendRaw(formHead);
         return trickle(client, std::string(300, 'a'), 100ms);
       }},
      {"body stalled after a fast start",
       [&](HttpClient& client) {
         client.sendRaw(formHead + std::string(50000, 'a'));
         return client.waitClosed(kBoundedWait);
       }},
      {"silent", [](HttpClient& client) { return client.waitClosed(kBoundedWait); }},
      {"idle after a request",
       [](HttpClient& client) {
         return client.get("/").status == 200 && client.waitClosed(kBoundedWait);
       }},
  };
  HttpServerConfig config;
  config.headerTimeout = 1s;
  config.idleTimeout = 1s;
  config.transferGrace = 1s;
  config.minTransferRate = 1000;
  start(config);
  for (const auto& c : cases) {
    HttpClient client(port());
    EXPECT_TRUE(c.closedByServer(client)) << c.what;
  }
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(LimitsTest, ASlowButSteadyBodyIsServed) {
  HttpServerConfig config;
  config.transferGrace = 5s;
  config.minTransferRate = 1000;
  start(config);
  HttpClient client(port());
  client.sendRaw(postHead(kFormType, contentLength(20 * 1000)));
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(50ms); // 20 kB/s
    client.sendRaw(std::string(1000, 'a'));
  }
  EXPECT_EQ(client.receive().status, 200);
}

TEST_F(LimitsTest, RequestsInFlightBeyondTheShareOfTheirAddressGet503) {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool released = false;
  answerWith([&](RequestInfo& request, ResponseInfo& r) {
    if (request.document == "/warten") {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait_for(lock, kBoundedWait, [&] { return released; });
    }
    r.contentText = "ok";
  });
  HttpServerConfig config;
  config.maxRequestsPerAddress = 2;
  config.workerThreads = 3;
  start(config);
  HttpCall slow;
  slow.target = "/warten";
  HttpClient first(port());
  HttpClient second(port());
  first.send(slow);
  second.send(slow);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kBoundedWait, [&] { return waiting == 2; }));
  }

  const HttpReply refused = HttpClient(port()).get("/");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("Retry-After"), "5");
  EXPECT_EQ(HttpClient(port(), fromOtherAddress()).get("/").body, "ok");

  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  EXPECT_EQ(first.receive().status, 200);
  EXPECT_EQ(second.receive().status, 200);
  EXPECT_EQ(HttpClient(port()).get("/").status, 200); // the share is free again
  EXPECT_EQ(requests().size(), 4u);
}

} // namespace
