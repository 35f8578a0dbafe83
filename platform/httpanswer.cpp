/*
 * Turns a handler's ResponseInfo into a PreparedAnswer, which is a Beast response head plus one of
 * several body forms. runHandler runs the handler and replaces any exception with an
 * internal-error response. prepareAnswer opens a file body first, so that a failed open can still
 * replace the response before the head is built. It then adds the handler's fields followed by the
 * security fields, takes the body from the content stream's kind and compresses plain text when
 * that pays. prepareRefusal, prepareContinue and headLines build the fixed answers and header
 * text; quickFields passes prepareAnswer's head to headLines.
 */
#include "platform/httpanswer.h"

#include "platform/httpresponsefields.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>

#include <algorithm>
#include <utility>

namespace platform {
namespace beast = boost::beast;
namespace http = beast::http;
namespace {

// Sent as the Server field of every head built by startHead.
constexpr const char* kServerName = "ZIRArivada";
// How long a client held back by its in-flight limit should wait.
constexpr const char* kRetryAfterSeconds = "5";

ResponseInfo errorResponse(const std::string& message) {
  // Only contentText is filled; every other field keeps its ResponseInfo default.
  ResponseInfo response;
  response.contentText = internalErrorText(message);
  return response;
}

// Each refusal status has its own German text, and any other status gets a generic one.
std::string refusalText(http::status status) {
  switch (status) {
  case http::status::bad_request:
    return "Die Anfrage ist fehlerhaft.";
  case http::status::payload_too_large:
    return "Die Anfrage ist zu groß.";
  case http::status::request_header_fields_too_large:
    return "Die Kopfzeilen der Anfrage sind zu lang.";
  case http::status::not_implemented:
    return "Diese Art von Anfrage wird nicht unterstützt.";
  case http::status::service_unavailable:
    return "Zu viele gleichzeitige Anfragen von dieser Adresse. Bitte gleich noch einmal "
           "versuchen.";
  default:
    return "Die Anfrage konnte nicht bearbeitet werden.";
  }
}

// The part of a content of the given size that goes out: {first, size}.
std::pair<std::uint64_t, std::uint64_t> partOf(const ContentStream& content, std::uint64_t whole) {
  // With whole 100, partFirst 90 and partSize 20 this gives {90, 10}. Without partSize the rest of
  // the content is sent, and a first beyond the end gives size 0.
  const std::uint64_t first = std::min(content.partFirst, whole);
  return {first, std::min(content.partSize.value_or(whole), whole - first)};
}

// The text in the shape's coding when that pays; sets Content-Encoding then.
std::string codedText(std::string text, const ResponseInfo& response, const AnswerShape& shape,
                      http::fields& head) {
  // No coding for identity, small texts, types that do not compress, a Content-Encoding the
  // handler set itself, or 304/204, which carry no body.
  if (shape.encoding == ContentEncoding::Identity || text.size() < kMinCompressedSize ||
      !isCompressibleType(contentTypeOf(response)) || hasHeader(response, "Content-Encoding") ||
      response.status == 304 || response.status == 204)
    return text;
  try {
    std::string coded = compress(text, shape.encoding, CompressionEffort::Fast);
    // The field is set only after compress returns, so a throw leaves the head untouched.
    head.set(http::field::content_encoding, encodingToken(shape.encoding));
    return coded;
  } catch (const std::exception&) {
    return text; // uncoded is still an answer
  }
}

http::response_header<> startHead(http::status status, unsigned version, bool keepAlive) {
  // A whole response with an empty body is built only to get its header, which is then moved out.
  http::response<http::empty_body> head{status, version};
  head.set(http::field::server, kServerName);
  head.keep_alive(keepAlive);
  return std::move(head.base());
}

} // namespace

ResponseInfo runHandler(const std::function<void(RequestInfo&, ResponseInfo&)>& handler,
                        RequestInfo& request) {
  ResponseInfo response;
  try {
    // On any exception the response is replaced by a fresh one, discarding whatever the handler
    // had already filled in.
    handler(request, response);
  } catch (const std::exception& e) {
    response = errorResponse(e.what());
  } catch (...) {
    response = errorResponse("Unbekannter Fehler");
  }
  return response;
}

PreparedAnswer prepareAnswer(ResponseInfo& response, const AnswerShape& shape) {
  PreparedAnswer answer;
  answer.headOnly = shape.headOnly;
  ContentStream& content = response.contentStream;
  if (content.kind == ContentStream::Kind::File) {
    beast::http::file_body::value_type file;
    beast::error_code ec;
    // Opened before the head is built, because a failed open replaces the response and the head
    // must describe the replacement.
    file.open(content.filePath.c_str(), beast::file_mode::scan, ec);
    if (ec) { // the error text takes the stream's place
      response = errorResponse("Datei konnte nicht geöffnet werden: " + ec.message());
    } else {
      // The part is computed against the file's actual size on disk.
      const auto [first, size] = partOf(content, file.size());
      answer.body = PreparedAnswer::FileBody{std::move(file), first, size};
    }
  }
  answer.head = startHead(http::int_to_status(response.status), shape.version, shape.keepAlive);
  addResponseFields(response, answer.head);
  addSecurityFields(answer.head, shape.secure); // after the handler's lines: they cannot weaken it
  // Vary is added for every compressible type, even when this answer goes out uncoded, unless the
  // handler already set one.
  if (isCompressibleType(contentTypeOf(response)) && !hasHeader(response, "Vary"))
    answer.head.set(http::field::vary, "Accept-Encoding");
  switch (content.kind) {
  case ContentStream::Kind::File:
    break; // opened above
  case ContentStream::Kind::Memory: {
    const auto [first, size] = partOf(content, content.memorySize);
    answer.body = PreparedAnswer::MemoryBody(reinterpret_cast<const char*>(content.memory) + first, size);
    break;
  }
  case ContentStream::Kind::Bytes: {
    const auto [first, size] = partOf(content, content.bytes.size());
    answer.body = content.bytes.substr(first, size);
    break;
  }
  case ContentStream::Kind::Shared: {
    // A null shared pointer counts as size 0.
    const auto [first, size] = partOf(content, content.shared ? content.shared->size() : 0);
    answer.body = PreparedAnswer::SharedBytes{std::move(content.shared), first, size};
    break;
  }
  case ContentStream::Kind::None:
    // Only text content is encoded here and possibly compressed; the other kinds go out as they
    // are.
    answer.body = codedText(encodeContentText(response), response, shape, answer.head);
    break;
  }
  // These answers have no body; one given anyway would fail the serializer.
  if (response.status == 304 || response.status == 204) answer.body = std::string();
  return answer;
}

PreparedAnswer prepareRefusal(http::status status, bool secure) {
  PreparedAnswer answer;
  // Refusals always use HTTP/1.1 with keep-alive off, so the connection is not reused after one.
  answer.head = startHead(status, 11, false);
  answer.head.set(http::field::content_type, "text/plain; charset=UTF-8");
  addSecurityFields(answer.head, secure);
  if (status == http::status::service_unavailable)
    answer.head.set(http::field::retry_after, kRetryAfterSeconds);
  answer.body = refusalText(status);
  return answer;
}

std::string headLines(http::response_header<>&& head, std::size_t bodySize) {
  http::response<http::span_body<const char>> message(std::move(head));
  // The body is a span of bodySize with no data, only so that prepare_payload writes a matching
  // Content-Length; it is never read.
  message.body() = PreparedAnswer::MemoryBody(static_cast<const char*>(nullptr), bodySize);
  // 1xx answers carry no length fields, so prepare_payload is skipped for them.
  if (http::to_status_class(message.result()) != http::status_class::informational)
    message.prepare_payload();
  std::string lines;
  // The result holds only the fields, each as "Name: value\r\n", without a status line.
  for (const auto& field : message) {
    lines.append(field.name_string());
    lines += ": ";
    lines.append(field.value());
    lines += "\r\n";
  }
  return lines;
}

std::string quickFields(ResponseInfo& response, bool secure) {
  // Identity encoding, so the text is never compressed here.
  const AnswerShape shape{11, true, false, secure, ContentEncoding::Identity};
  PreparedAnswer answer = prepareAnswer(response, shape);
  const auto* shared = std::get_if<PreparedAnswer::SharedBytes>(&answer.body);
  // Only a Shared body adds its size to Content-Length; every other kind is counted as 0.
  return headLines(std::move(answer.head), shared ? shared->size : 0);
}

PreparedAnswer prepareContinue(unsigned version) {
  PreparedAnswer answer;
  // The head gets only the status and version: no fields, and the body keeps its default.
  answer.head.result(http::status::continue_);
  answer.head.version(version);
  return answer;
}

} // namespace platform
