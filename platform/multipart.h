#pragma once
// Reading a multipart/form-data body the way the web interface's upload
// forms send it. The body is streamed: a file part reaches its sink in
// pieces, so an upload of any size needs little memory.
//
// The scheme, which older clients rely on:
// - the boundary is what follows the first "boundary=" (any case) of the
//   content type, quotes included;
// - the first line is the opening boundary; a body of 50 bytes or less has
//   no parts, a longer one that does not open with its boundary is malformed;
// - each part's headers are kept as "Name=value" lines (CR LF between them;
//   a line that begins with a blank or tab continues the previous header);
// - a part whose headers carry filename=" is a file part, its body goes to
//   the receiver's sink; any other part is a field whose value is its first
//   line only (the client writes line breaks as "<br>"), the rest is dropped.
// A body that ends inside a part's headers or before a part's closing
// boundary is malformed: the reader throws and an open file's sink is never
// finished. So is a body with more file parts than allowed: the reader stops
// at the first one too many, so a body of countless tiny parts costs little.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class MultipartFileSink {
public:
  virtual ~MultipartFileSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // The part's data is complete. A sink destroyed without it drops the data.
  virtual void finish() = 0;
};

class MultipartReceiver {
public:
  virtual ~MultipartReceiver() = default;
  // Every part, once its headers are read: value is the field's first line,
  // empty for a file part. Raw bytes as sent.
  virtual void field(const std::string& headers, const std::string& value) = 0;
  // A file part's data is about to come. fileName is the part's filename
  // parameter after its last slash or backslash, with \ / : * ? " < > |
  // replaced by "_". nullptr drops the data.
  virtual std::unique_ptr<MultipartFileSink> file(const std::string& headers,
                                                  const std::string& fileName) = 0;
};

inline constexpr std::uint64_t kMultipartMinimumBody = 50; // a body of this size or less has no parts

// Whether the content type announces a body this reader reads.
bool ismultipart(const std::string& contentType);

// Reads body (bodySize bytes) and hands its parts to receiver. Nothing is
// read unless ismultipart(contentType). Throws std::runtime_error (message
// in German) for a malformed body or one of more than maxFiles file parts,
// and passes on what the receiver throws.
void readmultipart(std::istream& body, std::uint64_t bodySize, const std::string& contentType,
                   MultipartReceiver& receiver, std::size_t maxFiles);

// The text of a header block after the first key (name=" or filename=") up
// to the next double quote; empty when the block has no such key.
std::string multipartvalue(const std::string& headers, std::string_view key);

} // namespace platform
