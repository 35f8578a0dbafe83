/*
 * Answers requests for files under the HTML folder, and for tactical-sign pictures built into the
 * program, with validators, byte ranges and content codings. Each entry point rejects documents
 * that leave the folder, maps the document through servedpath and looks it up in cache_;
 * answerfile fills a StaticBody, and answerbody settles range, coding, 304, ETag and body in that
 * order. answerquick serves the same files from head lines that answerfile made once per
 * combination and stored in the cached file.
 */
#include "host/staticanswer.h"

#include "host/embedded.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "platform/httpanswer.h"
#include "platform/httpvalidators.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

using platform::CachedFile;
using platform::ContentEncoding;
using platform::ContentStream;
using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// Unversioned addresses are revalidated on each use; an address whose "v=" names the current tag
// may be kept a year (31536000 s), publicly or only in the browser.
constexpr const char* kRevalidate = "no-cache";
constexpr const char* kForeverPublic = "public, max-age=31536000, immutable";
constexpr const char* kForeverPrivate = "private, max-age=31536000, immutable";
// The slots of a cached file's derived texts that answerquick uses: head
// lines from 0 (by coding, caching, 304 and TLS), ETags from kEtagSlots
// (by coding).
constexpr std::size_t kEtagSlots = 24;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool isStaticFile(const std::string& document) {
  static constexpr std::array<std::string_view, 9> kKinds = {
      ".css", ".png", ".jpg", ".ttf", ".woff", ".svg", ".eot", ".mp3", ".ico"};
  // A kind counts anywhere in the document, not only as its ending: "/x.png.htm" passes as well.
  for (const auto kind : kKinds)
    if (contains(document, kind)) return true;
  return false;
}

// Later hits replace earlier ones, so "/x.png.css" is a style sheet. The
// types are the real ones: answers carry "nosniff".
std::string staticContentType(const std::string& document) {
  std::string type;
  if (contains(document, ".ico")) type = "image/x-icon";
  if (contains(document, ".jpg")) type = "image/jpeg";
  if (contains(document, ".png")) type = "image/png";
  if (contains(document, ".css")) type = "text/css";
  if (contains(document, ".ttf")) type = "font/ttf";
  if (contains(document, ".eot")) type = "application/vnd.ms-fontobject";
  // ".woff2" also contains ".woff", so the inner check tells them apart; a document matching no
  // kind gets an empty type.
  if (contains(document, ".woff")) type = contains(document, ".woff2") ? "font/woff2" : "font/woff";
  if (contains(document, ".svg")) type = "image/svg+xml";
  if (contains(document, ".mp3")) type = "audio/mpeg";
  return type;
}

bool isTacticalSign(const std::string& document) {
  // ".png" being present means at least four characters, so the substring after the leading slash
  // is always in range.
  return contains(document, ".png") &&
         platform::asciiEqualIgnoringCase(std::string_view(document).substr(1, 3), "tz_");
}

// "/tz_feuerwehr_fuehrung.png" names the picture "Feuerwehr_führung": the
// umlaut spelled "ue" in URLs comes back, but not inside "Feuerwehr".
std::string tacticalSignName(const std::string& document) {
  std::string name = document.substr(1);
  const auto png = platform::asciiLower(name).find(".png");
  if (png != std::string::npos) name.erase(png, 4);
  // "/tz_feuerwehr_fuehrung.png" loses its slash and ".png"; "feuerwehr" is parked as "feierwehr"
  // so its "ue" survives, the other "ue" becomes "ü", and undoing the park gives
  // "tz_Feuerwehr_führung".
  name = replaceallci(name, "feuerwehr", "feierwehr");
  name = replaceallci(name, "ue", "ü");
  return replaceallci(name, "feierwehr", "Feuerwehr");
}

std::string hex(unsigned long long value) {
  // Sixteen characters hold any 64-bit value in base 16, so to_chars never runs short; the string
  // ends at the returned pointer.
  char text[16];
  return std::string(text, std::to_chars(text, text + sizeof text, value, 16).ptr);
}

