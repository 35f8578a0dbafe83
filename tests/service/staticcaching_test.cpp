// How static files go out over slow links: validators and 304, byte ranges,
// compressed forms as the client accepts them, and the year-long caching of
// the versions that pages link.
#include "servicefixture.h"

#include "platform/smallfilecache.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The style sheet that every conditional, partial and coded case below asks for; its bytes are
// read from the folder's html directory.
constexpr const char* kStyle = "/css/style.css";

class StaticCachingTest : public RunningService {
protected:
  void SetUp() override {
    // 1572864 bytes of 'a' with a letter every 4096 bytes, cycling A to Z, so a range served from
    // a wrong offset shows different bytes.
    std::string large(3 * 1024 * 1024 / 2, 'a');
    for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('A' + i / 4096 % 26);
    service_.folder().write("html/css/gross.css", large);
    // A style sheet of 11 bytes, too small to gain from coding, and a picture whose first four
    // bytes come back in a range request.
    service_.folder().write("html/css/klein.css", "p{margin:0}");
    service_.folder().write("html/img/bild.png", "\x89PNG" + std::string(4000, 'p'));
    startServiceOnReadyDatabase();
    // The expected body comes from disk, and the ETag and Last-Modified come from a first plain
    // GET, so the cases compare with what the server itself issues.
    style_ = service_.folder().read(std::string("html") + kStyle);
    const HttpReply first = get(kStyle);
    etag_ = first.header("ETag");
    lastModified_ = first.header("Last-Modified");
  }

  // Sends each request on a fresh connection with exactly the given headers, as GET unless a
  // method is named.
  HttpReply call(const std::string& target, const HeaderList& headers, const std::string& method = "GET") {
    HttpCall request;
    request.method = method;
    request.target = target;
    request.headers = headers;
    return HttpClient(service_.port()).request(request);
  }

  std::string style_, etag_, lastModified_;
};

// Puts -coding before the closing quote of a quoted tag: "abc" with br gives "abc-br". It expects
// the tag to end in a quote.
std::string withCoding(const std::string& etag, const std::string& coding) {
  return etag.substr(0, etag.size() - 1) + "-" + coding + "\"";
}

// What an answer to the style sheet must show.
struct Expected {
  int status;
  std::string contentEncoding; // empty: the bytes as they are
  std::string body;            // "*" the whole file, "" none, else these bytes
  std::string contentRange;
  // Defaults to contentEncoding, which is declared and so initialized before it; a case sets it
  // apart only where the ETag carries a coding the body does not, as in the 304 for a br tag.
  std::string etagCoding = contentEncoding; // the form the ETag names
};

