/*
 * Checks and reports on situations: whether one is open, whether the session's function is
 * admitted to it, which functions are staffed, and how many unfinished messages the caller has.
 * Each check turns an id into a whole number before it goes into SQL. The request-based checks
 * read "lageid" and write a refusal text into the response. The session-based ones use the
 * session's selected LageID and refuse for a null session without querying. commandinfolink only
 * formats counts that unfinishedmessages has already read, so it can render a link without
 * touching the database.
 */
#include "situation/mdllage.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"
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
  // The parsed number is printed back, so only its digits reach SQL, never the text as sent.
  const auto id = parsewholenumber(getparam("lageid", request.paramText()));
  if (!id) return std::nullopt;
  return std::to_string(*id);
}

bool admits(const std::string& id, const std::string& funktion) {
  // ALLFUNKTIONS "1" admits every function without a per-function row. Otherwise only an
  // LF_FUNKTIONEN_LAGE row with AKTIV "1" for this function admits it.
  if (getsqlfield("SELECT ALLFUNKTIONS FROM LF_LAGEN WHERE ID LIKE " + id) == "1") return true;
  return getsqlfield("SELECT AKTIV FROM LF_FUNKTIONEN_LAGE WHERE LAGE LIKE " + id +
                     " AND FUNKTION = " + sqlquote(funktion)) == "1";
}

} // namespace

bool lageopen(const std::string& id) {
  // Only the text "1" counts as open; any other answer counts as closed.
  return getsqlfield("SELECT AKTIV FROM LF_LAGEN WHERE ID LIKE " + id) == "1";
}

bool islageaktiv(const RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  // A missing or non-numeric "lageid" gets the same refusal as a closed situation. The session is
  // not used.
  const auto id = requestedlage(request);
  if (id && lageopen(*id)) return true;
  response.contentText = "Die Lage ist nicht aktiv.";
  return false;
}

bool sessionlageaktiv(const TSessionPtr& session) {
  // A null session is refused before any query runs.
  return session && lageopen(std::to_string(session->LageID));
}

bool lageallowed(const RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const auto id = requestedlage(request);
  // A null session, a bad id and a function that is not admitted all get the same message.
  if (session && id && admits(*id, session->Funktion)) return true;
  response.contentText = "Keine Berechtigung für diese Lage.";
  return false;
}

bool sessionlageallowed(const TSessionPtr& session) {
  return session && admits(std::to_string(session->LageID), session->Funktion);
}

void funktionaktiv(const std::string& funktion, const std::string& benutzer) {
  // Only a row last written a minute or more ago, or never, is touched, which bounds this write to
  // once a minute per function.
  execsql("UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=CURRENT_TIMESTAMP,USERACTIVE=1,LAST_USER=" +
          sqlquote(benutzer) + " WHERE FUNKTION = " + sqlquote(funktion) +
          " AND (LAST_ACTIVE < dateadd (-1 minute to current_timestamp) OR LAST_ACTIVE IS NULL)");
  // Clears every function's mark, not just the caller's. The first statement has just renewed the
  // caller's timestamp, so the caller's own row stays staffed.
  execsql("UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=NULL,USERACTIVE=0,LAST_USER=NULL "
          "WHERE LAST_ACTIVE < dateadd (-5 minute to current_timestamp)");
}

// "Not done" is asked through the index of the unfinished rows' recipients
// (ZIRA_IX_EMPF_OFFEN, on the same expression), which holds none of the
// many done ones. "E.LAGE + 0" keeps the situation's index out: its range
// holds every recipient of a situation.
UnfinishedMessages unfinishedmessages(const TSessionPtr& session) {
  // Quoted once here and used in both the recipient test and the admission subquery.
  const std::string funktion = sqlquote(session->Funktion);
  // Starts with all empty and both counts 0. This is what is returned when the query throws before
  // all is set.
  UnfinishedMessages counts;
  try {
    const auto connection = createconnection();
    // A single query gives three counts. COUNT(E.ID) counts every matching recipient row. The CASE
    // counts add only rows in the selected situation or rows of priority "B". The LEFT JOIN keeps
    // a recipient row that has no message in the total.
    const auto query = ExecuteSQL(
        *connection,
        "SELECT COUNT(E.ID), COUNT(CASE WHEN E.LAGE = " + std::to_string(session->LageID) +
            " THEN 1 END), COUNT(CASE WHEN N.VORRANG = 'B' THEN 1 END) FROM LF_NACHRICHTEN_EMPF E "
            "JOIN LF_LAGEN L ON L.ID = E.LAGE + 0 LEFT JOIN LF_NACHRICHTEN N ON N.ID = E.NACHRICHT "
            "WHERE IIF(E.STATUS <> 'Erledigt', E.EMPFAENGER, NULL) = " + funktion + " AND L.AKTIV = 1 AND "
            "(L.ALLFUNKTIONS = 1 OR EXISTS (SELECT 1 FROM LF_FUNKTIONEN_LAGE F WHERE F.LAGE = L.ID "
            "AND F.AKTIV = 1 AND F.FUNKTION = " + funktion + "))");
    if (query->Eof()) return counts;
    // all is kept as text, so a count of "0" can be told apart from a read that failed.
    counts.all = query->AsString(0);
    counts.inlage = std::stol(query->AsString(1));
    counts.blitz = std::stol(query->AsString(2));
  } catch (...) {
    addlogsync("Fehler bei Commandinfo: " + failuremessage());
  }
  return counts;
}

std::string getcommandinfohtml(const TSessionPtr& session) {
  if (!session) return {};
  // With no session, the page gets no link and no query runs.
  return commandinfolink(unfinishedmessages(session), kCommandinfoListClasses);
}

std::string commandinfolink(const UnfinishedMessages& counts, const std::string& classes) {
  // Only the text "0" hides the link.
  if (counts.all == "0") return {};
  const std::string shown = htmlescape(counts.all);
  // For example, all "7", inlage 3 and blitz 1 give the command page and the title "7 unerledigte
  // Nachrichten, 4 in anderen Lagen, davon 1 Blitz". all "1" with inlage 0 gives the situation
  // list and "1 unerledigte Nachricht, 1 in anderen Lagen".
  const std::string site = counts.inlage > 0 ? "command&seite=1&records=25" : "lageselect";
  const auto all = parsewholenumber(counts.all);
  std::string label = shown + (all == 1 ? " unerledigte Nachricht" : " unerledigte Nachrichten");
  // The remainder is only added when all parses as a number.
  if (all && *all > counts.inlage) label += ", " + std::to_string(*all - counts.inlage) + " in anderen Lagen";
  if (counts.blitz > 0) label += ", davon " + std::to_string(counts.blitz) + " Blitz";
  return "<a href=\"service.html?showlagesite=" + site + "\" class=\"" + classes + "\" title=\"" + label + "\">" +
         shown + " <i class=\"mif-mail\"></i>" +
         (counts.blitz > 0 ? " <span class=\"blitz\">Blitz</span>" : "") + "</a>";
}

bool islageadmin(const TSessionPtr& session) {
  // Both sides are lowered, so the user name matches regardless of ASCII case.
  return session && getsqlfield("SELECT LAGEADMIN FROM BENUTZER WHERE LOWER(BENUTZERNAME) = " +
                                sqlquote(platform::asciiLower(session->Benutzer))) == "1";
}
