#include "platform/httpconnection.h"

#include "platform/httpanswer.h"
#include "platform/httpfilebody.h"
#include "platform/httprequestinfo.h"
#include "platform/httpvalidators.h"
#include "platform/temporaryfile.h"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace platform {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

using Clock = std::chrono::steady_clock;
using PlainStream = NetworkSocket;
using TlsStream = beast::ssl_stream<NetworkSocket>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

constexpr std::size_t kHeaderLimit = 64 * 1024; // long query strings and cookies
constexpr std::size_t kFirstReadSize = 4096;
// After a refusal the client's remaining bytes are read away for a moment, so
// that the answer reaches it instead of a reset; the rest is not waited for.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1024 * 1024;

bool isServedMethod(http::verb method) {
  return method == http::verb::get || method == http::verb::head || method == http::verb::post;
}

bool isUpload(const http::request_header<>& head) {
  return mediaType(head[http::field::content_type]) == "multipart/form-data";
}

// Only "chunked" is understood; a Content-Length beside it would make the
// end of the body ambiguous to a proxy in front (request smuggling).
std::optional<http::status> framingError(const http::request_header<>& head) {
  const std::size_t codings = head.count(http::field::transfer_encoding);
  if (codings == 0) return std::nullopt;
  if (head.count(http::field::content_length) > 0) return http::status::bad_request;
  if (codings > 1 || !beast::iequals(head[http::field::transfer_encoding], "chunked"))
    return http::status::not_implemented;
  return std::nullopt;
}

// The answer a failed read deserves; none when the client went away or a
// time limit cut the connection.
std::optional<http::status> statusForReadError(const error_code& ec) {
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec.category() == error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message)
    return http::status::bad_request;
  return std::nullopt;
}

// The rule for a body and for an answer: cut when nothing moved for the grace
// period, or when, after it, the bytes moved since the start fall behind the
// minimum rate. A fast start therefore buys no long stall later.
class TransferPace {
public:
  explicit TransferPace(const HttpServerConfig& config)
      : grace_(config.transferGrace), bytesPerSecond_(config.minTransferRate) {}

  void restart() {
    start_ = last_ = Clock::now();
    moved_ = 0;
  }
  void moved(std::size_t bytes) {
    if (bytes == 0) return;
    moved_ += bytes;
    last_ = Clock::now();
  }
  Clock::time_point deadline() const {
    const std::chrono::microseconds earned(moved_ * 1'000'000 / bytesPerSecond_);
    return std::min(last_ + grace_, start_ + grace_ + earned);
  }

private:
  const Clock::duration grace_;
  const std::uint64_t bytesPerSecond_;
  Clock::time_point start_, last_;
  std::uint64_t moved_ = 0;
};

// An answer being sent, piece by piece so that each piece gets its deadline.
template <class Stream>
class Outgoing {
public:
  using Written = std::function<void(error_code, std::size_t)>;
  virtual ~Outgoing() = default;
  virtual bool finished() = 0;
  virtual void writeSome(Stream& stream, Written written) = 0;
};

// A file's answer, through Beast's serializer, which reads the file piece by piece.
template <class Stream>
class OutgoingFile final : public Outgoing<Stream> {
public:
  OutgoingFile(http::response_header<>&& head, PreparedAnswer::FileBody&& body, bool headOnly)
      : message_(std::move(head), std::move(body)), headOnly_(headOnly) {
    message_.prepare_payload();
    serializer_.split(headOnly);
  }
  bool finished() override {
    return headOnly_ ? serializer_.is_header_done() : serializer_.is_done();
  }
  void writeSome(Stream& stream, typename Outgoing<Stream>::Written written) override {
    http::async_write_some(stream, serializer_, std::move(written));
  }

private:
  http::response<PieceFileBody> message_;
  const bool headOnly_;
  http::serializer<false, PieceFileBody> serializer_{message_};
};

// An answer that lies in memory as a few pieces: they go out together, as
// many bytes per write as the socket takes.
template <class Stream>
class OutgoingPieces : public Outgoing<Stream> {
public:
  using Pieces = std::array<asio::const_buffer, 4>;

