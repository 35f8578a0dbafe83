#include "platform/multipart.h"

#include "platform/textcodec.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

// Pieces of the body: a whole line with its line feed, or, inside a long
// line, a chunk without one. A chunk never ends with a carriage return, so a
// CR LF before a boundary is always seen as one line end.
class BodyPieces {
public:
  explicit BodyPieces(std::istream& in) : in_(in) {}

  // False at the end of the body; complete tells a whole line from a chunk.
  bool next(std::string& piece, bool& complete) {
    if (pos_ == buffer_.size() && !fill()) return false;
    for (;;) {
      const auto lf = buffer_.find('\n', pos_);
      if (lf != std::string::npos) return take(lf + 1 - pos_, true, piece, complete);
      if (buffer_.size() - pos_ >= kChunk || !fill()) break;
    }
    std::size_t size = buffer_.size() - pos_;
    if (size > 1 && buffer_.back() == '\r' && !in_.eof()) --size;
    return take(size, false, piece, complete);
  }

private:
  static constexpr std::size_t kChunk = 64 * 1024;

  // Appends up to one chunk of unread input; false when nothing is left.
  bool fill() {
    buffer_.erase(0, pos_);
    pos_ = 0;
    if (!in_) return false;
    std::array<char, kChunk> block;
    in_.read(block.data(), block.size());
    buffer_.append(block.data(), static_cast<std::size_t>(in_.gcount()));
    return in_.gcount() > 0;
  }

  bool take(std::size_t size, bool line, std::string& piece, bool& complete) {
    piece.assign(buffer_, pos_, size);
    pos_ += size;
    complete = line;
    return true;
  }

