#include "platform/httpserver.h"

#include "platform/httpclientlimits.h"
#include "platform/httpconnection.h"
#include "platform/httptls.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// Descriptors left for the database, the log and the program itself.
constexpr std::size_t kReservedDescriptors = 256;
constexpr std::size_t kMaxWorkerThreads = 64;
constexpr std::size_t kMaxNetworkThreads = 16;

std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t workerThreadCount(std::size_t configured) {
  if (configured > 0) return std::min(configured, kMaxWorkerThreads);
  // Handlers wait for the database (outside services with their place lent),
  // so a few more than the cores; more than the database keeps idle
  // attachments for serve no better.
  return std::clamp<std::size_t>(2 * cores(), 4, 16);
}

// Each connection may hold a second descriptor: a file it sends or receives.
std::size_t connectionLimit(std::size_t configured) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return configured;
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t room =
      descriptors > kReservedDescriptors ? (descriptors - kReservedDescriptors) / 2 : 1;
  return std::max<std::size_t>(1, std::min(configured, room));
}

HttpServerConfig normalized(HttpServerConfig config) {
  config.networkThreads =
      std::min(config.networkThreads > 0 ? config.networkThreads : cores(), kMaxNetworkThreads);
  config.workerThreads = workerThreadCount(config.workerThreads);
  config.lentPlaces = config.lentPlaces > 0 ? std::min(config.lentPlaces, kMaxWorkerThreads)
                                            : config.workerThreads;
  config.lentPlacesPerOwner = std::max<std::size_t>(1, config.lentPlacesPerOwner);
  config.maxConnections = connectionLimit(config.maxConnections);
  config.maxConnectionsPerAddress = std::max<std::size_t>(1, config.maxConnectionsPerAddress);
  config.maxRequestsPerAddress = std::max<std::size_t>(1, config.maxRequestsPerAddress);
  config.minTransferRate = std::max<std::size_t>(1, config.minTransferRate);
  return config;
}

template <class Executor>
tcp::acceptor bindAcceptor(const Executor& executor, const HttpServerConfig& config) {
  tcp::acceptor acceptor(executor);
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(config.address, ec);
  const tcp::endpoint endpoint(address, config.port);
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("Port " + std::to_string(config.port) +
                             " konnte nicht geöffnet werden: " + ec.message());
  return acceptor;
}

std::optional<asio::ssl::context> tlsContext(const HttpServerConfig& config) {
  if (!config.tls) return std::nullopt;
  return makeServerTlsContext(config.certificateFile, config.privateKeyFile);
}

