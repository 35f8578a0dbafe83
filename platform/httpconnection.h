#pragma once
// One client connection of the HTTP server, served asynchronously by the
// server's threads: its requests are read, handled in their turn and
// answered one after the other.
#include "platform/httpclientlimits.h"
#include "platform/httphandlerqueue.h"
#include "platform/httppendinganswers.h"
#include "platform/httpserver.h"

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

// Serves an accepted socket on the network thread its executor runs on. The
// connection keeps itself alive until the client leaves, keep-alive ends or
// a limit cuts it; slot counts it against the client's address until then.
void serveConnection(boost::asio::ip::tcp::socket socket, std::string remoteIP,
                     ClientLimits::Slot slot, const ConnectionContext& context);

} // namespace platform