// A file's tag changes with every edit, also one that keeps the size.
std::string fileEtag(const platform::FileVersion& version) {
  // The modification time is in nanoseconds, since answerfile divides it by 10^9 to get seconds.
  return '"' + hex(static_cast<unsigned long long>(version.size)) + '-' +
         hex(static_cast<unsigned long long>(version.modified)) + '-' + hex(version.inode) + '"';
}

// Each coded form is a representation of its own, with a tag of its own.
std::string codedEtag(const std::string& etag, ContentEncoding encoding) {
  if (encoding == ContentEncoding::Identity) return etag;
  // The token goes inside the closing quote: a tag "abc" with token T becomes "abc-T", so no
  // coding's tag matches another's.
  return etag.substr(0, etag.size() - 1) + '-' + std::string(platform::encodingToken(encoding)) + '"';
}

// What every static answer is made of.
struct StaticBody {
  std::string contentType;
  std::string etag; // of the uncoded bytes
  std::optional<std::int64_t> lastModified; // seconds since 1970
  std::uint64_t size = 0;
  ContentStream whole; // the uncoded bytes
  bool cachedForever = false;
  const char* foreverCaching = kForeverPublic;
  // The bytes in a coding; empty when this body is never coded.
  std::function<std::shared_ptr<const std::string>(ContentEncoding)> coded;
};

// Whether an address's "v=" names this version of the file, which may then
// be kept for a year.
bool namesversion(const CachedFile& file, const std::string& version) {
  // An empty tag never matches, so a missing or empty "v=" never earns year-long caching.
  return !file.tag.empty() && version == file.tag;
}

bool notModified(const RequestInfo& request, const std::string& etag,
                 const std::optional<std::int64_t>& lastModified) {
  // If-None-Match alone decides when present; If-Modified-Since counts only without it and only
  // for a body with a date, equal seconds counting as unmodified.
  if (!request.ifNoneMatch.empty()) return platform::noneMatchHits(request.ifNoneMatch, etag);
  if (request.ifModifiedSince.empty() || !lastModified) return false;
  const auto since = platform::parseHttpDate(request.ifModifiedSince);
  return since && *lastModified <= *since;
}

void answerbody(const RequestInfo& request, ResponseInfo& response, StaticBody body) {
  response.contentType = body.contentType;
  response.headers.emplace_back("Cache-Control", body.cachedForever ? body.foreverCaching : kRevalidate);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  if (body.lastModified) response.headers.emplace_back("Last-Modified", platform::httpDate(*body.lastModified));
  const bool readsOnly = request.method == "GET" || request.method == "HEAD";

  platform::RangeRequest range;
  // Ranges apply only to GET and HEAD, and only when If-Range is absent or still holds for this
  // tag and date; a body without a date passes -1.
  if (readsOnly && !request.range.empty() &&
      (request.ifRange.empty() || platform::ifRangeHolds(request.ifRange, body.etag, body.lastModified.value_or(-1))))
    range = platform::parseRange(request.range, body.size);
  ContentEncoding encoding = ContentEncoding::Identity;
  // Coding only whole answers keeps byte ranges counted in uncoded bytes; bodies without a coder
  // or below kMinCompressedSize stay uncoded.
  if (range.kind == platform::RangeRequest::Kind::Whole && body.coded &&
      body.size >= platform::kMinCompressedSize)
    encoding = platform::chooseEncoding(request.acceptEncoding);

  // The 304 check uses the chosen coding's tag before any coding is done, so a revalidation costs
  // no compression.
  if (readsOnly && notModified(request, codedEtag(body.etag, encoding), body.lastModified)) {
    response.status = 304;
    response.headers.emplace_back("ETag", codedEtag(body.etag, encoding));
    return;
  }
  std::shared_ptr<const std::string> coded;
  if (encoding != ContentEncoding::Identity) {
    try {
      coded = body.coded(encoding);
    } catch (const std::exception&) {
      // After a failure the ETag sent below is the uncoded one, matching the bytes actually sent.
      encoding = ContentEncoding::Identity; // the uncoded bytes are still an answer
    }
  }
  response.headers.emplace_back("ETag", codedEtag(body.etag, encoding));
  switch (range.kind) {
  case platform::RangeRequest::Kind::Unsatisfiable:
    response.status = 416;
    response.headers.emplace_back("Content-Range", platform::unsatisfiedRange(body.size));
    return;
  case platform::RangeRequest::Kind::Part:
    response.status = 206;
    response.headers.emplace_back("Content-Range", platform::contentRange(range.range, body.size));
    // The part is sent from the whole uncoded stream by offset and length.
    response.contentStream = std::move(body.whole);
    response.contentStream.partFirst = range.range.first;
    response.contentStream.partSize = range.range.size;
    return;
  case platform::RangeRequest::Kind::Whole:
    break;
  }
  if (coded) {
    response.headers.emplace_back("Content-Encoding", std::string(platform::encodingToken(encoding)));
    response.contentStream = ContentStream::fromShared(std::move(coded));
  } else {
    response.contentStream = std::move(body.whole);
  }
}

