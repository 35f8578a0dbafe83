// The multipart reader on bodies as clients send them and as they go wrong.
#include "platform/multipart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using platform::MultipartFileSink;

namespace {

// Every body here uses this boundary; fieldpart and filepart write its delimiter "--xYz"
// themselves.
constexpr const char* kType = "multipart/form-data; boundary=xYz";
// Passed to every readmultipart call: three file parts pass, and the one after them makes the read
// throw.
constexpr std::size_t kMaxFiles = 3;

// One received file part: its headers and cleaned name, the bytes written to its sink, the largest
// single write, and whether finish() was called.
struct File {
  std::string headers;
  std::string name;
  std::string data;
  std::size_t largestwrite = 0;
  bool finished = false;
};

// Keeps every field and file it is handed.
class Recorder : public platform::MultipartReceiver {
public:
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<File> files;

  void field(const std::string& headers, const std::string& value) override {
    fields.emplace_back(headers, value);
  }
  // Records the part first, then hands back a sink that appends into that recorded entry.
  std::unique_ptr<MultipartFileSink> file(const std::string& headers, const std::string& name) override {
    files.push_back({headers, name, {}, 0, false});
    return std::make_unique<Sink>(files.back());
  }

private:
  class Sink : public MultipartFileSink {
  public:
    explicit Sink(File& file) : file_(file) {}
    void write(std::string_view bytes) override {
      file_.data += bytes;
      file_.largestwrite = std::max(file_.largestwrite, bytes.size());
    }
    void finish() override { file_.finished = true; }

  private:
    File& file_;
  };
};

// Reads the whole body, giving its exact length and the three-file limit; any exception passes on
// to the test.
Recorder read(const std::string& body, const std::string& type = kType) {
  Recorder recorder;
  std::istringstream in(body);
  platform::readmultipart(in, body.size(), type, recorder, kMaxFiles);
  return recorder;
}

std::string fieldpart(const std::string& name, const std::string& value) {
  return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--xYz";
}

std::string filepart(const std::string& name, const std::string& fileName, const std::string& data) {
  return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--xYz";
}

// A body of the given parts, each followed by its boundary; the last one closes.
std::string body(const std::vector<std::string>& parts) {
  std::string text = "--xYz\r\n";
  for (const std::string& part : parts) text += part + "\r\n";
  // Turns the last delimiter into the closing one by inserting "--" before the final CR LF. For
  // one field part the body ends "1 CR LF --xYz-- CR LF".
  text.insert(text.size() - 2, "--");
  return text;
}

TEST(MultipartReader, FieldsAndFilesComeInOrderWithTheirDataExact) {
  // Holds look-alikes of the delimiter (the boundary followed by B, and a cut-off one), a NUL, a
  // 0xFF byte, and a CR right before the real line end. Subtracting one from sizeof drops only the
  // terminating NUL.
  static constexpr char kBinary[] = "A\r\n--xYzB\r\n\r\n--xY\0\xff\r";
  const std::string binary(kBinary, sizeof kBinary - 1);
  const Recorder r = read(body({fieldpart("keyvalue", "21"), filepart("file1", "C:\\Users\\x\\Bericht.pdf", binary),
                                fieldpart("text", "Stra#sse<br>Nord"), filepart("file2", "leer.txt", "")}));

  // Four, not two: each file part reaches field() too, with an empty value.
  ASSERT_EQ(r.fields.size(), 4u);
  EXPECT_EQ(r.fields[0].first, "Content-Disposition=form-data; name=\"keyvalue\"");
  EXPECT_EQ(r.fields[0].second, "21");
  // Header lines come back as name=value joined by CR LF, with the colon and its space replaced.
  EXPECT_EQ(r.fields[1].first, "Content-Disposition=form-data; name=\"file1\"; filename=\"C:\\Users\\x\\Bericht.pdf\"\r\n"
                               "Content-Type=application/octet-stream");
  EXPECT_EQ(r.fields[1].second, "");
  EXPECT_EQ(r.fields[2].second, "Stra#sse<br>Nord"); // the reader keeps the client's escapes
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].name, "Bericht.pdf");
  EXPECT_EQ(r.files[0].data, binary);
  EXPECT_TRUE(r.files[0].finished);
  EXPECT_EQ(r.files[1].data, "");
  EXPECT_TRUE(r.files[1].finished);
}

