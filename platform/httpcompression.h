#pragma once
// Content codings of answers: which ones a client accepts (Accept-Encoding),
// which content types are worth compressing, and the compression itself
// (gzip through zlib, brotli through libbrotlienc).
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class ContentEncoding { Identity, Gzip, Brotli };

// Bodies this small gain less than the coding costs.
inline constexpr std::size_t kMinCompressedSize = 1024;

// The coding an answer takes for a request's Accept-Encoding value (empty:
// the header is absent): the acceptable one with the highest q-value, brotli
// before gzip when they tie. A coding named with q=0, or left out while
// "*;q=0" stands, is not acceptable; "*" stands for every coding not named.
// Identity when nothing else is acceptable (also when the client refused
// identity: an uncoded answer beats none).
ContentEncoding chooseEncoding(std::string_view acceptEncoding);

// Text, scripts, JSON, GeoJSON, SVG: what shrinks. Pictures, fonts and sound
// are compressed already.
bool isCompressibleType(std::string_view contentType);

// The Content-Encoding token: "gzip", "br"; empty for identity.
std::string_view encodingToken(ContentEncoding encoding);

// How hard to work: Best for bytes compressed once and served many times,
// Fast for an answer compressed while the client waits.
enum class CompressionEffort { Fast, Best };

// The bytes in the coding; Identity returns them unchanged. Throws
// std::runtime_error when the library fails.
std::string compress(std::string_view bytes, ContentEncoding encoding, CompressionEffort effort);

} // namespace platform
