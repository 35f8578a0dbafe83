// A geocoding service that accepts and never answers holds no one but the
// user who asked: another user's page comes while forty new incidents wait
// for it, every incident is still opened, and the service sees no more
// lookups at once than one user's share.
#include "servicefixture.h"

#include "platform/httpserver.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// True when the client has closed the connection; what it sent is read away.
// A client closes before it lets another lookup start, so checked at the
// next accept this tells which connections were still open then.
bool closedByClient(tcp::socket& socket) {
  socket.non_blocking(true);
  std::array<char, 4096> data;
  for (;;) {
    boost::system::error_code ec;
    socket.read_some(asio::buffer(data), ec);
    if (ec == asio::error::would_block) return false;
    if (ec) return true;
  }
}

// Accepts every connection and never answers; counts the connections open
// at once.
class SilentService {
public:
  SilentService() { accept(); }
  ~SilentService() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/search?q=%STRASSE%";
  }
  int accepted() const { return accepted_; }
  int mostOpen() const { return mostOpen_; }

private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      ++accepted_;
      std::erase_if(open_, closedByClient);
      open_.push_back(std::move(socket));
      mostOpen_ = std::max(mostOpen_.load(), static_cast<int>(open_.size()));
      accept();
    });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::vector<tcp::socket> open_; // on the thread of io_ only
  std::atomic<int> accepted_ = 0, mostOpen_ = 0;
  std::thread thread_{[this] { io_.run(); }};
};

class OutsideWaitTest : public DispatcherService {
protected:
  void SetUp() override { startAsDispatcher(kDatabaseCharset, geocoder_.url()); }

  SilentService geocoder_;
};

TEST_F(OutsideWaitTest, AStalledGeocoderHoldsUpNoOtherUser) {
  constexpr int kIncidents = 40;
  std::mutex mutex;
  std::vector<std::string> faults;
  std::vector<std::thread> dispatchers;
  for (int i = 0; i < kIncidents; ++i)
    dispatchers.emplace_back([&, i] {
      const HttpReply created =
          post({{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", "Warteprobe " + std::to_string(i)}});
      if (!std::regex_search(created.body, std::regex("data-einsatznummer=\"\\d+\""))) {
        std::lock_guard lock(mutex);
        faults.push_back(std::to_string(created.status) + ": " + created.body.substr(0, 200));
      }
    });
  for (int i = 0; i < 1000 && geocoder_.accepted() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(geocoder_.accepted(), 0) << "the geocoder was never asked";

  HttpClientOptions otherUser;
  otherUser.localAddress = "127.0.0.2";
  otherUser.timeout = 10s;
  EXPECT_EQ(HttpClient(service_.port(), otherUser).get("/").status, 200);

  for (std::thread& dispatcher : dispatchers) dispatcher.join();
  EXPECT_TRUE(faults.empty()) << faults.size() << " ohne Einsatz, zuerst: " << faults.front();
  EXPECT_LE(geocoder_.mostOpen(), static_cast<int>(platform::HttpServerConfig().lentPlacesPerOwner));
}

} // namespace