TEST_F(StaticCachingTest, AnswersConditionalPartialAndCodedRequests) {
  const std::string size = std::to_string(style_.size());
  const std::string tagBr = withCoding(etag_, "br"), tagGzip = withCoding(etag_, "gzip");
  const std::string earlier = "Thu, 01 Jan 1998 00:00:00 GMT";
  struct Case {
    HeaderList headers;
    Expected expected;
  };
  // Accept-Encoding picks br over gzip when both are offered, skips a coding with q=0, and sends
  // the bytes raw for *;q=0 or identity. If-None-Match matches a weak tag, a tag in a list and *.
  // A coded tag matches only when that same coding would be sent, so a br tag with gzip accepted
  // gets a gzip 200, and a plain tag with br accepted gets a br 200. A failing If-None-Match wins
  // over a matching If-Modified-Since.
  for (const Case& c : std::vector<Case>{
           {{}, {200, "", "*", ""}},
           {{{"Accept-Encoding", "gzip"}}, {200, "gzip", "", ""}},
           {{{"Accept-Encoding", "gzip, deflate, br"}}, {200, "br", "", ""}},
           {{{"Accept-Encoding", "br;q=0, gzip"}}, {200, "gzip", "", ""}},
           {{{"Accept-Encoding", "*;q=0"}}, {200, "", "*", ""}},
           {{{"Accept-Encoding", "identity"}}, {200, "", "*", ""}},
           {{{"If-None-Match", etag_}}, {304, "", "", ""}},
           {{{"If-None-Match", "W/" + etag_}}, {304, "", "", ""}},
           {{{"If-None-Match", "\"anders\", " + etag_}}, {304, "", "", ""}},
           {{{"If-None-Match", "*"}}, {304, "", "", ""}},
           {{{"If-None-Match", "\"anders\""}}, {200, "", "*", ""}},
           {{{"If-None-Match", tagBr}, {"Accept-Encoding", "br"}}, {304, "", "", "", "br"}},
           {{{"If-None-Match", tagBr}, {"Accept-Encoding", "gzip"}}, {200, "gzip", "", ""}},
           {{{"If-None-Match", etag_}, {"Accept-Encoding", "br"}}, {200, "br", "", ""}},
           {{{"If-Modified-Since", lastModified_}}, {304, "", "", ""}},
           {{{"If-Modified-Since", earlier}}, {200, "", "*", ""}},
           {{{"If-None-Match", "\"anders\""}, {"If-Modified-Since", lastModified_}}, {200, "", "*", ""}},
           {{{"Range", "bytes=0-99"}, {"Accept-Encoding", "br"}}, {206, "", style_.substr(0, 100), "bytes 0-99/" + size}},
           {{{"Range", "bytes=-10"}}, {206, "", style_.substr(style_.size() - 10), ""}},
           {{{"Range", "bytes=" + size + "-"}}, {416, "", "", "bytes */" + size}},
           {{{"Range", "bytes=0-1,5-6"}}, {200, "", "*", ""}},
           {{{"Range", "bytes=0-99"}, {"If-Range", etag_}}, {206, "", style_.substr(0, 100), ""}},
           {{{"Range", "bytes=0-99"}, {"If-Range", lastModified_}}, {206, "", style_.substr(0, 100), ""}},
           {{{"Range", "bytes=0-99"}, {"If-Range", "\"anders\""}}, {200, "", "*", ""}},
           {{{"Range", "bytes=0-99"}, {"If-Range", earlier}}, {200, "", "*", ""}},
       }) {
    std::string label;
    // The label lists the case's headers so that each failure names its request.
    for (const auto& [name, value] : c.headers) label += name + ": " + value + "; ";
    const HttpReply reply = call(kStyle, c.headers);
    EXPECT_EQ(reply.status, c.expected.status) << label;
    EXPECT_EQ(reply.header("Content-Encoding"), c.expected.contentEncoding) << label;
    // Every answer carries these four headers, 304 and 416 included.
    EXPECT_EQ(reply.header("Vary"), "Accept-Encoding") << label;
    EXPECT_EQ(reply.header("Cache-Control"), "no-cache") << label;
    EXPECT_EQ(reply.header("Last-Modified"), lastModified_) << label;
    EXPECT_EQ(reply.header("Accept-Ranges"), "bytes") << label;
    const std::string coding = c.expected.contentEncoding;
    const std::string& etagCoding = c.expected.etagCoding;
    if (c.expected.status != 416) {
      EXPECT_EQ(reply.header("ETag"), etagCoding.empty() ? etag_ : withCoding(etag_, etagCoding)) << label;
    }
    if (!c.expected.contentRange.empty()) {
      EXPECT_EQ(reply.header("Content-Range"), c.expected.contentRange) << label;
    }
    if (c.expected.body == "*") {
      EXPECT_EQ(reply.body, style_) << label;
    } else if (coding.empty()) {
      EXPECT_EQ(reply.body, c.expected.body) << label;
    } else {
      // A coded body is not decoded here; the coded form of the repetitive style sheet must be
      // less than half its size.
      EXPECT_LT(reply.body.size(), style_.size() / 2) << label; // decoded by curl and the browser
    }
  }
}

// HEAD gives the head GET would give, with the length of the form GET would send.
TEST_F(StaticCachingTest, HeadAnswersAsGetWouldWithoutTheBody) {
  // An empty coding sends Accept-Encoding with no value. For each coding, the HEAD Content-Length
  // must equal the length of the body GET sent.
  for (const char* coding : {"", "gzip", "br"}) {
    const HeaderList accept = {{"Accept-Encoding", coding}};
    const HttpReply got = call(kStyle, accept);
    const HttpReply head = call(kStyle, accept, "HEAD");
    EXPECT_EQ(head.status, 200) << coding;
    EXPECT_TRUE(head.body.empty()) << coding;
    EXPECT_EQ(head.header("Content-Length"), std::to_string(got.body.size())) << coding;
    for (const char* name : {"ETag", "Content-Encoding", "Content-Type", "Cache-Control", "Vary"})
      EXPECT_EQ(head.header(name), got.header(name)) << coding << " " << name;
  }
  // The page is coded too and marked no-store, and its HEAD still names a non-zero length.
  const HttpReply page = call("/", {{"Accept-Encoding", "br"}}, "HEAD");
  EXPECT_EQ(page.header("Content-Encoding"), "br");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_NE(page.header("Content-Length"), "0");
}

