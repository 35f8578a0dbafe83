/*
 * Decides from the browser's Sec-Fetch-Site and Origin headers whether a request came from another
 * site. refuseforeignsite turns that finding into a logged refusal with an HTML explanation.
 */
#include "session/requestorigin.h"

#include "host/mdlLogFile.h"
#include "platform/textcodec.h"

bool fromanothersite(const platform::RequestInfo& request) {
  if (platform::asciiLower(request.secFetchSite) == "cross-site") return true;
  if (request.origin.empty()) return false;
  const std::string own = (request.secure ? "https://" : "http://") + request.host;
  return platform::asciiLower(request.origin) != platform::asciiLower(own);
}

bool refuseforeignsite(const platform::RequestInfo& request, platform::ResponseInfo& response,
                       const std::string& action) {
  if (!fromanothersite(request)) return false;
  addlogsync("Aufruf \"" + action + "\" von fremder Seite abgewiesen (Adresse: " + request.remoteIP +
             ", Origin: " + request.origin + ", Sec-Fetch-Site: " + request.secFetchSite + ")");
  response.contentText = "<h1>Aufruf abgewiesen</h1><p>Diese Aktion wurde von einer fremden Webseite "
                         "ausgelöst und deshalb nicht ausgeführt. Bitte rufen Sie sie direkt in ZIRArivada "
                         "auf.</p>";
  return true;
}