TEST(MultipartReader, FieldValuesKeepTheirFirstLineOnly) {
  const struct {
    std::string value;
    std::string expected;
  } cases[] = {
      {"eins\r\nzwei\r\ndrei", "eins"},
      {"", ""},
      {"nur LF\nzweite", "nur LF"},
      {"--xYzz ist keine Grenze", "--xYzz ist keine Grenze"},
  };
  // The last case starts with the delimiter but goes on with z, so it counts as value text, not as
  // a boundary.
  for (const auto& c : cases) {
    const Recorder r = read(body({fieldpart("a", c.value), fieldpart("b", "danach")}));
    ASSERT_EQ(r.fields.size(), 2u) << c.value;
    EXPECT_EQ(r.fields[0].second, c.expected) << c.value;
    EXPECT_EQ(r.fields[1].second, "danach") << c.value;
  }
}

TEST(MultipartReader, LineFeedsAloneContinuedHeadersAndPaddedBoundaries) {
  const std::string text = "--xYz\n"
                           "Content-Disposition: form-data;\n\tname=\"a\"; filename=\"a.txt\"\n\n"
                           "Zeile 1\nZeile 2\n--xYz  \n"
                           "Content-Disposition: form-data; name=\"b\"\n\nwert\n--xYz--\n";
  const Recorder r = read(text);
  ASSERT_EQ(r.files.size(), 1u);
  // The folded header line (LF, then tab) is joined with a single space. The LF before the
  // space-padded delimiter does not belong to the data.
  EXPECT_EQ(r.files[0].headers, "Content-Disposition=form-data; name=\"a\"; filename=\"a.txt\"");
  EXPECT_EQ(r.files[0].data, "Zeile 1\nZeile 2");
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[1].second, "wert");
}

TEST(MultipartReader, PartsAfterTheClosingBoundaryAreNotRead) {
  // The text after the closing delimiter is a complete field part, yet it must not be read.
  const Recorder r = read(body({fieldpart("a", "1")}) + fieldpart("b", "2") + "--\r\n");
  ASSERT_EQ(r.fields.size(), 1u);
}

TEST(MultipartReader, PartFileNamesLoseTheirFoldersAndForbiddenCharacters) {
  const struct {
    std::string sent;
    std::string name;
  } cases[] = {
      {"C:\\Users\\x\\Bericht.pdf", "Bericht.pdf"},
      {"../../etc/passwd", "passwd"},
      {"a:b*c?d<e>f|g.txt", "a_b_c_d_e_f_g.txt"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // An empty file name still gives a file part, with an empty name.
    const Recorder r = read(body({filepart("file1", c.sent, "x")}));
    ASSERT_EQ(r.files.size(), 1u) << c.sent;
    EXPECT_EQ(r.files[0].name, c.name) << c.sent;
  }
}

// Without a line feed, a file still reaches its sink in pieces of bounded
// size; over the sizes tried, the carriage return of the line end before the
// boundary falls on every place a piece can end at.
TEST(MultipartReader, LargeFilesStreamInPiecesByteForByte) {
  const std::string large(4 * 1024 * 1024, 'z');
  const Recorder r = read(body({filepart("file1", "gross.bin", large)}));
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0].data == large);
  // At most 256 KiB per write, so the 4 MiB file takes at least 16 writes.
  EXPECT_LE(r.files[0].largestwrite, 256u * 1024);

  for (std::size_t size = 130900; size < 131100; ++size) {
    std::string data(size, 'z');
    // For size 131072, the last CR sits at index 131071. That is the final data byte, directly
    // before the CR LF that precedes the delimiter.
    for (std::size_t at = 1023; at < data.size(); at += 1024) data[at] = '\r';
    const Recorder each = read(body({filepart("file1", "gross.bin", data)}));
    ASSERT_EQ(each.files.size(), 1u);
    ASSERT_TRUE(each.files[0].data == data) << size;
  }
}