  bool finished() override { return left_ == 0; }
  void writeSome(Stream& stream, typename Outgoing<Stream>::Written written) override {
    stream.async_write_some(*rest_, [this, written = std::move(written)](error_code ec, std::size_t n) {
      rest_->consume(n);
      left_ -= std::min(n, left_);
      written(ec, n);
    });
  }

protected:
  // Called once the pieces' bytes are in place; they stay until the end.
  void sendPieces(const Pieces& pieces) {
    rest_.emplace(pieces);
    left_ = asio::buffer_size(pieces);
  }

private:
  std::optional<beast::buffers_suffix<Pieces>> rest_;
  std::size_t left_ = 0;
};

// A handler's or the server's answer with its body in memory.
template <class Stream>
class OutgoingBytes final : public OutgoingPieces<Stream> {
public:
  using Bytes = std::variant<std::string, PreparedAnswer::MemoryBody, PreparedAnswer::SharedBytes>;

  OutgoingBytes(http::response_header<>&& head, Bytes body, bool headOnly) : body_(std::move(body)) {
    const std::string_view bytes = view(body_);
    head_.reserve(kHeadReserve);
    head_ += "HTTP/1.";
    head_ += std::to_string(head.version() % 10);
    head_ += ' ';
    head_ += std::to_string(head.result_int());
    head_ += ' ';
    head_.append(head.reason());
    head_ += "\r\n";
    head_ += headLines(std::move(head), bytes.size());
    head_ += "\r\n";
    this->sendPieces({asio::buffer(head_), asio::buffer(bytes.data(), headOnly ? 0 : bytes.size())});
  }

private:
  static std::string_view view(const Bytes& body) {
    return std::visit(
        [](const auto& bytes) -> std::string_view {
          using Value = std::decay_t<decltype(bytes)>;
          if constexpr (std::is_same_v<Value, PreparedAnswer::SharedBytes>)
            return bytes.bytes ? std::string_view(*bytes.bytes).substr(bytes.first, bytes.size)
                               : std::string_view();
          else
            return std::string_view(bytes.data(), bytes.size());
        },
        body);
  }

  static constexpr std::size_t kHeadReserve = 512; // a static file's head, security lines included
  const Bytes body_; // what the pieces point into
  std::string head_;
};

// A quick handler's answer: its head lines and body are ready made; only the
// status line and the connection's line are added, both constant texts.
template <class Stream>
class OutgoingQuick final : public OutgoingPieces<Stream> {
public:
  OutgoingQuick(QuickAnswer&& answer, const AnswerShape& shape) : owner_(std::move(answer.owner)) {
    const bool withBody = !shape.headOnly && answer.status != 304;
    this->sendPieces({asio::buffer(statusLine(shape.version, answer.status)), asio::buffer(answer.fields),
                      asio::buffer(connectionLine(shape)),
                      asio::buffer(answer.body.data(), withBody ? answer.body.size() : 0)});
  }

private:
  static std::string_view statusLine(unsigned version, unsigned status) {
    if (status == 304) return version == 10 ? "HTTP/1.0 304 Not Modified\r\n" : "HTTP/1.1 304 Not Modified\r\n";
    return version == 10 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
  }
  // What HTTP/1.0 and 1.1 assume differs: only the exception is said.
  static std::string_view connectionLine(const AnswerShape& shape) {
    if (shape.version == 10) return shape.keepAlive ? "Connection: keep-alive\r\n\r\n" : "\r\n";
    return shape.keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
  }

  const std::shared_ptr<const void> owner_;
};

template <class Stream>
std::unique_ptr<Outgoing<Stream>> outgoing(PreparedAnswer&& answer) {
  return std::visit(
      [&](auto&& body) -> std::unique_ptr<Outgoing<Stream>> {
        using Value = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Value, PreparedAnswer::FileBody>)
          return std::make_unique<OutgoingFile<Stream>>(std::move(answer.head), std::move(body),
                                                        answer.headOnly);
        else
          return std::make_unique<OutgoingBytes<Stream>>(std::move(answer.head), std::move(body),
                                                         answer.headOnly);
      },
      std::move(answer.body));
}

std::string takeBody(http::request_parser<http::empty_body>&) { return {}; }
std::string takeBody(http::request_parser<http::string_body>& parser) {
  return std::move(parser.get().body());
}
std::string takeBody(http::request_parser<http::file_body>& parser) {
  parser.get().body().close(); // written out; the handler reads it by its path
  return {};
}