  std::istream& in_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

enum class PartEnd { Next, Last, BodyEnd };

std::string_view withoutlineend(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

class PartReader {
public:
  PartReader(std::istream& body, std::string boundary)
      : pieces_(body), delimiter_("--" + std::move(boundary)) {}

  // Reads the opening line; whether it is the boundary.
  bool openingboundary() {
    std::string line;
    while (pieces_.next(piece_, complete_)) {
      if (line.size() <= delimiter_.size() + 64) line += piece_; // enough to tell
      if (complete_) break;
    }
    return boundary(line) == PartEnd::Next;
  }

  // The part's headers as "Name=value" lines joined by CR LF.
  std::string headers() {
    std::vector<std::string> lines;
    for (;;) {
      if (!pieces_.next(piece_, complete_)) throw std::runtime_error("Der Upload endet in den Kopfzeilen eines Teils.");
      if (!complete_) throw std::runtime_error("Eine Kopfzeile des Uploads ist zu lang.");
      const std::string_view line = withoutlineend(piece_);
      if (line.empty()) break;
      const auto text = line.find_first_not_of(" \t");
      if (text != 0 && !lines.empty()) {
        if (text != std::string_view::npos) lines.back() += " " + std::string(line.substr(text));
        continue;
      }
      const auto colon = line.find(':');
      std::string header(line.substr(0, colon));
      header += '=';
      if (colon != std::string_view::npos) {
        const std::string_view value = line.substr(colon + 1);
        header += value.substr(std::min(value.size(), value.find_first_not_of(' ')));
      }
      lines.push_back(std::move(header));
    }
    std::string block;
    for (const std::string& line : lines) block += (block.empty() ? "" : "\r\n") + line;
    return block;
  }

  // A field's first line; fills end when that line is already the boundary
  // or the body ended.
  std::string firstline(std::optional<PartEnd>& end) {
    if (!pieces_.next(piece_, complete_)) {
      end = PartEnd::BodyEnd;
      return {};
    }
    if (complete_) {
      if (const auto mark = boundary(piece_)) {
        end = *mark;
        return {};
      }
    }
    return std::string(complete_ ? withoutlineend(piece_) : std::string_view(piece_));
  }

  // The part's data up to the next boundary line, to sink (or dropped). The
  // line end before a boundary belongs to the boundary, so it is held back
  // until the next piece shows it is data.
  PartEnd data(MultipartFileSink* sink, bool atlinestart) {
    std::string held;
    while (pieces_.next(piece_, complete_)) {
      if (atlinestart && complete_) {
        if (const auto mark = boundary(piece_)) return *mark;
      }
      std::string_view content = piece_;
      if (complete_) content = withoutlineend(content);
      if (sink) {
        sink->write(held);
        sink->write(content);
      }
      held.assign(piece_, content.size());
      atlinestart = complete_;
    }
    return PartEnd::BodyEnd;
  }

  bool lastpiececomplete() const { return complete_; }

private:
  std::optional<PartEnd> boundary(std::string_view line) const {
    line = withoutlineend(line);
    while (line.ends_with(' ') || line.ends_with('\t')) line.remove_suffix(1);
    if (!line.starts_with(delimiter_)) return std::nullopt;
    line.remove_prefix(delimiter_.size());
    if (line.empty()) return PartEnd::Next;
    if (line == "--") return PartEnd::Last;
    return std::nullopt;
  }

  BodyPieces pieces_;
  std::string delimiter_;
  std::string piece_;
  bool complete_ = false;
};

std::string boundaryof(const std::string& contentType) {
  static constexpr std::string_view kKey = "boundary=";
  const auto at = asciiLower(contentType).find(kKey);
  std::string boundary = at == std::string::npos ? std::string() : contentType.substr(at + kKey.size());
  if (boundary.empty()) throw std::runtime_error("Der Upload nennt keine Teilegrenze (boundary).");
  return boundary;
}

// What follows the last slash or backslash, with the characters no file name
// may carry replaced.
std::string partfilename(const std::string& sent) {
  const auto slash = sent.find_last_of("/\\");
  std::string name = slash == std::string::npos ? sent : sent.substr(slash + 1);
  for (char& c : name) {
    if (std::string_view(":*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return name;
}

} // namespace

bool ismultipart(const std::string& contentType) {
  return contentType.find("multipart/form-data") != std::string::npos;
}

std::string multipartvalue(const std::string& headers, std::string_view key) {
  const auto at = headers.find(key);
  if (at == std::string::npos) return {};
  const auto begin = at + key.size();
  return headers.substr(begin, headers.find('"', begin) - begin);
}

void readmultipart(std::istream& body, std::uint64_t bodySize, const std::string& contentType,
                   MultipartReceiver& receiver, std::size_t maxFiles) {
  if (!ismultipart(contentType)) return;
  PartReader reader(body, boundaryof(contentType));
  const bool opened = reader.openingboundary();
  if (bodySize <= kMultipartMinimumBody) return;
  // Parts that never meet their boundary would go unread as one.
  if (!opened) throw std::runtime_error("Der Upload beginnt nicht mit seiner Teilegrenze (boundary).");
  std::size_t files = 0;
  for (;;) {
    const std::string headers = reader.headers();
    std::optional<PartEnd> end;
    if (headers.find("filename=\"") != std::string::npos) {
      if (++files > maxFiles)
        throw std::runtime_error("Eine Anfrage darf höchstens " + std::to_string(maxFiles) + " Dateien enthalten.");
      receiver.field(headers, "");
      const auto sink = receiver.file(headers, partfilename(multipartvalue(headers, "filename=\"")));
      end = reader.data(sink.get(), true);
      if (*end == PartEnd::BodyEnd) throw std::runtime_error("Der Upload endet mitten in einer Datei.");
      if (sink) sink->finish();
    } else {
      const std::string value = reader.firstline(end);
      receiver.field(headers, value);
      if (!end) end = reader.data(nullptr, reader.lastpiececomplete());
      if (*end == PartEnd::BodyEnd) throw std::runtime_error("Der Upload endet ohne seine letzte Teilegrenze.");
    }
    if (*end != PartEnd::Next) return;
  }
}

} // namespace platform
