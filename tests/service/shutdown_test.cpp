// Shutdown while requests are being handled: the program takes no new client,
// answers every request it has taken, and only then closes its database.
#include "servicefixture.h"

#include "platform/httpserver.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Polls until done() holds; false after about ten seconds (only a hang fails).
template <typename Done>
bool eventually(Done done) {
  // 1000 polls 10 ms apart, then one last check after the loop.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A geocoding service that holds every request until released, so a test
// knows the program's handlers are running.
class HeldGeocoder {
public:
  HeldGeocoder() {
    platform::HttpServerConfig config;
    config.address = "127.0.0.1";
    // Port 0 lets the system choose a free port; url() reads it back after the start.
    config.port = 0;
    config.workerThreads = 8;
    server_.start(config);
  }
  ~HeldGeocoder() {
    // Releasing first lets held handlers answer at once instead of waiting out their 30 s.
    release();
    server_.stop();
  }

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/search?q=%STRASSE%&format=xml";
  }
  int held() const { return held_; }
  void release() {
    // exchange makes release() callable more than once; a second set_value on the promise would
    // throw.
    if (!released_.exchange(true)) release_.set_value();
  }

private:
  std::atomic<int> held_ = 0;
  std::atomic<bool> released_ = false;
  std::promise<void> release_;
  // Declared after release_, so the promise exists when get_future runs; shared, so several
  // handler threads can wait on it.
  const std::shared_future<void> releasing_ = release_.get_future().share();
  // Declared last: built after the promise and future its handler uses, and destroyed before them.
  platform::HttpServer server_{[this](platform::RequestInfo&, platform::ResponseInfo& response) {
    ++held_;
    // Waits at most 30 s, then answers anyway.
    releasing_.wait_for(30s);
    response.contentType = "text/xml";
    response.contentText = "<searchresults><place lat='50.1' lon='8.6'/></searchresults>";
  }};
};

class ShutdownTest : public DispatcherService {
protected:
  // Built before SetUp; the test passes url() to startAsDispatcher itself.
  HeldGeocoder geocoder_;
};

TEST_F(ShutdownTest, RequestsInFlightAreAnsweredBeforeTheDatabaseCloses) {
  startAsDispatcher(kDatabaseCharset, geocoder_.url());
  // As many as one user may have waiting for the geocoder at once.
  const int kInFlight = static_cast<int>(platform::HttpServerConfig().lentPlacesPerOwner);
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (int i = 0; i < kInFlight; ++i) {
    HttpCall call;
    call.method = "POST";
    call.target = "/service.html";
    call.contentType = "application/x-www-form-urlencoded";
    call.body = formencode({{"action", "createeinsatz"}, {"target", "einsatz"},
                            {"fieldMELDUNG", "Abschluss " + std::to_string(i)}, {"fieldSTRASSE", "Hauptweg"}});
    call.cookies = {{"session", session_}};
    clients.push_back(std::make_unique<HttpClient>(service_.port()));
    // Sends without receiving, so each request stays open until its reply is read below.
    clients.back()->send(call);
  }
  // Every request has reached the geocoder, so its handler is running inside the program.
  ASSERT_TRUE(eventually([&] { return geocoder_.held() == kInFlight; })) << geocoder_.held();

  // stop() runs on its own thread, since it cannot finish while the requests are held.
  auto stopped = std::async(std::launch::async, [this] { return service_.stop(); });
  ASSERT_TRUE(eventually([&] { return service_.log().find("DIVUduz wird heruntergefahren.") != std::string::npos; }));
  EXPECT_TRUE(eventually([&] {
    try {
      // A constructor that throws runtime_error counts as a refused connection.
      HttpClient{service_.port()};
      return false;
    } catch (const std::runtime_error&) {
      return true;
    }
  })) << "a new client was still accepted while shutting down";
  // Released only once shutdown has begun and new clients are refused.
  geocoder_.release();

  for (auto& client : clients) {
    const HttpReply reply = client->receive();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("data-einsatznummer="), std::string::npos) << reply.body;
  }
  // Up to 120 s for the program to finish after the held requests are answered.
  ASSERT_EQ(stopped.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(stopped.get(), 0);
  const std::string log = service_.log();
  EXPECT_EQ(log.find("Fehler"), std::string::npos) << log;
  EXPECT_NE(log.find("DIVUduz beendet."), std::string::npos) << log;

  // After the program has ended, the test opens the file itself: one row per held request proves
  // that no incident was lost.
  TFDConnection connection;
  connection.Params = TestDatabase::paramsFor(service_.folder().path() + "VAZI.fdb");
  connection.open();
  EXPECT_EQ(ExecuteSQL(connection, "SELECT COUNT(*) FROM EINSAETZE WHERE MELDUNG STARTING WITH 'Abschluss '")->AsString(0),
            std::to_string(kInFlight));
  connection.close();
  clearconnectionpool();
}

} // namespace
