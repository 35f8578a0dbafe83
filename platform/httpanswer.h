#pragma once
// What the HTTP server sends: the handler's ResponseInfo or the server's own
// refusal, as a Beast head and the body it goes out with. Every answer but
// an interim one carries the security headers.
#include "platform/httpcompression.h"
#include "platform/httpfilebody.h"
#include "platform/httptypes.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/status.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace platform {

struct PreparedAnswer {
  using MemoryBody = boost::beast::http::span_body<const char>::value_type;
  using FileBody = PieceFileBody::value_type;
  // Bytes held by others too (a cached file), or a part of them (a byte
  // range); kept alive until the answer is out.
  struct SharedBytes {
    std::shared_ptr<const std::string> bytes;
    std::size_t first = 0; // where the part begins
    std::size_t size = 0;  // bytes sent from there
  };

  boost::beast::http::response_header<> head;
  std::variant<std::string, MemoryBody, FileBody, SharedBytes> body; // a text, static data, a file, shared bytes
  bool headOnly = false; // the answer to a HEAD request: the head alone
};

// How the request shapes its answer.
struct AnswerShape {
  unsigned version = 11;
  bool keepAlive = false;
  bool headOnly = false;
  bool secure = false; // over TLS
  // The coding the client accepts best (chooseEncoding of its Accept-Encoding).
  ContentEncoding encoding = ContentEncoding::Identity;
};

// Runs the handler; a failure it lets escape becomes the internal-error page.
ResponseInfo runHandler(const std::function<void(RequestInfo&, ResponseInfo&)>& handler,
                        RequestInfo& request);

// The handler's status and content: the stream when set (a file that cannot
// be opened gives the internal-error page instead), or the part of it the
// stream names, else the text. A text of a compressible type over
// kMinCompressedSize goes out in the coding the shape names, unless the
// handler coded its answer itself (Content-Encoding); every answer of a
// compressible type says "Vary: Accept-Encoding", since the same address
// may come coded or not.
PreparedAnswer prepareAnswer(ResponseInfo& response, const AnswerShape& shape);

// The server's own answer to a request it does not hand on, with a short
// German text; the connection closes after it.
PreparedAnswer prepareRefusal(boost::beast::http::status status, bool secure);

// "100 Continue" before a body the client waits to send.
PreparedAnswer prepareContinue(unsigned version);

// The header lines of a head (each ending in CR LF) once the body is known
// to have bodySize bytes: Content-Length added where the status has a body.
std::string headLines(boost::beast::http::response_header<>&& head, std::size_t bodySize);

// The header lines prepareAnswer gives a response whose stream holds shared
// bytes, for a connection kept alive (HTTP/1.1, no Connection line): what a
// quick handler makes once per file version and answers with again and again.
std::string quickFields(ResponseInfo& response, bool secure);

} // namespace platform
