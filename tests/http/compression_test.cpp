// Which coding an answer takes for a client's Accept-Encoding, which types
// are compressed, and that the compressed bytes decode to the original.
#include "platform/httpcompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using platform::ContentEncoding;

struct NegotiationCase {
  const char* acceptEncoding;
  ContentEncoding expected;
};

TEST(Compression, ChoosesTheCodingTheClientAcceptsBest) {
  for (const NegotiationCase& c : {
           NegotiationCase{"", ContentEncoding::Identity}, // no header: nothing but the bytes
           {"gzip", ContentEncoding::Gzip},
           {"br", ContentEncoding::Brotli},
           {"gzip, deflate, br", ContentEncoding::Brotli},
           {"gzip, deflate, br, zstd", ContentEncoding::Brotli},
           {"identity", ContentEncoding::Identity},
           {"deflate", ContentEncoding::Identity},
           {"br;q=0, gzip", ContentEncoding::Gzip},
           {"gzip;q=0", ContentEncoding::Identity},
           {"GZIP; Q=0.5", ContentEncoding::Gzip},
           {"gzip;q=1.0, br;q=0.5", ContentEncoding::Gzip},
           {"gzip;q=0.5, br;q=0.5", ContentEncoding::Brotli},
           {"*", ContentEncoding::Brotli},
           {"*;q=0", ContentEncoding::Identity},
           {"*;q=0, gzip", ContentEncoding::Gzip},
           {"br;q=0, *", ContentEncoding::Gzip},
           {"identity;q=0, *;q=0", ContentEncoding::Identity}, // refused everything: still the bytes
           {"x-gzip", ContentEncoding::Gzip},
           {"br;q=2", ContentEncoding::Identity},        // not a q-value
           {"br;q=0.0001, gzip", ContentEncoding::Gzip}, // four decimals are too many
           {" , ,br", ContentEncoding::Brotli},
       }) {
    EXPECT_EQ(platform::chooseEncoding(c.acceptEncoding), c.expected) << '"' << c.acceptEncoding << '"';
  }
}

TEST(Compression, CompressesTextButNotWhatIsCompressedAlready) {
  for (const char* type : {"text/html; charset=ISO-8859-1", "text/css", "TEXT/PLAIN", "text/javascript",
                           "application/javascript", "application/json", "application/geo+json",
                           "image/svg+xml"})
    EXPECT_TRUE(platform::isCompressibleType(type)) << type;
  for (const char* type : {"image/png", "image/jpeg", "font/woff2", "audio/mpeg", "application/pdf",
                           "application/octet-stream", ""})
    EXPECT_FALSE(platform::isCompressibleType(type)) << type;
}

std::string gunzip(const std::string& coded) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
  stream.avail_in = static_cast<uInt>(coded.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(Compression, GzipDecodesToTheOriginal) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<tr><td>Einsatz " + std::to_string(i) + "</td></tr>\n";
  for (const auto effort : {platform::CompressionEffort::Fast, platform::CompressionEffort::Best}) {
    const std::string coded = platform::compress(text, ContentEncoding::Gzip, effort);
    EXPECT_LT(coded.size(), text.size() / 4);
    EXPECT_EQ(gunzip(coded), text);
    // Brotli is decoded by real clients (tests/service/staticcaching_test, the browser).
    EXPECT_LT(platform::compress(text, ContentEncoding::Brotli, effort).size(), coded.size());
  }
  EXPECT_EQ(platform::compress(text, ContentEncoding::Identity, platform::CompressionEffort::Fast), text);
}

} // namespace
