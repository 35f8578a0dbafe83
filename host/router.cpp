// The router: the one request handler of the HTTP server. The first step
// that matches answers the request.
#include "host/router.h"

#include "actions/mdlaction.h"
#include "exchange/mdlxmleinsatzdaten.h"
#include "host/assetlinks.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "host/vudided_ave.h"
#include "pages/mdlfilelinks.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "platform/httpresponsefields.h"
#include "platform/textcodec.h"
#include "reports/mdlreports.h"
#include "session/mdlanmeldung.h"
#include "session/mdlextern.h"
#include "session/requestorigin.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool isHtml(const ResponseInfo& response) {
  return response.contentStream.empty() &&
         (response.contentType.empty() || platform::asciiLower(response.contentType).starts_with("text/html"));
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
  try {
    route(request, response);
  } catch (const std::exception& e) {
    std::erase_if(response.headers, [](const auto& line) { return line.first == "Cache-Control"; });
    response.contentStream = {};
    response.contentText = platform::internalErrorText(htmlescape(e.what()));
  }
  // Pages show data of a session: after logging out, the browser's Back
  // button must not bring the last one back from its cache. Static files
  // say themselves how they may be kept.
  if (!platform::hasHeader(response, "Cache-Control")) response.headers.emplace_back("Cache-Control", "no-store");
  // The answer is complete: its style sheets and scripts get their
  // versions, before raw values turn back into markup that no pass reads.
  if (isHtml(response))
    response.contentText = versionassetlinks(
        response.contentText, [this](const std::string& address) { return staticFiles_.contenttag(address); });
  response.contentText = restorerawvalues(response.contentText);
}

void Rizarudivudadoz::route(RequestInfo& request, ResponseInfo& response) {
  const std::string& doc = request.document;
  if (leavesHtmlFolder(doc)) return answernotfound(request, response);
  if (staticFiles_.answerpublic(request, response)) return;
  // A picture that is missing answers as before, but typed as a picture.
  if (contains(doc, ".png")) response.contentType = "image/png";
  const std::string file = staticFiles_.servedpath(doc);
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
      if (!staticFiles_.answersessionfile(request, response)) answernotfound(request, response);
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
