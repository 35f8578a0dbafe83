#include "platform/httpcompression.h"

#include "platform/httpvalidators.h"
#include "platform/textcodec.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>

namespace platform {
namespace {

// Levels for answers compressed per request, measured on the service's pages
// (3 to 26 KB) and elw.js: brotli 5 is 5 to 10 % smaller than brotli 4 and
// than gzip at any level, at well under a millisecond for a page; gzip 6
// costs what 5 does and gains a little. Files compressed once take the
// highest levels: brotli 11 saves another 10 to 30 %, for a second on the
// full Metro UI style sheet.
constexpr int kFastGzipLevel = 6;
constexpr int kFastBrotliQuality = 5;

// "1", "0.5", "0.000": the weight in thousandths; -1 when it is no q-value.
int qValue(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
  int thousandths = text[0] == '1' ? 1000 : 0;
  if (text.size() == 1) return thousandths;
  if (text[1] != '.' || text.size() > 5) return -1;
  int scale = 100;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9' || (thousandths == 1000 && c != '0')) return -1;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  return thousandths;
}

// The weight an item gives: its q parameter, else 1; -1 when it is malformed.
int itemWeight(std::string_view parameters) {
  int weight = 1000;
  for (const std::string_view parameter : headerItems(parameters, ';'))
    if (asciiLower(parameter.substr(0, 2)) == "q=") weight = qValue(trimBlanks(parameter.substr(2)));
  return weight;
}

std::string gzip(std::string_view bytes, int level) {
  z_stream stream{};
  // 15 window bits, +16 for the gzip wrapper.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: Initialisierung fehlgeschlagen");
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip: Komprimieren fehlgeschlagen");
  return out;
}

std::string brotli(std::string_view bytes, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) throw std::runtime_error("brotli: Eingabe zu groß");
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli: Komprimieren fehlgeschlagen");
  out.resize(size);
  return out;
}

} // namespace

ContentEncoding chooseEncoding(std::string_view acceptEncoding) {
  int gzipWeight = -1, brotliWeight = -1, anyWeight = -1; // -1: not named
  for (const std::string_view item : headerItems(acceptEncoding)) {
    const auto semicolon = item.find(';');
    const std::string coding = asciiLower(trimBlanks(item.substr(0, semicolon)));
    const int weight = itemWeight(semicolon == std::string_view::npos ? std::string_view{}
                                                                      : item.substr(semicolon + 1));
    if (weight < 0) continue;
    if (coding == "gzip" || coding == "x-gzip") gzipWeight = weight;
    else if (coding == "br") brotliWeight = weight;
    else if (coding == "*") anyWeight = weight;
  }
  const auto effective = [anyWeight](int named) { return named >= 0 ? named : std::max(anyWeight, 0); };
  const int gzipQ = effective(gzipWeight), brotliQ = effective(brotliWeight);
  if (brotliQ > 0 && brotliQ >= gzipQ) return ContentEncoding::Brotli;
  if (gzipQ > 0) return ContentEncoding::Gzip;
  return ContentEncoding::Identity;
}

bool isCompressibleType(std::string_view contentType) {
  const std::string type = mediaType(contentType);
  return type.starts_with("text/") || type == "application/javascript" ||
         type == "application/json" || type == "application/geo+json" ||
         type == "application/xml" || type == "image/svg+xml" || type.ends_with("+json");
}

std::string_view encodingToken(ContentEncoding encoding) {
  switch (encoding) {
  case ContentEncoding::Gzip:
    return "gzip";
  case ContentEncoding::Brotli:
    return "br";
  case ContentEncoding::Identity:
    break;
  }
  return {};
}

std::string compress(std::string_view bytes, ContentEncoding encoding, CompressionEffort effort) {
  const bool best = effort == CompressionEffort::Best;
  switch (encoding) {
  case ContentEncoding::Gzip:
    return gzip(bytes, best ? Z_BEST_COMPRESSION : kFastGzipLevel);
  case ContentEncoding::Brotli:
    return brotli(bytes, best ? BROTLI_MAX_QUALITY : kFastBrotliQuality);
  case ContentEncoding::Identity:
    break;
  }
  return std::string(bytes);
}

} // namespace platform
