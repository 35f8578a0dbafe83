#include "situation/mdllage.h"

#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "pages/numbers.h"
#include "platform/textcodec.h"

#include <optional>

using platform::RequestInfo;
using platform::ResponseInfo;

// A function name is compared with "=": a "%" or "_" in it, which the login
// takes as sent, must match only itself.

namespace {

// A situation id from a request reaches SQL only as a whole number; any
// other value names no situation.
std::optional<std::string> requestedlage(const RequestInfo& request) {
  const auto id = parsewholenumber(getparam("lageid", request.paramText()));
  if (!id) return std::nullopt;
  return std::to_string(*id);
}

bool admits(const std::string& id, const std::string& funktion) {
  if (getsqlfield("SELECT ALLFUNKTIONS FROM LF_LAGEN WHERE ID LIKE " + id) == "1") return true;
  return getsqlfield("SELECT AKTIV FROM LF_FUNKTIONEN_LAGE WHERE LAGE LIKE " + id +
                     " AND FUNKTION = " + sqlquote(funktion)) == "1";
}

} // namespace

bool lageopen(const std::string& id) {
  return getsqlfield("SELECT AKTIV FROM LF_LAGEN WHERE ID LIKE " + id) == "1";
}

bool islageaktiv(const RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  const auto id = requestedlage(request);
  if (id && lageopen(*id)) return true;
  response.contentText = "Die Lage ist nicht aktiv.";
  return false;
}

bool sessionlageaktiv(const TSessionPtr& session) {
  return session && lageopen(std::to_string(session->LageID));
}

bool lageallowed(const RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const auto id = requestedlage(request);
  if (session && id && admits(*id, session->Funktion)) return true;
  response.contentText = "Keine Berechtigung für diese Lage.";
  return false;
}

bool sessionlageallowed(const TSessionPtr& session) {
  return session && admits(std::to_string(session->LageID), session->Funktion);
}

void funktionaktiv(const std::string& funktion, const std::string& benutzer) {
  execsql("UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=CURRENT_TIMESTAMP,USERACTIVE=1,LAST_USER=" +
          sqlquote(benutzer) + " WHERE FUNKTION = " + sqlquote(funktion) +
          " AND (LAST_ACTIVE < dateadd (-1 minute to current_timestamp) OR LAST_ACTIVE IS NULL)");
  execsql("UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=NULL,USERACTIVE=0,LAST_USER=NULL "
          "WHERE LAST_ACTIVE < dateadd (-5 minute to current_timestamp)");
}

std::string unfinishedmessagecount(const TSessionPtr& session) {
  return getsqlfield("SELECT COUNT(ID) FROM LF_NACHRICHTEN_EMPF WHERE LAGE LIKE " +
                     sqlquote(std::to_string(session->LageID)) + " AND EMPFAENGER = " +
                     sqlquote(session->Funktion) + " AND STATUS <> 'Erledigt'");
}

std::string getcommandinfohtml(const TSessionPtr& session) {
  if (!session) return {};
  return commandinfolink(unfinishedmessagecount(session));
}

std::string commandinfolink(const std::string& count) {
  if (count == "0") return {};
  return "<a href=\"service.html?showlagesite=command&seite=1&records=25\" "
         "class=\"bg-dark-hover bg-darkRed fg-white\">" +
         count + " <i class=\"mif-mail\"></i></a>";
}

bool islageadmin(const TSessionPtr& session) {
  return session && getsqlfield("SELECT LAGEADMIN FROM BENUTZER WHERE LOWER(BENUTZERNAME) = " +
                                sqlquote(platform::asciiLower(session->Benutzer))) == "1";
}