// A request from the moment it is complete until its handler returns.
struct PendingRequest {
  PendingRequest(RequestInfo request, TemporaryFile bodyFile, ClientLimits::Slot slot,
                 AnswerShape answerShape)
      : info(std::move(request)), upload(std::move(bodyFile)), inFlight(std::move(slot)),
        shape(answerShape) {}
  RequestInfo info;
  TemporaryFile upload;
  ClientLimits::Slot inFlight;
  AnswerShape shape;
};

template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
  Connection(NetworkSocket socket, std::string remoteIP, ClientLimits::Slot slot,
             const ConnectionContext& context)
      : stream_(makeStream(std::move(socket), context)), timer_(transport().get_executor()),
        remoteIP_(std::move(remoteIP)), slot_(std::move(slot)), context_(context),
        config_(context.config), pace_(context.config) {}

  // Everything a connection does runs on its network thread, its start
  // included. It counts as silent from its acceptance, so the first accepted
  // are the oldest: it falls silent here, on the acceptor's thread, in the
  // order of acceptance; over TLS until its first request begins, as a
  // handshake takes a moment unless the client stalls in it. A close that
  // making room triggers is posted to the network thread and comes after the
  // start.
  void run() {
    presence_.emplace(context_.limits, closeWhileSilent());
    silent_ = true;
    presence_->silent();
    asio::post(transport().get_executor(), [self = this->shared_from_this()] { self->start(); });
  }

