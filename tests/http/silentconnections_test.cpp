// Connections that wait for the first byte of a request (new, or kept alive
// between requests) make room near the total connection limit, the one
// silent longest first, so clients that speak are still served. Connections
// that have begun a request are never closed for it.
#include "serverfixture.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

using Clients = std::vector<std::unique_ptr<HttpClient>>;

HttpClientOptions from(const std::string& address) {
  HttpClientOptions options;
  options.localAddress = address;
  return options;
}

class SilentConnectionsTest : public HttpServerTest {
protected:
  // "/hold" waits until released; every other target answers at once.
  void SetUp() override {
    answerWith([this](RequestInfo& request, ResponseInfo& r) {
      r.contentText = "ok";
      if (request.document != "/hold") return;
      ++held_;
      released_.wait_for(kBoundedWait);
    });
  }
  void TearDown() override { release(); }

  void release() {
    if (!releasedOnce_.exchange(true)) release_.set_value();
  }
  bool awaitHeld(int count) {
    for (int i = 0; i < 1000 && held_ < count; ++i) std::this_thread::sleep_for(10ms);
    return held_ == count;
  }

  // Connections whose requests the handler holds; called once per test.
  Clients holding(std::size_t count, const std::string& address) {
    Clients clients;
    for (std::size_t i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<HttpClient>(port(), from(address)));
      clients.back()->send(getRequest("/hold"));
      EXPECT_TRUE(awaitHeld(static_cast<int>(i) + 1));
    }
    return clients;
  }

  std::atomic<int> held_ = 0;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> releasedOnce_ = false;
};

// 40 connections, 5 of them kept free: each connection beyond 34 closes the
// one silent longest.
TEST_F(SilentConnectionsTest, NearTheTotalLimitTheLongestSilentMakeRoom) {
  constexpr std::size_t kPressure = 40 - 5;
  HttpServerConfig config;
  config.maxConnections = 40;
  config.maxConnectionsPerAddress = 16;
  config.headerTimeout = 120s; // only the limits close a connection here
  config.idleTimeout = 120s;
  start(config);

  const Clients busy = holding(2, "127.0.0.2");
  Clients idle; // kept alive after a request
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<HttpClient>(port(), from("127.0.0.3")));
    ASSERT_EQ(idle.back()->get("/").status, 200);
  }
  Clients silent;
  for (const char* address : {"127.0.0.4", "127.0.0.5", "127.0.0.6"})
    for (int i = 0; i < 16; ++i) silent.push_back(std::make_unique<HttpClient>(port(), from(address)));

  EXPECT_EQ(HttpClient(port(), from("127.0.0.7")).get("/").body, "ok");

  const std::size_t admitted = busy.size() + idle.size() + silent.size() + 1;
  const std::size_t closed = admitted - (kPressure - 1);
  ASSERT_GT(closed, idle.size());
  for (const auto& client : idle) EXPECT_TRUE(client->waitClosed(kBoundedWait));
  const std::size_t silentClosed = closed - idle.size();
  for (std::size_t i = 0; i < silentClosed; ++i)
    EXPECT_TRUE(silent[i]->waitClosed(kBoundedWait)) << "silent connection " << i;
  // Every choice was made when the last client was admitted.
  for (std::size_t i = silentClosed; i < silent.size(); ++i)
    EXPECT_FALSE(silent[i]->waitReadable(0ms)) << "silent connection " << i;

  release();
  for (const auto& client : busy) EXPECT_EQ(client->receive().body, "ok");
}

// With every connection busy, a further client waits in the listen backlog
// until one ends.
TEST_F(SilentConnectionsTest, WithNoneSilentClientsBeyondTheTotalLimitWaitForAFreeConnection) {
  HttpServerConfig config;
  config.maxConnections = 2;
  start(config);
  const Clients busy = holding(2, "127.0.0.1");

  HttpClient third(port(), fromOtherAddress()); // lands in the backlog
  third.send(HttpCall{});
  EXPECT_FALSE(third.waitReadable(300ms));
  release();
  for (const auto& client : busy) EXPECT_EQ(client->receive().body, "ok");
  busy.front()->close();
  EXPECT_EQ(third.receive().status, 200);
}

} // namespace
