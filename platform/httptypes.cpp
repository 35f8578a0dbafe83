#include "platform/httptypes.h"

namespace platform {

std::string RequestInfo::paramText() const {
  std::string text;
  for (const std::string& param : params) {
    text += param;
    text += "\r\n";
  }
  return text;
}

std::string RequestInfo::cookie(const std::string& name) const {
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

std::string internalErrorText(const std::string& message) {
  return "<h1>Interal Server Error</h1><p>" + message + "</p>";
}

} // namespace platform
