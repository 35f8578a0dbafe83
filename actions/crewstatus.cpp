/*
 * Lets a crew set the status of the resource whose call sign is its session's function. The
 * handler checks three things in order: any call sign sent must be the session's own, the status
 * must be one digit, and the function must be a call sign in EINSATZMITTEL. Only then does
 * setstatus run, and its result picks "OK" or the failure text.
 */
#include "actions/crewstatus.h"

#include "actions/mdleinsatzmittel.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"

#include <string>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

bool statusdigit(const std::string& status) { return status.size() == 1 && status[0] >= '0' && status[0] <= '9'; }

bool isresource(const std::string& rufname) {
  return !rufname.empty() && getsqlfield("SELECT 1 FROM EINSATZMITTEL WHERE RUFNAME = " + sqlquote(rufname)) == "1";
}

} // namespace

void crewstatusaction(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string params = request.paramText();
  const std::string own = session ? session->Funktion : std::string();
  const std::string named = getparam("rufname", params);
  const std::string status = getparam("status", params);
  // An empty rufname parameter passes this check. Without a session the own name is empty, so a
  // sent call sign is refused here and an omitted one is refused by isresource.
  if (!named.empty() && named != own) {
    response.contentText = "Nicht gesetzt: Sie können nur den Status Ihres eigenen Fahrzeugs setzen.";
  } else if (!statusdigit(status)) {
    response.contentText = "Nicht gesetzt: Der Status muss eine Ziffer von 0 bis 9 sein.";
  } else if (!isresource(own)) {
    response.contentText =
        "Nicht gesetzt: Ihre Funktion ist kein Rufname eines Fahrzeugs. Melden Sie sich mit dem Rufnamen an.";
  } else {
    response.contentText = setstatus(own, status) ? "OK" : "Fehler beim Setzen des Status!";
  }
}
