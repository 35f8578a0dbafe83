/*
 * Implements the test HTTP client on Boost.Beast over one stream, either plain TCP or TLS over
 * TCP, chosen in the constructor. Every network step goes through Impl::run. It sets the stream's
 * expiry, starts one asynchronous operation and drives the private io_context until that operation
 * ends, turning any error into std::runtime_error. request() is send() followed by receive(), and
 * the flat buffer is kept between reads, so bytes read past one reply serve the next. The free
 * functions below write self-signed PEM certificates with OpenSSL, encode form bodies, pick the
 * session cookie from a reply and log in through the service form.
 */
#include "support/httpclient.h"

#include "platform/urlcodec.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>

#include <limits>
#include <optional>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Scans the headers in received order, so with a repeated field the first value wins.
// beast::iequals ignores ASCII case.
std::string HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (beast::iequals(key, name)) return value;
  return {};
}

std::vector<std::string> HttpReply::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (beast::iequals(key, name)) values.push_back(value);
  return values;
}

// Exactly one of plain and secure is set, by the HttpClient constructor. tcp() and withStream
// choose whichever is present. io and tlsContext are declared before the streams, so they exist
// when a stream is emplaced and are destroyed after it.
struct HttpClient::Impl {
  Impl(std::uint16_t p, HttpClientOptions o) : host("127.0.0.1:" + std::to_string(p)), options(o) {}

  // For TLS, expiry, binding and shutdown act on the TCP layer beneath the SSL stream.
  beast::tcp_stream& tcp() { return secure ? beast::get_lowest_layer(*secure) : *plain; }

  template <class Operation>
  void withStream(Operation operation) {
    // Passes the concrete stream type, so generic lambdas are instantiated once for each kind of
    // stream.
    if (secure) operation(*secure);
    else operation(*plain);
  }

  // Starts one asynchronous operation and runs it to its end within the limit.
  template <class Start>
  void run(std::string_view what, Start start) {
    beast::error_code result;
    tcp().expires_after(options.timeout);
    // The handler only records the error code. A deadline that expires reaches it as
    // beast::error::timeout and is thrown like any other error.
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // restart() is needed because the previous run() left the context stopped. run() then returns
    // as soon as this single operation has completed.
    io.restart();
    io.run();
    if (result) throw std::runtime_error(std::string(what) + ": " + result.message());
  }

  const std::string host; // as a browser sends it: address and port
  HttpClientOptions options;
  asio::io_context io;
  asio::ssl::context tlsContext{asio::ssl::context::tls_client};
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  // Survives between receive() calls: bytes of a following reply that arrived with one reply wait
  // here. waitReadable checks it first.
  beast::flat_buffer buffer;
};

HttpClient::HttpClient(std::uint16_t port, HttpClientOptions options)
    : impl_(std::make_unique<Impl>(port, options)) {
  Impl& impl = *impl_;
  if (options.tls) {
    // The server's certificate is not checked, so a self-signed one is accepted.
    impl.tlsContext.set_verify_mode(asio::ssl::verify_none);
    if (options.maxTlsVersion) {
      // Old protocol versions need the lowest security level to be offered at all.
      SSL_CTX_set_security_level(impl.tlsContext.native_handle(), 0);
      // The floor is TLS 1.0 and the ceiling is the option. For example, TLS1_1_VERSION makes the
      // client offer only 1.0 and 1.1.
      SSL_CTX_set_min_proto_version(impl.tlsContext.native_handle(), TLS1_VERSION);
      SSL_CTX_set_max_proto_version(impl.tlsContext.native_handle(), options.maxTlsVersion);
    }
    impl.secure.emplace(impl.io, impl.tlsContext);
  } else {
    impl.plain.emplace(impl.io);
  }
  const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  // Binding needs an open socket. Port 0 lets the system pick the source port, and async_connect
  // then uses this already open socket.
  if (!options.localAddress.empty()) {
    impl.tcp().socket().open(server.protocol());
    impl.tcp().socket().bind({asio::ip::make_address(options.localAddress), 0});
  }
  // Connect and handshake each run under options.timeout. A failure throws from the constructor,
  // so no client exists without a connection.
  impl.run("connect", [&](auto done) { impl.tcp().async_connect(server, done); });
  if (impl.secure)
    impl.run("handshake", [&](auto done) {
      impl.secure->async_handshake(asio::ssl::stream_base::client, done);
    });
}

HttpClient::~HttpClient() { close(); }

void HttpClient::send(const HttpCall& call) {
  http::request<http::string_body> message;
  message.method_string(call.method);
  message.target(call.target);
  message.version(call.version);
  message.set(http::field::host, impl_->host);
  // insert rather than set, so a header named twice in call.headers is sent twice.
  for (const auto& [name, value] : call.headers) message.insert(name, value);
  if (!call.cookies.empty()) {
    std::string line;
    // For example, {{"a","1"},{"b","2"}} becomes the single line "a=1; b=2".
    for (const auto& [name, value] : call.cookies)
      line += (line.empty() ? "" : "; ") + name + '=' + value;
    message.set(http::field::cookie, line);
  }
  if (!call.contentType.empty()) message.set(http::field::content_type, call.contentType);
  message.body() = call.body;
  // prepare_payload sets Content-Length. A POST with an empty body still gets "Content-Length: 0",
  // while a GET without a body gets no such field.
  if (!call.body.empty() || call.method == "POST") message.prepare_payload();
  impl_->withStream([&](auto& stream) {
    impl_->run("send", [&](auto done) { http::async_write(stream, message, done); });
  });
}

