#pragma once
// One client connection of the HTTP server, served asynchronously by the
// server's threads: its requests are read, handled in their turn and
// answered one after the other.
#include "platform/httpclientlimits.h"
#include "platform/httphandlerqueue.h"
#include "platform/httppendinganswers.h"
#include "platform/httpserver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <string>

namespace platform {

// What all connections of a running server share; it outlives them.
struct ConnectionContext {
  const HttpServerConfig& config;
  const HttpServer::Handler& handler;
  const HttpServer::QuickHandler& quick; // may be empty
  HandlerQueue& handlers;
  ClientLimits& limits;
  PendingAnswers& answers;
  boost::asio::ssl::context* tls; // null for plain HTTP
};

// A socket bound to one network thread's I/O context by its exact type, so
// that its steps need no type-erased executor.
using NetworkSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

// Serves an accepted socket on the network thread its executor runs on. The
// connection keeps itself alive until the client leaves, keep-alive ends or
// a limit cuts it; slot counts it against the client's address until then.
void serveConnection(NetworkSocket socket, std::string remoteIP,
                     ClientLimits::Slot slot, const ConnectionContext& context);

} // namespace platform
