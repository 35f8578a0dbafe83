#include "platform/httpserver.h"

#include "platform/httpconnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(200);
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

asio::ssl::context makeTlsContext(const HttpServerConfig& config) {
  asio::ssl::context context(asio::ssl::context::tls_server);
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.set_verify_mode(asio::ssl::verify_none);
  error_code ec;
  context.use_certificate_chain_file(config.certificateFile, ec);
  if (ec)
    throw std::runtime_error("Zertifikat " + config.certificateFile +
                             " konnte nicht geladen werden: " + ec.message());
  context.use_private_key_file(config.privateKeyFile, asio::ssl::context::pem, ec);
  if (ec)
    throw std::runtime_error("Schlüssel " + config.privateKeyFile +
                             " konnte nicht geladen werden: " + ec.message());
  if (SSL_CTX_check_private_key(context.native_handle()) != 1)
    throw std::runtime_error("Zertifikat und Schlüssel passen nicht zusammen.");
  return context;
}

tcp::acceptor bindAcceptor(asio::io_context& io, const HttpServerConfig& config) {
  tcp::acceptor acceptor(io);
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

} // namespace

// Threads: one accepts, one watches deadlines and joins the threads of ended
// connections, and one serves each connection. The list of live connections
// and the finished threads are guarded by `mutex`.
struct HttpServer::Impl {
  struct Connection {
    explicit Connection(int socketHandle) : deadline(socketHandle) {}
    ConnectionDeadline deadline;
    std::thread thread;
  };
  using ConnectionList = std::list<Connection>;

  explicit Impl(Handler h) : handler(std::move(h)) {}

  void acceptLoop();
  void watchLoop();
  void launch(tcp::socket socket);
  void serve(ConnectionList::iterator connection, tcp::socket socket);
  void joinFinished(std::unique_lock<std::mutex>& lock);
  void shutdown();

  const Handler handler;
  HttpServerConfig config;
  asio::io_context io; // owns the sockets; all I/O is blocking, so it never runs
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::ssl::context> tls;
  std::uint16_t boundPort = 0;
  std::thread acceptThread;
  std::thread watchThread;
  std::atomic<bool> running = false;

  std::mutex mutex;
  std::condition_variable changed; // a connection ended, or stopping
  ConnectionList live;
  std::vector<std::thread> finished;
  bool stopping = false;
};

void HttpServer::Impl::acceptLoop() {
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // At the limit, further clients wait in the listen backlog.
      changed.wait(lock, [&] { return stopping || live.size() < config.maxConnections; });
      if (stopping) return;
    }
    error_code ec;
    tcp::socket socket = acceptor->accept(ec);
    if (!ec) {
      launch(std::move(socket));
      continue;
    }
    // Out of descriptors or similar: don't spin, but notice a stop at once.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kAcceptRetryDelay, [&] { return stopping; });
    if (stopping) return;
  }
}

void HttpServer::Impl::launch(tcp::socket socket) {
  std::lock_guard lock(mutex);
  if (stopping) return;
  const auto connection = live.emplace(live.end(), socket.native_handle());
  try {
    connection->thread = std::thread(
        [this, connection, s = std::move(socket)]() mutable { serve(connection, std::move(s)); });
  } catch (const std::system_error&) {
    live.erase(connection); // no thread to be had; the client is dropped
  }
}

void HttpServer::Impl::serve(ConnectionList::iterator connection, tcp::socket socket) {
  try {
    serveConnection(std::move(socket), tls ? &*tls : nullptr, connection->deadline, config,
                    handler);
  } catch (...) {
    // Out of memory for one request: that client loses its connection, no more.
  }
  // The socket is closed by now, so the watchdog can no longer touch a reused descriptor.
  std::lock_guard lock(mutex);
  finished.push_back(std::move(connection->thread));
  live.erase(connection);
  changed.notify_all();
}

void HttpServer::Impl::watchLoop() {
  std::unique_lock lock(mutex);
  while (!stopping) {
    changed.wait_for(lock, kWatchInterval);
    joinFinished(lock);
    const auto now = ConnectionDeadline::Clock::now();
    for (Connection& connection : live) connection.deadline.enforce(now);
  }
}

void HttpServer::Impl::joinFinished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  done.swap(finished);
  lock.unlock();
  for (std::thread& thread : done) thread.join();
  lock.lock();
}

void HttpServer::Impl::shutdown() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    for (Connection& connection : live) connection.deadline.cut();
  }
  changed.notify_all();
  // Wakes the blocked accept(); closing the acceptor under it would race.
  ::shutdown(acceptor->native_handle(), SHUT_RDWR);
  acceptThread.join();
  watchThread.join();

  std::unique_lock lock(mutex);
  // A handler still running finishes its request first; its answer then fails.
  changed.wait(lock, [&] { return live.empty(); });
  joinFinished(lock);
  stopping = false;
  lock.unlock();
  acceptor.reset();
  tls.reset();
}

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const HttpServerConfig& config) {
  if (active()) throw std::runtime_error("Der HTTP-Server läuft bereits.");
  Impl& impl = *impl_;
  if (config.tls) impl.tls.emplace(makeTlsContext(config));
  try {
    impl.acceptor.emplace(bindAcceptor(impl.io, config));
  } catch (...) {
    impl.tls.reset();
    throw;
  }
  impl.config = config;
  impl.boundPort = impl.acceptor->local_endpoint().port();
  impl.watchThread = std::thread([&impl] { impl.watchLoop(); });
  impl.acceptThread = std::thread([&impl] { impl.acceptLoop(); });
  impl.running = true;
}

void HttpServer::stop() {
  if (impl_->running.exchange(false)) impl_->shutdown();
}

bool HttpServer::active() const { return impl_->running; }

std::uint16_t HttpServer::port() const { return impl_->boundPort; }

} // namespace platform
