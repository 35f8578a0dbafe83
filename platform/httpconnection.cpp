#include "platform/httpconnection.h"

#include "platform/httprequestinfo.h"
#include "platform/httpresponsefields.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <optional>

namespace platform {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

void ConnectionDeadline::enforce(Clock::time_point now) {
  Clock::rep due = at_.load();
  if (due <= now.time_since_epoch().count() && at_.compare_exchange_strong(due, kNever)) cut();
}

void ConnectionDeadline::cut() { ::shutdown(handle_, SHUT_RDWR); }

namespace {

constexpr std::size_t kHeaderLimit = 64 * 1024; // long query strings and cookies
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr const char* kServerName = "ZIRArivada";

using Request = http::request<http::string_body>;

bool isServedMethod(http::verb method) {
  return method == http::verb::get || method == http::verb::head || method == http::verb::post;
}

// The answer a failed read deserves; none when the client went away or the
// watchdog cut the connection.
std::optional<http::status> statusForReadError(const beast::error_code& ec) {
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec.category() == beast::error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return http::status::bad_request;
  return std::nullopt;
}

std::string peerAddress(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  const asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

ResponseInfo errorResponse(const std::string& message) {
  ResponseInfo response;
  response.contentText = internalErrorText(message);
  return response;
}

// The write side is closed first and what the client still sends is read
// away, so that an early answer (413) reaches it instead of a reset.
void closeGracefully(tcp::socket& socket) {
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  char discard[4096];
  while (!ec) socket.read_some(asio::buffer(discard), ec);
}

void closeGracefully(asio::ssl::stream<tcp::socket>& stream) {
  beast::error_code ec;
  stream.shutdown(ec);
}

template <class Stream>
class RequestLoop {
public:
  RequestLoop(Stream& stream, ConnectionDeadline& deadline, const HttpServerConfig& config,
              const HttpServer::Handler& handler, std::string remoteIP, bool secure)
      : stream_(stream), deadline_(deadline), config_(config), handler_(handler),
        remoteIP_(std::move(remoteIP)), secure_(secure) {}

  void run() {
    for (bool first = true;; first = false) {
      if (!awaitRequest(first ? config_.headerTimeout : config_.idleTimeout)) return;
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      parser.body_limit(config_.maxBodyBytes);
      beast::error_code ec;
      deadline_.allow(config_.headerTimeout);
      http::read_header(stream_, buffer_, parser, ec);
      if (ec) return refuse(statusForReadError(ec));
      const Request& head = parser.get();
      if (!isServedMethod(head.method())) return refuse(http::status::not_implemented);
      if (!head.target().starts_with('/')) return refuse(http::status::bad_request);
      if (beast::iequals(head[http::field::expect], "100-continue") &&
          !sendContinue(head.version()))
        return;
      deadline_.allow(config_.bodyTimeout);
      http::read(stream_, buffer_, parser, ec);
      if (ec) return refuse(statusForReadError(ec));
      deadline_.allowAnyTime();
      Request request = parser.release();
      if (!respond(request)) return;
      if (!request.keep_alive()) return finish();
    }
  }

private:
  // Waits for the first bytes of the next request, unless they are here already.
  bool awaitRequest(std::chrono::seconds patience) {
    if (buffer_.size() > 0) return true;
    deadline_.allow(patience);
    beast::error_code ec;
    buffer_.commit(stream_.read_some(buffer_.prepare(kReadChunk), ec));
    return !ec;
  }

  bool respond(Request& request) {
    const bool headOnly = request.method() == http::verb::head;
    RequestInfo info = toRequestInfo(request, remoteIP_, secure_);
    ResponseInfo response;
    try {
      handler_(info, response);
    } catch (const std::exception& e) {
      response = errorResponse(e.what());
    } catch (...) {
      response = errorResponse("Unbekannter Fehler");
    }

    http::file_body::value_type file;
    ContentStream& content = response.contentStream;
    if (content.kind == ContentStream::Kind::File) {
      beast::error_code ec;
      file.open(content.filePath.c_str(), beast::file_mode::scan, ec);
      if (ec) // the error text takes the stream's place
        response = errorResponse("Datei konnte nicht geöffnet werden: " + ec.message());
    }

    http::response<http::empty_body> start{http::status::ok, request.version()};
    start.set(http::field::server, kServerName);
    start.keep_alive(request.keep_alive());
    addResponseFields(response, start);
    auto& head = start.base();
    switch (content.kind) {
    case ContentStream::Kind::File:
      return send<http::file_body>(std::move(head), std::move(file), headOnly);
    case ContentStream::Kind::Memory:
      return send<http::span_body<const char>>(
          std::move(head), {reinterpret_cast<const char*>(content.memory), content.memorySize},
          headOnly);
    case ContentStream::Kind::Bytes:
      return send<http::string_body>(std::move(head), std::move(content.bytes), headOnly);
    case ContentStream::Kind::None:
      break;
    }
    return send<http::string_body>(std::move(head), encodeContentText(response), headOnly);
  }

  template <class Body>
  bool send(http::response_header<>&& head, typename Body::value_type&& body, bool headOnly) {
    http::response<Body> message{std::move(head), std::move(body)};
    message.prepare_payload();
    if (!headOnly) return sendWhole(message);
    http::serializer<false, Body> serializer{message};
    beast::error_code ec;
    deadline_.allow(config_.bodyTimeout);
    http::write_header(stream_, serializer, ec);
    return !ec;
  }

  // Piece by piece, so a slow client gets the time limit for each piece
  // rather than for the whole of a large file.
  template <class Body>
  bool sendWhole(http::response<Body>& message) {
    http::serializer<false, Body> serializer{message};
    beast::error_code ec;
    while (!serializer.is_done() && !ec) {
      deadline_.allow(config_.bodyTimeout);
      http::write_some(stream_, serializer, ec);
    }
    return !ec;
  }

  bool sendContinue(unsigned version) {
    http::response<http::empty_body> proceed{http::status::continue_, version};
    return sendWhole(proceed);
  }

  void refuse(std::optional<http::status> status) {
    if (!status) return;
    http::response<http::string_body> answer{*status, 11};
    answer.set(http::field::server, kServerName);
    answer.set(http::field::content_type, "text/plain");
    answer.body() = std::string(http::obsolete_reason(*status));
    answer.keep_alive(false);
    answer.prepare_payload();
    if (sendWhole(answer)) finish();
  }

  void finish() {
    deadline_.allow(kLingerTime);
    closeGracefully(stream_);
  }

  Stream& stream_;
  ConnectionDeadline& deadline_;
  const HttpServerConfig& config_;
  const HttpServer::Handler& handler_;
  const std::string remoteIP_;
  const bool secure_;
  beast::flat_buffer buffer_;
};

} // namespace

void serveConnection(tcp::socket socket, asio::ssl::context* tls, ConnectionDeadline& deadline,
                     const HttpServerConfig& config, const HttpServer::Handler& handler) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  std::string remoteIP = peerAddress(socket);
  if (!tls) {
    RequestLoop<tcp::socket>(socket, deadline, config, handler, std::move(remoteIP), false).run();
    return;
  }
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
  deadline.allow(config.headerTimeout);
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return;
  RequestLoop<asio::ssl::stream<tcp::socket>>(stream, deadline, config, handler,
                                              std::move(remoteIP), true)
      .run();
}

} // namespace platform
