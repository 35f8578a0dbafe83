/*
 * Implements the parameter helpers of RequestInfo and the ContentStream factories. The helpers
 * search and edit the list of "name=value" lines by name, without regard to case. Each factory
 * sets a stream's kind together with the one field that kind uses.
 */
#include "platform/httptypes.h"

#include "platform/textcodec.h"

#include <algorithm>

namespace platform {

// Inside each value, CR LF becomes LF, and each line then ends in CR LF. For example, params
// {"a=1\r\n2", "b=3"} give "a=1\n2\r\nb=3\r\n".
std::string RequestInfo::paramText() const {
  std::string text;
  for (const std::string& param : params) {
    // A line break inside a value is kept as LF alone: CR LF ends a line, so
    // a value could otherwise forge a parameter line of its own.
    for (std::size_t pos = 0;;) {
      const auto at = param.find("\r\n", pos);
      text.append(param, pos, at == std::string::npos ? std::string::npos : at - pos);
      if (at == std::string::npos) break;
      text += '\n';
      pos = at + 2;
    }
    text += "\r\n";
  }
  return text;
}

namespace {

// Whether a parameter line carries the name, in any case.
auto namesparam(const std::string& name) {
  // Compares the lowered name plus "=" with the lowered start of the line, so "id" matches "ID=5"
  // but not "idx=5" or "x=id".
  return [prefix = asciiLower(name) + "="](const std::string& line) {
    return asciiLower(std::string_view(line).substr(0, prefix.size())) == prefix;
  };
}

} // namespace

bool RequestInfo::hasparam(const std::string& name) const {
  return std::any_of(params.begin(), params.end(), namesparam(name));
}

std::string RequestInfo::param(const std::string& name) const {
  const auto line = std::find_if(params.begin(), params.end(), namesparam(name));
  // The value starts after the name and its "=": for the line "ID=5" and the name "id", substr(3)
  // gives "5".
  return line == params.end() ? std::string() : line->substr(name.size() + 1);
}

void RequestInfo::setparam(const std::string& name, const std::string& value) {
  // Every line of that name is dropped before the new line goes to the front, so param() returns
  // this value and no client line of the name remains.
  std::erase_if(params, namesparam(name));
  params.insert(params.begin(), name + "=" + value);
}

std::string RequestInfo::cookie(const std::string& name) const {
  // Unlike parameters, cookie names compare case-sensitively, and the first cookie of that name
  // wins.
  for (const auto& [cookieName, value] : cookies)
    if (cookieName == name) return value;
  return {};
}

ContentStream ContentStream::fromFile(std::string path) {
  ContentStream stream;
  stream.kind = Kind::File;
  stream.filePath = std::move(path);
  return stream;
}

ContentStream ContentStream::fromMemory(const unsigned char* data, std::size_t size) {
  ContentStream stream;
  stream.kind = Kind::Memory;
  stream.memory = data;
  stream.memorySize = size;
  return stream;
}

ContentStream ContentStream::fromBytes(std::string data) {
  ContentStream stream;
  stream.kind = Kind::Bytes;
  stream.bytes = std::move(data);
  return stream;
}

ContentStream ContentStream::fromShared(std::shared_ptr<const std::string> data) {
  ContentStream stream;
  stream.kind = Kind::Shared;
  stream.shared = std::move(data);
  return stream;
}

std::string internalErrorText(const std::string& message) {
  return "<h1>Interal Server Error</h1><p>" + message + "</p>";
}

} // namespace platform
