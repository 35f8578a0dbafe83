// The router: the one request handler of the HTTP server. The first step
// that matches answers the request.
#include "host/router.h"

#include "actions/mdlaction.h"
#include "exchange/mdlxmleinsatzdaten.h"
#include "host/embedded.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "host/vudided_ave.h"
#include "pages/mdlfilelinks.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "platform/textcodec.h"
#include "reports/mdlreports.h"
#include "session/mdlanmeldung.h"
#include "session/mdlextern.h"
#include "session/requestorigin.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>

using platform::ContentStream;
using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "/tz_feuerwehr_fuehrung.png" names the picture "Feuerwehr_führung": the
// umlaut spelled "ue" in URLs comes back, but not inside "Feuerwehr".
std::string tacticalSignName(const std::string& document) {
  std::string name = document.substr(1);
  const auto png = platform::asciiLower(name).find(".png");
  if (png != std::string::npos) name.erase(png, 4);
  name = replaceallci(name, "feuerwehr", "feierwehr");
  name = replaceallci(name, "ue", "ü");
  return replaceallci(name, "feierwehr", "Feuerwehr");
}

// A path must stay inside html/: no ".." segment, no NUL that would cut the
// file name short.
bool leavesHtmlFolder(const std::string& document) {
  if (document.find('\0') != std::string::npos) return true;
  std::size_t begin = 0;
  while (begin <= document.size()) {
    const auto end = document.find_first_of("/\\", begin);
    const auto segment = std::string_view(document).substr(begin, end - begin);
    if (segment == "..") return true;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return false;
}

// A file's content: its bytes when the cache holds them, else streamed from disk.
ContentStream filecontent(const std::string& file, std::shared_ptr<const std::string> cached) {
  return cached ? ContentStream::fromShared(std::move(cached)) : ContentStream::fromFile(file);
}

bool isStaticFile(const std::string& document) {
  static constexpr std::array<std::string_view, 9> kKinds = {
      ".css", ".png", ".jpg", ".ttf", ".woff", ".svg", ".eot", ".mp3", ".ico"};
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
  if (contains(document, ".woff")) type = contains(document, ".woff2") ? "font/woff2" : "font/woff";
  if (contains(document, ".svg")) type = "image/svg+xml";
  if (contains(document, ".mp3")) type = "audio/mpeg";
  return type;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string loginpage(const RequestInfo& request) {
  return makenewpage(Rizarudivudadoz::instance()->programFolder() + "html/anmelden.htm", "",
                     nullptr, &request);
}

} // namespace

void answernotfound(const RequestInfo& request, ResponseInfo& response) {
  response.status = 404;
  response.contentText = "<h1>HTTP 404 Error</h1><br>Seite \"" + htmlescape(request.document) + "\" nicht gefunden.";
}

void answerunknown(const RequestInfo& request, ResponseInfo& response,
                   const TSessionPtr& session) {
  if (session) answernotfound(request, response);
  else response.contentText = loginpage(request);
}

void Rizarudivudadoz::httpCommandGet(RequestInfo& request, ResponseInfo& response) {
  Caching caching = Caching::NoStore;
  try {
    route(request, response, caching);
  } catch (const std::exception& e) {
    caching = Caching::NoStore;
    response.contentStream = {};
    response.contentText = platform::internalErrorText(htmlescape(e.what()));
  }
  // Pages show data of a session: after logging out, the browser's Back
  // button must not bring the last one back from its cache.
  if (caching == Caching::NoStore) response.headers.emplace_back("Cache-Control", "no-store");
  // The answer is complete: no pass reads it any more.
  response.contentText = restorerawvalues(response.contentText);
}

bool Rizarudivudadoz::answerpublicfile(const RequestInfo& request, ResponseInfo& response) {
  const std::string& doc = request.document;
  if (leavesHtmlFolder(doc)) return false;
  if (contains(doc, ".png") && platform::asciiLower(doc).compare(1, 3, "tz_") == 0) {
    const std::string name = tacticalSignName(doc);
    const EmbeddedFile picture = embeddedsign(name);
    if (!picture) throw std::runtime_error("Ressource " + name + " nicht gefunden");
    response.contentType = "image/png";
    response.contentStream = ContentStream::fromMemory(picture.data, picture.size);
    return true;
  }
  if (!isStaticFile(doc)) return false;
  // A small static file comes from memory, checked with a single stat; a large one from disk.
  const std::string file = programFolder_ + "html" + doc;
  auto cached = staticFiles_.find(file);
  if (!cached && !fileExists(file)) return false;
  response.contentType = staticContentType(doc);
  response.contentStream = filecontent(file, std::move(cached));
  return true;
}

void Rizarudivudadoz::route(RequestInfo& request, ResponseInfo& response, Caching& caching) {
  const std::string& doc = request.document;
  if (leavesHtmlFolder(doc)) return answernotfound(request, response);
  if (answerpublicfile(request, response)) {
    caching = Caching::Allowed;
    return;
  }
  // Whatever answers a missing picture keeps the picture's type.
  if (contains(doc, ".png")) response.contentType = "image/png";
  const std::string file = programFolder_ + "html" + doc;
  const bool exists = fileExists(file);

  // The parameters that choose the branch are read from their own lines: a
  // text such as "Pumpe extern=ja" inside a message sets nothing.
  auto isset = [&](const char* name) { return !request.param(name).empty(); };
  if (isset("export")) return doexport(request, response, nullptr);
  if (isset("extern")) return makeextern(request, response, nullptr);
  if (isset("guardian")) return answerguardian(response);

  TSessionPtr session = getsession(*sessions, request, response);
  const bool loginAction = request.param("action") == "anmelden" && contains(doc, "service.html");
  if (loginAction && (!session || isset("benutzer"))) {
    if (refuseforeignsite(request, response, "anmelden")) return;
    // Credentials posted by a browser that holds a session start a new login:
    // a second person at a shared terminal must not go on in the first one's
    // name. A login refused before any check leaves the session alone.
    if (session && !passwordinaddress(request)) deletesession(*sessions, session->ID);
    doanmeldung(request, response);
    return;
  }
  if (!session) {
    if (isset("ajax")) response.contentText = "Session abgelaufen.";
    else if (isset("ajaxlage")) response.contentText = "Timeout";
    else response.contentText = loginpage(request);
    return;
  }

  if (contains(doc, "keepalive")) {
    response.contentText = "OK";
  } else if (loginAction) {
    if (isset("showmyeinsatz")) showmyeinsatz(request, response, session);
    else if (isset("showsite") || isset("ajax")) showsite(request, response, session);
    else showsiteintern("start", "", request, session, response);
  } else if (contains(doc, "report.pdf")) {
    response.contentType = "application/pdf";
    makereport(request, response, session);
  } else if (exists && !contains(doc, "service")) {
    if (!contains(doc, ".htm")) {
      response.contentType = mimetypeforpath(file);
      response.contentStream = filecontent(file, staticFiles_.find(file));
      caching = Caching::Allowed;
    } else if (namedbysite(file)) {
      // A site's template is built only through the site, for a role that has it.
      answernotfound(request, response);
    } else {
      response.contentText = makenewpage(file, "", nullptr, &request);
    }
  } else if ((request.param("action") == "start" && contains(doc, "service.html")) || doc == "/") {
    showsiteintern("start", "", request, session, response);
  } else if (contains(doc, "openfile")) {
    showfile(request, response, session);
  } else if (contains(doc, "xmlexport")) {
    doxmlexport(request, response, session);
  } else if (!contains(doc, "service.html")) {
    answernotfound(request, response);
  } else if (isset("action")) {
    doaction(request, response, session);
  } else if (isset("showsite") || isset("ajax")) {
    showsite(request, response, session);
  } else if (isset("showlagesite") || isset("ajaxlage")) {
    showlagesite(request, response, session);
  } else {
    answernotfound(request, response);
  }
}