TEST(MultipartReader, ShortBodiesAndOtherContentTypesGiveNoParts) {
  const std::string shortest = "--xYz\r\nContent-Disposition: form-data; name=\"a\"";
  const std::string justlonger = body({fieldpart("a", "1")});
  ASSERT_LE(shortest.size(), 50u);
  ASSERT_GT(justlonger.size(), 50u);

  // The start of a field, padded to exactly 50 bytes, gives no field and no exception; the
  // complete 63-byte body gives its one field.
  EXPECT_TRUE(read(shortest + std::string(50 - shortest.size(), ' ')).fields.empty());
  EXPECT_EQ(read(justlonger).fields.size(), 1u);
  // A non-multipart type yields nothing without throwing, whereas a multipart type without a
  // boundary throws in the next test.
  EXPECT_TRUE(read(justlonger, "application/x-www-form-urlencoded").fields.empty());
}

TEST(MultipartReader, MalformedBodiesFailAndLeaveTheirFileUnfinished) {
  const struct {
    std::string what;
    std::string body;
    std::string type;
  } cases[] = {
      {"ends in the headers", "--xYz\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.txt\"\r\n", kType},
      {"file without its boundary", "--xYz\r\n" + filepart("file1", "a.txt", "abgeschnitten").substr(0, 120), kType},
      {"no boundary named", body({fieldpart("a", "1")}), "multipart/form-data"},
      // Parts that never meet the boundary the content type names.
      {"other boundary", body({fieldpart("keyvalue", "21"), filepart("file1", "a.txt", "x")}),
       "multipart/form-data; boundary=abc"},
      {"quoted boundary", body({fieldpart("keyvalue", "21")}), "multipart/form-data; boundary=\"xYz\""},
      {"field without its boundary", "--xYz\r\n" + fieldpart("a", std::string(60, 'x')).substr(0, 100), kType},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    std::istringstream in(c.body);
    // Each case must throw std::runtime_error. A boundary parameter given in quotes is expected
    // not to match the body's unquoted delimiters.
    EXPECT_THROW(platform::readmultipart(in, c.body.size(), c.type, recorder, kMaxFiles), std::runtime_error) << c.what;
    // A file cut off by the error may have been handed to file(), but it must never see finish().
    for (const File& file : recorder.files) EXPECT_FALSE(file.finished) << c.what;
  }
}

// The limit counts file parts only, and reading stops at the first one too
// many, long before the end of a body of countless parts.
TEST(MultipartReader, MoreFilesThanAllowedAreRefusedAtTheFirstOneTooMany) {
  std::vector<std::string> parts;
  for (int i = 1; i <= 3; ++i) parts.push_back(filepart("file" + std::to_string(i), std::to_string(i) + ".txt", ""));
  parts.push_back(fieldpart("a", "1"));
  const Recorder allowed = read(body(parts));
  EXPECT_EQ(allowed.files.size(), 3u);
  // Four fields come from three file parts and one plain field, since file parts are reported as
  // fields too.
  EXPECT_EQ(allowed.fields.size(), 4u);

  for (int i = 4; i <= 2000; ++i) parts.push_back(filepart("file" + std::to_string(i), "leer.txt", ""));
  const std::string many = body(parts);
  Recorder recorder;
  std::istringstream in(many);
  EXPECT_THROW(platform::readmultipart(in, many.size(), kType, recorder, kMaxFiles), std::runtime_error);
  // Only the three allowed files were recorded. The stream position shows the reader stopped
  // before half of the 2000-file body.
  EXPECT_EQ(recorder.files.size(), 3u);
  EXPECT_LT(static_cast<std::size_t>(in.tellg()), many.size() / 2);
}

} // namespace
