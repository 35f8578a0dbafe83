#include "platform/httpanswer.h"

#include "platform/httpresponsefields.h"

#include <boost/beast/http/empty_body.hpp>

namespace platform {
namespace beast = boost::beast;
namespace http = beast::http;
namespace {

constexpr const char* kServerName = "ZIRArivada";
// How long a client held back by its in-flight limit should wait.
constexpr const char* kRetryAfterSeconds = "5";

ResponseInfo errorResponse(const std::string& message) {
  ResponseInfo response;
  response.contentText = internalErrorText(message);
  return response;
}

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

http::response_header<> startHead(http::status status, unsigned version, bool keepAlive) {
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
    PreparedAnswer::FileBody file;
    beast::error_code ec;
    file.open(content.filePath.c_str(), beast::file_mode::scan, ec);
    if (ec) // the error text takes the stream's place
      response = errorResponse("Datei konnte nicht geöffnet werden: " + ec.message());
    else
      answer.body = std::move(file);
  }
  answer.head = startHead(http::int_to_status(response.status), shape.version, shape.keepAlive);
  addResponseFields(response, answer.head);
  addSecurityFields(answer.head, shape.secure); // after the handler's lines: they cannot weaken it
  switch (content.kind) {
  case ContentStream::Kind::File:
    break; // opened above
  case ContentStream::Kind::Memory:
    answer.body = PreparedAnswer::MemoryBody(reinterpret_cast<const char*>(content.memory),
                                             content.memorySize);
    break;
  case ContentStream::Kind::Bytes:
    answer.body = std::move(content.bytes);
    break;
  case ContentStream::Kind::Shared:
    answer.body = std::move(content.shared);
    break;
  case ContentStream::Kind::None:
    answer.body = encodeContentText(response);
    break;
  }
  return answer;
}

PreparedAnswer prepareRefusal(http::status status, bool secure) {
  PreparedAnswer answer;
  answer.head = startHead(status, 11, false);
  answer.head.set(http::field::content_type, "text/plain; charset=UTF-8");
  addSecurityFields(answer.head, secure);
  if (status == http::status::service_unavailable)
    answer.head.set(http::field::retry_after, kRetryAfterSeconds);
  answer.body = refusalText(status);
  return answer;
}

PreparedAnswer prepareContinue(unsigned version) {
  PreparedAnswer answer;
  answer.head.result(http::status::continue_);
  answer.head.version(version);
  return answer;
}

} // namespace platform