private:
  static constexpr bool kSecure = std::is_same_v<Stream, TlsStream>;
  enum class Then { ReadBody, NextRequest, Close };

  static Stream makeStream(NetworkSocket socket, const ConnectionContext& context) {
    if constexpr (kSecure) return Stream(std::move(socket), *context.tls);
    else return Stream(std::move(socket));
  }

  NetworkSocket& transport() { return beast::get_lowest_layer(stream_); }

  // Every step of a connection moves its deadline, mostly later. The one
  // timer behind it is set anew only when it must go off earlier, or when it
  // went off early and waits for the rest; so a step costs no timer work.
  void expireAt(Clock::time_point deadline) {
    deadline_ = deadline;
    if (deadline_ < timerExpiry_) setTimer();
  }
  void expireAfter(Clock::duration patience) { expireAt(Clock::now() + patience); }
  void expireNever() { deadline_ = Clock::time_point::max(); }

  void setTimer() {
    timerExpiry_ = deadline_;
    timer_.expires_at(deadline_);
    timer_.async_wait([weak = this->weak_from_this()](error_code ec) {
      const auto self = weak.lock();
      if (ec || !self) return; // set anew meanwhile, or the connection is gone
      self->timerExpiry_ = Clock::time_point::max();
      if (self->deadline_ == Clock::time_point::max()) return;
      if (Clock::now() < self->deadline_) return self->setTimer();
      error_code ignored;
      self->transport().close(ignored); // what waits ends with an error
    });
  }

  void start() {
    if constexpr (kSecure) {
      expireAfter(config_.headerTimeout);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](error_code ec) {
                                if (!ec) self->awaitRequest(self->config_.headerTimeout);
                              });
    } else {
      awaitRequest(config_.headerTimeout);
    }
  }

  // Waits for the first byte of a request, holding no buffer meanwhile, and
  // counts as silent until it comes.
  void awaitRequest(std::chrono::seconds patience) {
    if (buffer_.size() > 0) return readHead(); // sent along with the last one
    if (!silent_) {
      silent_ = true;
      presence_->silent();
    }
    buffer_.shrink_to_fit();
    expireAfter(patience);
    stream_.async_read_some(buffer_.prepare(kFirstReadSize),
                            [self = this->shared_from_this()](error_code ec, std::size_t n) {
                              self->silent_ = false;
                              self->presence_->speaking();
                              if (ec) return;
                              self->buffer_.commit(n);
                              self->readHead();
                            });
  }

  // What the limits call to make room: closes the connection on its thread,
  // unless a request has begun there meanwhile.
  std::function<void()> closeWhileSilent() {
    return [weak = this->weak_from_this(), executor = transport().get_executor()] {
      asio::post(executor, [weak] {
        const auto self = weak.lock();
        error_code ignored;
        if (self && self->silent_) self->transport().close(ignored);
      });
    };
  }

  void readHead() {
    headParser_.emplace();
    headParser_->header_limit(kHeaderLimit);
    headParser_->body_limit(boost::none); // the cap depends on the content type: onHead
    expireAfter(config_.headerTimeout);
    parseHead();
  }

  // Parses what has come and reads on while the head is incomplete; a head
  // sent in one piece costs one read.
  void parseHead() {
    if (buffer_.size() > 0) {
      error_code ec;
      buffer_.consume(headParser_->put(buffer_.data(), ec));
      if (ec != http::error::need_more) return onHead(ec);
    }
    stream_.async_read_some(buffer_.prepare(kFirstReadSize),
                            [self = this->shared_from_this()](error_code ec, std::size_t n) {
                              if (ec) return self->onHead(ec); // the client left or a limit cut it
                              self->buffer_.commit(n);
                              self->parseHead();
                            });
  }

  void onHead(error_code ec) {
    if (ec) return refuse(statusForReadError(ec));
    const http::request_header<>& head = headParser_->get();
    if (!isServedMethod(head.method())) return refuse(http::status::not_implemented);
    if (!head.target().starts_with('/')) return refuse(http::status::bad_request);
    if (const auto status = framingError(head)) return refuse(*status);
    if (headParser_->is_done()) return finishRequest(*headParser_);
    const std::uint64_t cap = isUpload(head) ? config_.maxUploadBytes : config_.maxBodyBytes;
    if (headParser_->content_length().value_or(0) > cap)
      return refuse(http::status::payload_too_large);
    if (beast::iequals(head[http::field::expect], "100-continue"))
      return send(prepareContinue(head.version()), Then::ReadBody);
    readBody();
  }

  void readBody() {
    pace_.restart();
    if (!isUpload(headParser_->get())) {
      memoryBody_.emplace(std::move(*headParser_));
      memoryBody_->body_limit(config_.maxBodyBytes);
      return readBodyPiece(*memoryBody_);
    }
    try {
      upload_ = TemporaryFile::create(config_.uploadFolder, "zira-upload-");
    } catch (const std::exception&) {
      return refuse(http::status::internal_server_error);
    }
    fileBody_.emplace(std::move(*headParser_));
    error_code ec;
    fileBody_->get().body().open(upload_.path().c_str(), beast::file_mode::write, ec);
    if (ec) return refuse(http::status::internal_server_error);
    fileBody_->body_limit(config_.maxUploadBytes);
    readBodyPiece(*fileBody_);
  }

  template <class Parser>
  void readBodyPiece(Parser& parser) {
    if (parser.is_done()) return finishRequest(parser);
    expireAt(pace_.deadline());
    http::async_read_some(stream_, buffer_, parser,
                          [self = this->shared_from_this(), &parser](error_code ec, std::size_t n) {
                            if (ec) return self->refuse(statusForReadError(ec));
                            self->pace_.moved(n);
                            self->readBodyPiece(parser);
                          });
  }

  template <class Parser>
  void finishRequest(Parser& parser) {
    expireNever(); // the handler takes its time; the client waits
    std::string body = takeBody(parser);
    dispatch(parser.get().base(), parser.keep_alive(), std::move(body));
    dropParsers();
  }

  void dropParsers() {
    headParser_.reset();
    memoryBody_.reset();
    fileBody_.reset();
  }

  // Answers the request at once when the quick handler can; else hands it on
  // to be handled in its turn. A quick answer waits for no handler, so it
  // counts against no limit of requests in flight.
  void dispatch(const http::request_header<>& head, bool keepAlive, std::string body) {
    const AnswerShape shape{head.version(), keepAlive, head.method() == http::verb::head, kSecure,
                            chooseEncoding(head[http::field::accept_encoding])};
    owed_.emplace(context_.answers);
    if (head.method() != http::verb::post && answerQuickly(head, shape)) return;
    std::optional<ClientLimits::Slot> inFlight = context_.limits.admitRequest(remoteIP_);
    if (!inFlight) return refuse(http::status::service_unavailable);
    RequestInfo info = toRequestInfo(head, std::move(body), upload_.path(), remoteIP_, kSecure);
    info.handlers = &context_.handlers;
    pending_.emplace(std::move(info), std::move(upload_), std::move(*inFlight), shape);
    context_.handlers.run([self = this->shared_from_this()] { self->handle(); });
  }

  bool answerQuickly(const http::request_header<>& head, const AnswerShape& requested) {
    if (!context_.quick) return false;
    const QuickRequest request{head.target(),
                               head[http::field::if_none_match],
                               head[http::field::if_modified_since],
                               head[http::field::range],
                               head[http::field::if_range],
                               requested.encoding,
                               kSecure};
    QuickAnswer answer;
    try {
      if (!context_.quick(request, answer)) return false;
    } catch (const std::exception&) {
      return false; // the handler meets the same failure and answers it
    }
    const AnswerShape shape = shapeNow(requested);
    send(std::make_unique<OutgoingQuick<Stream>>(std::move(answer), shape), afterAnswer(shape));
    return true;
  }

  // On a handler thread: the answer is made there too, and sent from the network thread.
  void handle() {
    ResponseInfo response = runHandler(context_.handler, pending_->info);
    const AnswerShape shape = shapeNow(pending_->shape);
    pending_.reset(); // the upload goes, and the request no longer counts as in flight
    asio::dispatch(transport().get_executor(), [self = this->shared_from_this(),
                                                answer = prepareAnswer(response, shape),
                                                then = afterAnswer(shape)]() mutable {
      self->send(std::move(answer), then);
    });
  }

  // The shape as the answer goes out: once the server stops, connections close after it.
  AnswerShape shapeNow(AnswerShape shape) const {
    shape.keepAlive = shape.keepAlive && !context_.answers.closing();
    return shape;
  }

  static Then afterAnswer(const AnswerShape& shape) { return shape.keepAlive ? Then::NextRequest : Then::Close; }

  void send(PreparedAnswer&& answer, Then then) { send(outgoing<Stream>(std::move(answer)), then); }

  void send(std::unique_ptr<Outgoing<Stream>> answer, Then then) {
    answer_ = std::move(answer);
    then_ = then;
    pace_.restart();
    writePiece();
  }

  void writePiece() {
    if (answer_->finished()) {
      answer_.reset();
      owed_.reset();
      return proceed();
    }
    expireAt(pace_.deadline());
    answer_->writeSome(stream_, [self = this->shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return;
      self->pace_.moved(n);
      self->writePiece();
    });
  }

  void proceed() {
    switch (then_) {
    case Then::ReadBody:
      return readBody();
    case Then::NextRequest:
      if (context_.answers.closing()) return closeGracefully();
      return awaitRequest(config_.idleTimeout);
    case Then::Close:
      return closeGracefully();
    }
  }

  // No answer (client gone, limit cut) just ends the connection.
  void refuse(std::optional<http::status> status) {
    dropParsers();
    upload_.remove();
    if (status) send(prepareRefusal(*status, kSecure), Then::Close);
  }

  void closeGracefully() {
    expireAfter(kLingerTime);
    if constexpr (kSecure) {
      stream_.async_shutdown([self = this->shared_from_this()](error_code) {});
    } else {
      error_code ignored;
      transport().shutdown(NetworkSocket::shutdown_send, ignored);
      discardRest(kLingerBytes);
    }
  }

  void discardRest(std::size_t budget) {
    buffer_.consume(buffer_.size());
    transport().async_read_some(
        buffer_.prepare(kFirstReadSize),
        [self = this->shared_from_this(), budget](error_code ec, std::size_t n) {
          if (ec || n >= budget) return;
          self->discardRest(budget - n);
        });
  }

  Stream stream_;
  Timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();     // when the connection is cut
  Clock::time_point timerExpiry_ = Clock::time_point::max(); // when timer_ goes off; max: it waits for nothing
  const std::string remoteIP_;
  const ClientLimits::Slot slot_;
  std::optional<ClientLimits::Presence> presence_; // from run() on
  bool silent_ = false; // waiting for a request's first byte; on the network thread
  const ConnectionContext& context_;
  const HttpServerConfig& config_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> headParser_;
  std::optional<http::request_parser<http::string_body>> memoryBody_;
  std::optional<http::request_parser<http::file_body>> fileBody_;
  TemporaryFile upload_; // the file fileBody_ writes
  std::optional<PendingRequest> pending_;
  std::optional<PendingAnswers::Debt> owed_; // from a complete request until its answer is out
  TransferPace pace_;
  std::unique_ptr<Outgoing<Stream>> answer_;
  Then then_ = Then::Close;
};

} // namespace

void serveConnection(NetworkSocket socket, std::string remoteIP, ClientLimits::Slot slot,
                     const ConnectionContext& context) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (context.tls)
    std::make_shared<Connection<TlsStream>>(std::move(socket), std::move(remoteIP),
                                            std::move(slot), context)
        ->run();
  else
    std::make_shared<Connection<PlainStream>>(std::move(socket), std::move(remoteIP),
                                              std::move(slot), context)
        ->run();
}

} // namespace platform
