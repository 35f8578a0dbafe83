#pragma once
// The request as every handler receives it and the response it fills.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class HandlerQueue;

struct RequestInfo {
  std::string method;      // "GET", "HEAD", "POST"
  std::string document;    // path part of the URL, decoded, beginning with "/"
  std::string query;       // raw query string, as sent
  // One "name=value" entry per query or form parameter, decoded; the bytes a
  // client sent are read as Windows-1252 characters (held as UTF-8 here).
  std::vector<std::string> params;
  std::vector<std::pair<std::string, std::string>> cookies;
  std::string remoteIP;
  std::string host;        // the Host header
  std::string userAgent;
  std::string origin;       // the Origin header
  std::string secFetchSite; // the Sec-Fetch-Site header
  // Headers of conditional and partial requests, and the codings the client accepts.
  std::string ifNoneMatch, ifModifiedSince, range, ifRange, acceptEncoding;
  std::string contentType;  // of the body
  // The posted body, raw bytes; empty when it went to bodyFile instead.
  std::string body;
  // A multipart/form-data body lies in this temporary file, which is removed
  // once the handler has returned; empty for every other body.
  std::string bodyFile;
  bool secure = false;     // arrived over TLS
  // Where the handler may lend its place while it waits for an outside
  // service (HandlerQueue::lend); null when it runs outside the server.
  HandlerQueue* handlers = nullptr;

  // The parameter list joined into one text, each line followed by CR LF.
  std::string paramText() const;
  // True when a line of the list carries the name (in any case).
  bool hasparam(const std::string& name) const;
  // The value of the first line that carries the name (in any case); empty
  // when none does. Unlike getparam it never finds the name inside another
  // parameter's value.
  std::string param(const std::string& name) const;
  // A parameter the server sets: it replaces every line of that name (in any
  // case) the client sent and comes first, so every reader finds it.
  void setparam(const std::string& name, const std::string& value);
  std::string cookie(const std::string& name) const; // empty when absent
};

struct ResponseCookie {
  std::string name;
  std::string value;
  std::string path = "/";
  bool httpOnly = false;
  bool secure = false;
  std::string sameSite; // "Lax", "Strict" or empty
  long maxAgeSeconds = -1; // -1: session cookie
};

// Raw bytes sent as they are, without any code page conversion.
struct ContentStream {
  enum class Kind { None, File, Memory, Bytes, Shared };
  Kind kind = Kind::None;
  std::string filePath;                   // Kind::File: streamed from disk
  const unsigned char* memory = nullptr;  // Kind::Memory: static program data
  std::size_t memorySize = 0;
  std::string bytes;                      // Kind::Bytes: produced by a handler
  std::shared_ptr<const std::string> shared; // Kind::Shared: held by others too (a cached file)
  // Only a part goes out (a byte range): partSize bytes from partFirst on.
  std::uint64_t partFirst = 0;
  std::optional<std::uint64_t> partSize; // unset: the whole content

  static ContentStream fromFile(std::string path);
  static ContentStream fromMemory(const unsigned char* data, std::size_t size);
  static ContentStream fromBytes(std::string data);
  static ContentStream fromShared(std::shared_ptr<const std::string> data);
  bool empty() const { return kind == Kind::None; }
};

struct ResponseInfo {
  // UTF-8 here; sent in the charset its content type names, else in
  // Windows-1252 (see encodeContentText).
  std::string contentText;
  ContentStream contentStream; // when set, it is sent instead of contentText
  // Empty: "text/html; charset=ISO-8859-1", or for a stream from a .js file
  // "text/javascript; charset=ISO-8859-1" (the browser runs no script sent as
  // text/html under nosniff).
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers; // extra header lines
  std::vector<ResponseCookie> cookies;
  // 200 but where the answer says what went wrong: a page not found (404),
  // the database out of reach (503).
  unsigned status = 200;
};

inline constexpr const char* kDefaultContentType = "text/html; charset=ISO-8859-1";

// The answer to a failure nobody else caught; sent with code 200 like any page.
std::string internalErrorText(const std::string& message);

} // namespace platform
