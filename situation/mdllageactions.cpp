/*
 * HTTP actions that change situations: creating and editing them with their admitted functions,
 * selecting one for the session, and attaching an incident with an optional copy of its log as
 * messages. Each database change runs inside runwritetransaction. A callback that returns false or
 * throws commits nothing, so a repeated request starts from a clean state. Only after a commit is
 * the change announced with sendtelegramm and answered, either with the situation page or a short
 * text. The admin actions check islageadmin first. Their exceptions end in lagefailure, which logs
 * the error and gives a generic answer.
 */
#include "situation/mdllageactions.h"

#include "actions/mdlsavedata.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/mdlpageproducer.h"
#include "pages/numbers.h"
#include "pages/textfile.h"
#include "situation/mdllage.h"

#include <functional>
#include <vector>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// Shared by editlage and addlfeinsatz for an id that is not a whole number.
constexpr const char* kBadLageId = "Fehlerhafte Lageid angegeben.";

// The situation and its admitted functions are one write: a failure leaves
// neither, so saving again makes exactly one situation. `statement` writes
// the situation's row and answers its id.
void savelage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session,
              const std::function<std::string(WriteTransaction&)>& statement) {
  const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
    const std::string id = statement(transaction);
    // An empty id means the situation row was not written. Returning false keeps the function rows
    // from being written without it.
    if (id.empty()) return false;
    // makeaddlagefunktionen reads the situation from "keyvalue". For a new situation, this is the
    // only place that id is set.
    request.setparam("keyvalue", id);
    makeaddlagefunktionen(transaction, request);
    return true;
  });
  if (!saved) {
    response.contentText = "Fehler: Die Lage konnte nicht gespeichert werden.";
    return;
  }
  // These steps are reached only after a commit, so no announcement or page ever follows a failed
  // save.
  sendtelegramm("UPDATE|LF|LAGEN");
  lagenpage(request, response, session);
}

// A copied log entry becomes a message of the situation under the sender
// function "ETB-Doku", numbered like every new message.
void copylogentry(WriteTransaction& transaction, const std::string& lage, const std::string& einsatz,
                  const TFDQuery& entry) {
  // An empty timestamp is written as NULL rather than as a quoted empty string.
  const std::string added = entry.AsString("ADD_TIMESTAMP");
  // The subject combines the entry's type with the incident, e.g. type "X" for incident 42 gives
  // "X (Einsatz 42)". RETURNING ID yields the new row's id inside the same transaction.
  const std::string id = transaction.value(
      "INSERT INTO LF_NACHRICHTEN (LAGE,ADD_USER,ADD_FUNKTION,ADD_TIME,VON,AN,BETREFF,INHALT) "
      "VALUES (" + lage + "," + sqlquote(entry.AsString("ADD_USER")) + ",'ETB-Doku'," +
      (added.empty() ? "NULL" : sqlquote(added)) + "," + sqlquote(entry.AsString("VON")) + "," +
      sqlquote(entry.AsString("AN")) + "," + sqlquote(entry.AsString("TYP") + " (Einsatz " + einsatz + ")") + "," +
      sqlquote(entry.AsString("EINTRAG")) + " ) RETURNING ID");
  // Numbered after the insert because nachrichtnummer is given the new id. Since this runs in the
  // same transaction, a failure leaves no unnumbered message behind.
  transaction.exec("UPDATE LF_NACHRICHTEN SET NUMMER=" + nachrichtnummer(transaction, lage, id) + " WHERE ID = " + id);
}

} // namespace

void lagenpage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  // The page template is filled with this request's parameters and the session.
  response.contentText = makenewpage(programfolder() + "html/lage/lagen.htm", "", session, &request);
}

// Called only from catch handlers, where failuremessage describes the exception being handled. The
// client gets a generic text, and the details go only to the log.
void lagefailure(const std::string& handler, ResponseInfo& response) {
  addlogsync("Fehler " + handler + ": " + failuremessage());
  response.contentText = "Fehler: Die Änderung konnte nicht gespeichert werden.";
}

void addlage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!islageadmin(session)) {
      response.contentText = kNoLageAdminRight;
      return;
    }
    // The creator is taken from the session, overriding any "fieldADD_USER" the client sent.
    request.setparam("fieldADD_USER", session->Benutzer);
    savelage(request, response, session, [&](WriteTransaction& transaction) {
      // The new id is reduced to whole-number text. An id that is not a whole number becomes
      // empty, which rolls back the write.
      return wholenumbertext(insertreturnid(transaction, request, "LF_LAGEN"));
    });
  } catch (...) {
    lagefailure("addlage", response);
  }
}

// A closed situation stays as it was closed.
void editlage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!islageadmin(session)) {
      response.contentText = kNoLageAdminRight;
      return;
    }
    const std::string params = request.paramText();
    // The id is normalized and written back at the "keyvalue" step below, so both the update and
    // the function rows use the checked value.
    const std::string id = wholenumbertext(getparam("keyvalue", params));
    if (id.empty()) {
      response.contentText = kBadLageId;
      return;
    }
    if (!lageopen(id)) {
      response.contentText = "Die Lage ist nicht aktiv.";
      return;
    }
    request.setparam("keyvalue", id);
    request.setparam("fieldADD_USER", session->Benutzer);
    // "freigabe" set to "1" admits every function. makeaddlagefunktionen then leaves the
    // per-function rows deleted.
    if (getparam("freigabe", params) == "1") request.setparam("fieldALLFUNKTIONS", "1");
    savelage(request, response, session, [&](WriteTransaction& transaction) {
      // A failed update gives an empty id, so savelage rolls back.
      return updatesql(transaction, request, "LF_LAGEN", "ID", "") ? id : std::string();
    });
  } catch (...) {
    lagefailure("editlage", response);
  }
}