std::string peerAddress(const NetworkSocket& socket) {
  error_code ec;
  const tcp::endpoint endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  const asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

// Everything that lives while the server runs. Each network thread runs an
// I/O context of its own; accepted connections go to them in turn, and the
// acceptor and its retry timer work on the first. Handlers run on a thread
// pool of their own (HandlerQueue).
// Members go in reverse order: the queue of waiting requests first, the
// handler pool next, the I/O contexts (with the connections waiting in them)
// after it, what they count against last.
class RunningServer {
public:
  RunningServer(const HttpServerConfig& config, const HttpServer::Handler& handler,
                const HttpServer::QuickHandler& quick)
      : config_(normalized(config)),
        limits_({config_.maxConnections, config_.maxConnectionsPerAddress,
                 config_.maxRequestsPerAddress}),
        tls_(tlsContext(config_)), network_(makeNetwork(config_.networkThreads)),
        handlerThreads_(config_.workerThreads + config_.lentPlaces),
        acceptor_(bindAcceptor(network_.front()->get_executor(), config_)),
        retryTimer_(acceptor_.get_executor()),
        handlers_({config_.workerThreads, config_.lentPlaces, config_.lentPlacesPerOwner},
                  handlerThreads_.get_executor()),
        context_{config_, handler, quick, handlers_, limits_, answers_, tls_ ? &*tls_ : nullptr} {}

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  void run() {
    accept();
    for (const auto& io : network_) threads_.emplace_back([&context = *io] { serve(context); });
  }

  // No new connection from now on; the answers owed get config_.stopGrace.
  void stop() {
    asio::post(acceptor_.get_executor(), [this] {
      error_code ignored;
      retryTimer_.cancel();
      acceptor_.close(ignored);
    });
    answers_.drain(config_.stopGrace);
    for (const auto& io : network_) io->stop();
    for (std::thread& thread : threads_) thread.join();
    // Handlers still running finish unanswered; those not yet begun never start.
    handlerThreads_.stop();
    handlerThreads_.join();
    limits_.waitForRoom(nullptr); // the acceptor is not resumed any more
  }

private:
  using Network = std::vector<std::unique_ptr<asio::io_context>>;

  static Network makeNetwork(std::size_t threads) {
    Network network;
    // One thread each: the context may spare itself the locks several would need.
    for (std::size_t i = 0; i < threads; ++i) network.push_back(std::make_unique<asio::io_context>(1));
    return network;
  }

  static void serve(asio::io_context& io) {
    const auto work = asio::make_work_guard(io); // runs until stopped, with or without connections
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
        // Out of memory for one connection: that client loses it, no more.
      }
    }
  }

  // One accept at a time, on the first network thread like everything else it
  // does; the connection goes to the next network thread in turn.
  void accept() {
    if (!acceptor_.is_open()) return; // stopping
    asio::io_context& next = *network_[nextNetwork_];
    nextNetwork_ = (nextNetwork_ + 1) % network_.size();
    acceptor_.async_accept(next.get_executor(), [this](error_code ec, NetworkSocket socket) {
      onAccept(ec, std::move(socket));
    });
  }

  void onAccept(error_code ec, NetworkSocket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) { // out of descriptors or similar: don't spin
      retryTimer_.expires_after(kAcceptRetryDelay);
      retryTimer_.async_wait([this](error_code waitError) {
        if (!waitError) accept();
      });
      return;
    }
    std::string address = peerAddress(socket);
    // Beyond its address's share the socket just closes; near the total
    // limit a silent connection makes room for it.
    if (std::optional<ClientLimits::Slot> slot = limits_.admitConnection(address))
      serveConnection(std::move(socket), std::move(address), std::move(*slot), context_);
    // At the total limit, with none silent, further clients wait in the listen backlog.
    const bool full = limits_.waitForRoom(
        [this] { asio::post(acceptor_.get_executor(), [this] { accept(); }); });
    if (!full) accept();
  }

  const HttpServerConfig config_;
  ClientLimits limits_;
  std::optional<asio::ssl::context> tls_;
  PendingAnswers answers_; // connections in network_ hold its debts
  Network network_;
  asio::thread_pool handlerThreads_;
  tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  std::size_t nextNetwork_ = 0; // used by the acceptor only
  HandlerQueue handlers_;
  const ConnectionContext context_;
  std::vector<std::thread> threads_;
};

} // namespace

struct HttpServer::Impl {
  Impl(Handler h, QuickHandler q) : handler(std::move(h)), quick(std::move(q)) {}

  const Handler handler;
  const QuickHandler quick;
  std::unique_ptr<RunningServer> running;
  std::atomic<bool> active = false;
  std::uint16_t boundPort = 0;
};

HttpServer::HttpServer(Handler handler, QuickHandler quick)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(quick))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const HttpServerConfig& config) {
  if (active()) throw std::runtime_error("Der HTTP-Server läuft bereits.");
  impl_->running = std::make_unique<RunningServer>(config, impl_->handler, impl_->quick);
  impl_->boundPort = impl_->running->port();
  impl_->running->run();
  impl_->active = true;
}

void HttpServer::stop() {
  if (!impl_->active.exchange(false)) return;
  impl_->running->stop();
  impl_->running.reset();
}

bool HttpServer::active() const { return impl_->active; }

std::uint16_t HttpServer::port() const { return impl_->boundPort; }

} // namespace platform