void answersign(const RequestInfo& request, ResponseInfo& response) {
  const std::string name = tacticalSignName(request.document);
  const EmbeddedFile picture = embeddedsign(name);
  if (!picture) { // as a failure of any other handler: the error page, not kept
    response.contentText = platform::internalErrorText(htmlescape("Ressource " + name + " nicht gefunden"));
    response.headers.emplace_back("Cache-Control", "no-store");
    return;
  }
  // The tag follows the embedded bytes; body.coded stays empty and no date is set, so signs are
  // never coded and ignore If-Modified-Since.
  const std::string tag = platform::contentTag(picture.text());
  StaticBody body;
  body.contentType = "image/png";
  body.etag = '"' + tag + '"';
  body.size = picture.size;
  body.whole = ContentStream::fromMemory(picture.data, picture.size);
  body.cachedForever = request.param("v") == tag;
  answerbody(request, response, std::move(body));
}

} // namespace

bool leavesHtmlFolder(const std::string& document) {
  if (document.find('\0') != std::string::npos) return true;
  std::size_t begin = 0;
  while (begin <= document.size()) {
    const auto end = document.find_first_of("/\\", begin);
    const auto segment = std::string_view(document).substr(begin, end - begin);
    // Both separators split, so "/a\..\b" is caught; only a segment that is exactly ".." counts,
    // so "/a..b" passes. The text after the last separator is checked too.
    if (segment == "..") return true;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return false;
}

StaticFiles::StaticFiles(std::string htmlFolder) : htmlFolder_(std::move(htmlFolder)) {}

std::string StaticFiles::servedpath(const std::string& document) const {
  // substr(6) drops "/metro", so "/metro/icons.css" maps to htmlFolder_ +
  // "/metro/vollstaendig/icons.css" when that file exists; otherwise the plain path is served.
  if (fullMetro_ && (document == "/metro/metro.css" || document == "/metro/icons.css")) {
    const std::string full = htmlFolder_ + "/metro/vollstaendig" + document.substr(6);
    std::error_code ec;
    if (std::filesystem::is_regular_file(full, ec)) return full;
  }
  return htmlFolder_ + document;
}

bool StaticFiles::answerpublic(const RequestInfo& request, ResponseInfo& response) {
  const std::string& document = request.document;
  // False leaves the request to the router; a tactical sign always answers, if need be with the
  // error page.
  if (leavesHtmlFolder(document)) return false;
  if (isTacticalSign(document)) {
    answersign(request, response);
    return true;
  }
  if (!isStaticFile(document)) return false;
  const std::string path = servedpath(document);
  const auto file = cache_.lookup(path);
  if (!file) return false;
  answerfile(request, response, path, file, staticContentType(document), Audience::Everyone);
  return true;
}

bool StaticFiles::answerquick(const platform::QuickRequest& request, platform::QuickAnswer& answer) {
  // The quick answer checks tags only, so ranges and date-only conditions take the full path.
  if (!request.range.empty() || (!request.ifModifiedSince.empty() && request.ifNoneMatch.empty()))
    return false;
  const std::size_t question = request.target.find('?');
  const std::string document = platform::decodeUrlPath(request.target.substr(0, question));
  if (leavesHtmlFolder(document) || isTacticalSign(document) || !isStaticFile(document)) return false;
  const std::string path = servedpath(document);
  const auto file = cache_.lookup(path);
  if (!file || !file->bytes) return false;
  const std::string contentType = staticContentType(document);

  ContentEncoding encoding = ContentEncoding::Identity;
  if (platform::isCompressibleType(contentType) && file->bytes->size() >= platform::kMinCompressedSize)
    encoding = request.accepted;
  // When no coded form comes back, the full path handles the request.
  const auto coded = platform::SmallFileCache::encodedIfMade(file, encoding);
  if (!coded) return false;
  std::string version;
  if (question != std::string_view::npos) {
    RequestInfo query;
    platform::appendFormParams(request.target.substr(question + 1), query.params);
    version = query.param("v");
  }
  const bool forever = namesversion(*file, version);
  const auto codingSlot = static_cast<std::size_t>(encoding);
  const std::string& etag = file->derived(
      kEtagSlots + codingSlot, [&] { return codedEtag(fileEtag(file->version), encoding); });
  const bool notModified = !request.ifNoneMatch.empty() && platform::noneMatchHits(request.ifNoneMatch, etag);

  // Made by the full answer to the same request once, so both answer alike.
  const std::size_t fieldsSlot = codingSlot + 3 * forever + 6 * notModified + 12 * request.secure;
  answer.fields = file->derived(fieldsSlot, [&] {
    // The GET is built to take the same branch in answerbody (version, coding, If-None-Match), so
    // the stored head matches the full answer.
    RequestInfo same;
    same.method = "GET";
    same.document = document;
    if (forever) same.params.push_back("v=" + file->tag);
    same.acceptEncoding = platform::encodingToken(encoding);
    if (notModified) same.ifNoneMatch = etag;
    ResponseInfo response;
    answerfile(same, response, path, file, contentType, Audience::Everyone);
    return platform::quickFields(response, request.secure);
  });
  answer.status = notModified ? 304 : 200;
  // A 304 has no body; owner holds the cached file, so the bytes behind body stay alive while they
  // are sent.
  answer.body = notModified ? std::string_view() : std::string_view(*coded);
  answer.owner = file;
  return true;
}

bool StaticFiles::answersessionfile(const RequestInfo& request, ResponseInfo& response) {
  if (leavesHtmlFolder(request.document)) return false;
  const std::string path = servedpath(request.document);
  const auto file = cache_.lookup(path);
  if (!file) return false;
  answerfile(request, response, path, file, mimetypeforpath(path), Audience::Session);
  return true;
}

std::string StaticFiles::contenttag(const std::string& address) {
  const std::string document = platform::decodeUrlPath(address);
  if (leavesHtmlFolder(document)) return {};
  const auto file = cache_.lookup(servedpath(document));
  return file ? file->tag : std::string();
}

void StaticFiles::answerfile(const RequestInfo& request, ResponseInfo& response, const std::string& path,
                             const std::shared_ptr<const CachedFile>& file, std::string contentType,
                             Audience audience) {
  StaticBody body;
  body.etag = fileEtag(file->version);
  // Truncates to whole seconds, the precision Last-Modified and If-Modified-Since use.
  body.lastModified = file->version.modified / 1000000000LL;
  body.size = static_cast<std::uint64_t>(file->version.size);
  body.cachedForever = namesversion(*file, request.param("v"));
  // A file behind the login stays out of shared caches.
  body.foreverCaching = audience == Audience::Everyone ? kForeverPublic : kForeverPrivate;
  if (file->bytes) {
    body.whole = ContentStream::fromShared(file->bytes);
    if (platform::isCompressibleType(contentType))
      body.coded = [this, path, file](ContentEncoding encoding) { return cache_.encoded(path, file, encoding); };
  } else {
    body.whole = ContentStream::fromFile(path); // large: streamed, never coded
  }
  body.contentType = std::move(contentType);
  answerbody(request, response, std::move(body));
}