TEST_F(StaticCachingTest, CodesOnlyWhatShrinksAndRangesFromDisk) {
  const HeaderList br = {{"Accept-Encoding", "br"}};
  const HttpReply picture = call("/img/bild.png", br);
  // A PNG is sent uncoded with no Vary, while the small style sheet keeps Vary even though it is
  // not coded.
  EXPECT_EQ(picture.header("Content-Encoding"), "");
  EXPECT_EQ(picture.header("Vary"), "");
  EXPECT_EQ(call("/img/bild.png", {{"Range", "bytes=0-3"}}).body, "\x89PNG");

  const HttpReply small = call("/css/klein.css", br);
  EXPECT_EQ(small.header("Content-Encoding"), "") << "too small to gain";
  EXPECT_EQ(small.header("Vary"), "Accept-Encoding");

  const std::string large = service_.folder().read("html/css/gross.css");
  // The large file goes out raw even with br accepted. The range 1048570-1048580 is inclusive, 11
  // bytes across the 1 MiB mark at 1048576, and it is honoured with the file's own ETag in
  // If-Range.
  const HttpReply whole = call("/css/gross.css", br);
  EXPECT_EQ(whole.header("Content-Encoding"), "") << "streamed from disk as it is";
  EXPECT_EQ(whole.body, large);
  const HttpReply part = call("/css/gross.css", {{"Range", "bytes=1048570-1048580"}, {"If-Range", whole.header("ETag")}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, large.substr(1048570, 11));
  EXPECT_EQ(call("/css/gross.css", {{"If-None-Match", whole.header("ETag")}}).status, 304);

  // A file the test does not write also carries an ETag that revalidates to 304.
  const HttpReply sign = call("/tz_polizei.png", {});
  ASSERT_FALSE(sign.header("ETag").empty());
  EXPECT_EQ(call("/tz_polizei.png", {{"If-None-Match", sign.header("ETag")}}).status, 304);
}

// The login page (no session needed) links its style sheets by version;
// that address is kept for a year, any other revalidated.
TEST_F(StaticCachingTest, PagesLinkVersionsThatAreKeptForAYear) {
  const std::string page = get("/").body;
  // The link must carry platform::contentTag of the served bytes; a query with any other tag gets
  // no-cache.
  const std::string tag = platform::contentTag(style_);
  EXPECT_NE(page.find("href=\"/css/style.css?v=" + tag + "\""), std::string::npos) << page.substr(0, 800);
  EXPECT_EQ(get("/css/style.css?v=" + tag).header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(get("/css/style.css?v=000000000000").header("Cache-Control"), "no-cache");

  // The page coded with gzip is still no-store and varies by Accept-Encoding.
  const HttpReply coded = call("/", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(coded.header("Content-Encoding"), "gzip");
  EXPECT_EQ(coded.header("Cache-Control"), "no-store");
  EXPECT_EQ(coded.header("Vary"), "Accept-Encoding");
}

// What curl makes of the coded forms: exactly the file, and the page.
TEST_F(StaticCachingTest, CurlDecodesTheCodedForms) {
  TempFolder scratch("zira-curl");
  for (const char* coding : {"br", "gzip"}) {
    for (const std::string& target : {std::string(kStyle), std::string("/")}) {
      // curl writes the response head to the file head and the decoded body to body in the scratch
      // folder; the shell command must exit with 0.
      const std::string command = "curl -s --compressed -H 'Accept-Encoding: " + std::string(coding) +
                                  "' -D " + scratch.path() + "head -o " + scratch.path() + "body http://127.0.0.1:" +
                                  std::to_string(service_.port()) + target;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      EXPECT_NE(scratch.read("head").find(std::string("Content-Encoding: ") + coding), std::string::npos) << command;
      // The decoded page is compared with a fresh uncoded GET, so the page must come out the same
      // on both requests.
      if (target == kStyle) EXPECT_EQ(scratch.read("body"), style_) << command;
      else EXPECT_EQ(scratch.read("body"), get("/").body) << command;
    }
  }
}

// The switch to the full Metro UI style sheets: their bytes, and the page
// links them by their own version; without the folder the lean file stays.
TEST(MetroSwitch, ServesTheFullStyleSheetsWhenSwitchedOn) {
  // Each pass runs its own service process. Both passes write the lean metro.css and switch
  // MetroVollstaendig=1 on, but only the first adds the vollstaendig folder.
  for (const bool fullFolder : {true, false}) {
    ServiceProcess service;
    service.folder().write("html/metro/metro.css", ".schlank{}");
    if (fullFolder) service.folder().write("html/metro/vollstaendig/metro.css", ".vollstaendig{} .mehr{}");
    service.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) +
                   "\r\n[Oberflaeche]\r\nMetroVollstaendig=1\r\n");
    copyfirststartdatabase(service.folder().path() + "VAZI.fdb");
    ASSERT_TRUE(service.start()) << service.output();
    const std::string expected = fullFolder ? ".vollstaendig{} .mehr{}" : ".schlank{}";
    EXPECT_EQ(HttpClient(service.port()).get("/metro/metro.css").body, expected);
    const std::string page = HttpClient(service.port()).get("/").body;
    // The page's link carries the content tag of the bytes actually served, lean or full.
    EXPECT_NE(page.find("/metro/metro.css?v=" + platform::contentTag(expected)), std::string::npos);
  }
}

} // namespace