void makeaddlagefunktionen(WriteTransaction& transaction, const RequestInfo& request) {
  const std::string params = request.paramText();
  // A "keyvalue" that is not a whole number throws here, inside the transaction, so nothing is
  // written.
  const std::string lage = std::to_string(requirewholenumber(getparam("keyvalue", params)));
  // The rows are cleared first, so the saved set replaces the old one. Functions that are no
  // longer ticked lose their admission.
  transaction.exec("DELETE FROM  LF_FUNKTIONEN_LAGE WHERE LAGE = " + lage);
  if (getparam("fieldALLFUNKTIONS", params) == "1") return;
  std::vector<std::string> admitted;
  {
    // The function list is read on a separate connection and gathered first. That connection is
    // closed when the block ends, before any insert runs.
    const auto connection = createconnection();
    for (const auto functions = ExecuteSQL(*connection, "SELECT FUNKTION FROM LF_FUNKTIONEN ORDER BY FUNKTION");
         !functions->Eof(); functions->Next()) {
      std::string funktion = functions->AsString(0);
      // Only a parameter "Funktion" plus the function name with the value "ON" admits that
      // function. Names missing from LF_FUNKTIONEN are never inserted.
      if (getparam("Funktion" + funktion, params) == "ON") admitted.push_back(std::move(funktion));
    }
  }
  for (const std::string& funktion : admitted)
    transaction.exec("INSERT INTO LF_FUNKTIONEN_LAGE (LAGE,FUNKTION,AKTIV) VALUES (" + lage + "," +
                     sqlquote(funktion) + ",1) ");
}

void lageselect(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    if (getparam("lageid", params).empty()) {
      response.contentText = "Die Lage kann nicht ausgewählt werden.";
      return;
    }
    // Both checks refuse an id that is no whole number.
    if (!islageaktiv(request, response, session) || !lageallowed(request, response, session)) return;
    // The session changes only after both checks pass.
    session->LageID = static_cast<int>(requirewholenumber(getparam("lageid", params)));
    // The message page opens at its first page with 25 rows.
    request.setparam("records", "25");
    request.setparam("seite", "1");
    response.contentText = makenewpage(programfolder() + "html/lage/lagefuehrung.htm", "", session, &request);
  } catch (...) {
    // A failure is only logged. The response keeps whatever text was set before it.
    addlogsync("Fehler lageselect: " + failuremessage());
  }
}

void addlfeinsatz(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!islageadmin(session)) {
      response.contentText = "Keine Berechtigung zum Bearbeiten von Lagen!";
      return;
    }
    const std::string params = request.paramText();
    // Both ids are normalized to whole-number text before going into SQL. A non-numeric value
    // stops the action with its own message.
    const std::string einsatz = wholenumbertext(getparam("einsatznummer", params));
    if (einsatz.empty()) {
      response.contentText = "Keine Einsatznummer angegeben.";
      return;
    }
    const std::string lage = wholenumbertext(getparam("lageid", params));
    if (lage.empty()) {
      response.contentText = kBadLageId;
      return;
    }
    if (!lageopen(lage)) {
      response.contentText = "Die Lage ist nicht aktiv.";
      return;
    }
    // The attachment, the copied log and the log line are one write.
    bool attachedbefore = false;
    const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
      // The test runs inside the transaction, before the insert. The flag separates this refusal
      // from a failed write, since both make the transaction return false.
      attachedbefore =
          transaction.value("SELECT COUNT(ID) FROM LF_EINSAETZE WHERE EINSATZNUMMER = " + einsatz) != "0";
      if (attachedbefore) return false;
      transaction.exec("INSERT INTO LF_EINSAETZE (EINSATZNUMMER,LFID) VALUES (" + einsatz + "," + lage + ")");
      if (getparam("addetb", params) == "1") {
        const auto connection = createconnection();
        // The log is read on its own connection in ID order, so the copied messages are numbered
        // in the order of the log.
        for (const auto log = ExecuteSQL(*connection, "SELECT ADD_USER,ADD_TIMESTAMP,VON,AN,TYP,EINTRAG FROM "
                                                      "EINSATZVERLAUF WHERE EINSATZNUMMER = " +
                                                          einsatz + " ORDER BY ID");
             !log->Eof(); log->Next())
          copylogentry(transaction, lage, einsatz, *log);
      }
      // Written after the copy, so it is not copied itself.
      transaction.exec("INSERT INTO EINSATZVERLAUF (ADD_USER,EINSATZNUMMER,TYP,EINTRAG) VALUES (" +
                       sqlquote(session->Benutzer) + "," + sqlquote(einsatz) + ",'Einsatz in Lage übernommen'," +
                       sqlquote("Der Einsatz wurde der Lage " + lage + " zugeordnet") + ")");
      return true;
    });
    // Checked before "saved", which is also false when the incident was already attached.
    if (attachedbefore) {
      response.contentText = "Der Einsatz ist bereits einer Lage zugeordnet!";
      return;
    }
    if (!saved) {
      response.contentText = "Fehler: Der Einsatz konnte der Lage nicht zugeordnet werden.";
      return;
    }
    // The incident's log gained a line, so its update is announced only after the commit.
    sendtelegramm("EINSATZ|VERLAUF|" + einsatz);
    response.contentText = "OK";
  } catch (...) {
    lagefailure("addlfeinsatz", response);
  }
}

// The log is kept by the incident itself; the action is only accepted.
void saveetb(RequestInfo&, ResponseInfo&, const TSessionPtr&) {}