// The bytes go out unchanged, with no Host header or framing added.
void HttpClient::sendRaw(const std::string& bytes) {
  impl_->withStream([&](auto& stream) {
    impl_->run("send", [&](auto done) { asio::async_write(stream, asio::buffer(bytes), done); });
  });
}

HttpReply HttpClient::receive(bool toHeadRequest) {
  http::response_parser<http::string_body> parser;
  // The limit is lifted so a reply of any size is read whole.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  // For a HEAD reply the parser expects no body even if Content-Length is given. Otherwise it
  // would wait for body bytes until the timeout.
  parser.skip(toHeadRequest);
  impl_->withStream([&](auto& stream) {
    impl_->run("receive",
               [&](auto done) { http::async_read(stream, impl_->buffer, parser, done); });
  });
  const auto& message = parser.get();
  HttpReply reply;
  reply.status = static_cast<int>(message.result_int());
  // Every field is copied in order, so repeated fields such as Set-Cookie all stay.
  for (const auto& field : message)
    reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  reply.body = message.body();
  return reply;
}

HttpReply HttpClient::request(const HttpCall& call) {
  send(call);
  // HEAD is recognised by the method string alone, so "head" in lower case would be read as
  // expecting a body.
  return receive(call.method == "HEAD");
}

HttpReply HttpClient::get(const std::string& target, const HeaderList& cookies) {
  HttpCall call;
  call.target = target;
  call.cookies = cookies;
  return request(call);
}

HttpReply HttpClient::postForm(const std::string& target, const std::string& body,
                               const HeaderList& cookies) {
  HttpCall call;
  call.method = "POST";
  call.target = target;
  call.body = body;
  call.contentType = "application/x-www-form-urlencoded";
  call.cookies = cookies;
  return request(call);
}

bool HttpClient::waitReadable(std::chrono::milliseconds wait) {
  // Buffered bytes count as readable without touching the socket. Otherwise poll on the raw
  // descriptor, which also reports POLLIN at end of stream, so a close counts too.
  if (impl_->buffer.size() > 0) return true;
  pollfd watched{impl_->tcp().socket().native_handle(), POLLIN, 0};
  return ::poll(&watched, 1, static_cast<int>(wait.count())) > 0;
}

bool HttpClient::waitClosed(std::chrono::milliseconds wait) {
  beast::error_code result;
  // One deadline covers the whole wait, not each read.
  impl_->tcp().expires_after(wait);
  impl_->withStream([&](auto& stream) {
    // Reads and discards until any error. End of stream or a reset gives true, and only expiry of
    // the deadline gives false.
    while (!result) {
      stream.async_read_some(impl_->buffer.prepare(4096),
                             [&result](beast::error_code ec, std::size_t) { result = ec; });
      impl_->io.restart();
      impl_->io.run();
      impl_->buffer.consume(impl_->buffer.size());
    }
  });
  return result != beast::error::timeout;
}

void HttpClient::close() {
  // Errors are ignored, so close() also works after the server has closed and again from the
  // destructor.
  beast::error_code ignored;
  impl_->tcp().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  impl_->tcp().socket().close(ignored);
}

namespace {

// A deleter that calls the OpenSSL free function given as a template argument, so keys,
// certificates and BIOs are freed on every exit, exceptions included.
template <class T, void (*Free)(T*)>
struct Releaser {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Releaser<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Releaser<BIO, BIO_free_all>>;

// The returned BIO is a temporary at the call site, freed with BIO_free_all at the end of that
// full expression, which closes the file.
BioPtr openForWriting(const std::string& path) {
  BioPtr file(BIO_new_file(path.c_str(), "w"));
  if (!file) throw std::runtime_error("cannot write " + path);
  return file;
}

} // namespace

std::pair<std::string, std::string> makeSelfSignedCertificate(const std::filesystem::path& folder,
                                                              KeyKind kind) {
  // EC keys use the P-256 curve, and the other kind is a 2048-bit RSA key. A null from either
  // generator is caught two lines below.
  KeyPtr key(kind == KeyKind::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  CertPtr certificate(X509_new());
  if (!key || !certificate) throw std::runtime_error("cannot create a key");
  // The version field counts from zero, so 2 means an X.509 v3 certificate.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from one hour before now until 24 hours after, so small clock differences do not make it
  // invalid.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same name, as in any self-signed certificate, which is then signed
  // with its own key.
  X509_set_issuer_name(certificate.get(), name);
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign the certificate");

  const std::string certificatePath = (folder / "ssl.cer").string();
  const std::string keyPath = (folder / "ssl.key").string();
  // || stops early: if the certificate cannot be written, the key file is never opened.
  if (PEM_write_bio_X509(openForWriting(certificatePath).get(), certificate.get()) != 1 ||
      PEM_write_bio_PrivateKey(openForWriting(keyPath).get(), key.get(), nullptr, nullptr, 0,
                               nullptr, nullptr) != 1)
    throw std::runtime_error("cannot write the certificate files");
  return {certificatePath, keyPath};
}

std::string formencode(const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // Names are appended as given, and only values are percent-encoded. For example,
    // {{"a","1"},{"b","2"}} gives "a=1&b=2".
    body += name + '=' + platform::percentEncode(value);
  }
  return body;
}

std::string sessioncookie(const HttpReply& reply) {
  for (const std::string& line : reply.headerValues("Set-Cookie"))
    if (line.starts_with("session=")) return line.substr(8, line.find(';') - 8);
  return {};
}

std::string loginsession(std::uint16_t port, const FormFields& fields) {
  // action=anmelden comes first, then the caller's fields in their order. The temporary client
  // lives for this one request.
  FormFields form = {{"action", "anmelden"}};
  form.insert(form.end(), fields.begin(), fields.end());
  return sessioncookie(HttpClient(port).postForm("/service.html", formencode(form)));
}
