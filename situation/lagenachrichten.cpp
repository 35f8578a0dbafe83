#include "situation/mdllageactions.h"

#include "actions/incidentchecks.h"
#include "actions/mdlsavedata.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "situation/mdllage.h"

#include <array>
#include <string_view>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr const char* kRefusal =
    "Fehler: Keine Berechtigung für diese Lage.<br> Gegebenenfalls ist diese Lage bereits abgeschlossen.";
constexpr const char* kWrongParameters = "Falsche Parameter!";

// The session has an open situation selected and its function takes part.
// Otherwise the answer is the refusal.
bool mayworkin(const TSessionPtr& session, ResponseInfo& response) {
  if (sessionlageaktiv(session) && sessionlageallowed(session)) return true;
  response.contentText = kRefusal;
  return false;
}

// One recipient row per non-empty name of the ";"-separated list, blanks
// around a name trimmed.
void addrecipients(WriteTransaction& transaction, const std::string& lage, const std::string& nachricht,
                   const char* typ, const std::string& list) {
  for (const std::string& item : GetUnDelimitedText(list, ';')) {
    const std::string name(trimblanks(item));
    if (name.empty()) continue;
    transaction.exec("INSERT INTO LF_NACHRICHTEN_EMPF (LAGE,NACHRICHT,TYP,EMPFAENGER,STATUS) VALUES (" + lage + "," +
                     nachricht + ",'" + typ + "'," + sqlquote(name) + ",'Ungelesen')");
  }
}

// A request value of "status": the assignments it makes and the states it
// moves from.
struct StatusStep {
  std::string_view request;
  std::string_view assignments; // the user follows
  std::string_view guard;
};

constexpr std::array<StatusStep, 4> kStatusSteps = {{
    {"Gelesen", "STATUS='Gelesen', GELESEN_TIME=CURRENT_TIMESTAMP, GELESEN_USER=", " AND STATUS = 'Ungelesen'"},
    {"In_Bearbeitung", "STATUS='In Bearbeitung', INPROGRESS_TIME=CURRENT_TIMESTAMP, INPROGRESS_USER=",
     " AND STATUS = 'Gelesen'"},
    // An informed function may close a message it has not opened; one that
    // must act has to read it first.
    {"Erledigt", "STATUS='Erledigt', ERLEDIGT_TIME=CURRENT_TIMESTAMP, ERLEDIGT_USER=",
     " AND (STATUS IN ('In Bearbeitung','Erledigt','Gelesen') OR (STATUS = 'Ungelesen' AND TYP = 'I'))"},
    // The stamps of earlier steps stay.
    {"Ungelesen", "STATUS='Ungelesen'", ""},
}};

std::string statusupdate(const StatusStep& step, const std::string& where, const std::string& benutzer) {
  std::string sql = "UPDATE LF_NACHRICHTEN_EMPF SET " + std::string(step.assignments);
  if (step.assignments.ends_with('=')) sql += sqlquote(benutzer);
  return sql + where + std::string(step.guard);
}

} // namespace

std::string nachrichtnummer(WriteTransaction& transaction, const std::string& lage, const std::string& id) {
  // Messages written at once would each pass over the other's new row and
  // take the same number. The situation's row, held until the commit,
  // queues them: the second one waits, conflicts once the first commits,
  // and runs again counting the first one's message.
  // The next number follows the highest one, read from the end of an index:
  // the same as counting the earlier messages while none is deleted, but it
  // takes no longer in a situation of fifty thousand messages and never
  // gives a number twice once one is.
  transaction.value("SELECT ID FROM LF_LAGEN WHERE ID = " + lage + " WITH LOCK");
  const std::string highest =
      transaction.value("SELECT MAX(NUMMER) FROM LF_NACHRICHTEN WHERE LAGE = " + lage + " AND ID <> " + id);
  return std::to_string((highest.empty() ? 0 : requirewholenumber(highest)) + 1);
}

// The message, its number and its recipients are one write: a failure
// leaves no message behind, so sending again makes exactly one.
void createnachricht(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!mayworkin(session, response)) return;
    const std::string lage = std::to_string(session->LageID);
    const std::string params = request.paramText();
    const std::string betreff = getparam("betreff", params);
    const std::string betrefftyp = getparam("betrefftyp", params);
    request.setparam("fieldBETREFF", betreff.empty() ? betrefftyp : betrefftyp + ": " + betreff);
    // The message stays in the situation it was written in.
    request.setparam("fieldLAGE", lage);
    std::string id;
    const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
      id = wholenumbertext(transaction.value(
          "INSERT INTO LF_NACHRICHTEN(ADD_USER,ADD_FUNKTION,LAGE,ALLGEMEIN,CHECKSUM) VALUES (" +
          sqlquote(session->Benutzer) + "," + sqlquote(session->Funktion) + "," + lage + ",0," +
          checksumhash(session->Benutzer, getparam("fieldINHALT", params)) + ") RETURNING ID"));
      if (id.empty()) return false;
      request.setparam("fieldNUMMER", nachrichtnummer(transaction, lage, id));
      request.setparam("keyvalue", id);
      if (!updatesql(transaction, request, "LF_NACHRICHTEN", "ID", " AND LAGE = " + lage)) return false;
      addrecipients(transaction, lage, id, "E", getparam("zugewiesen", params));
      addrecipients(transaction, lage, id, "I", getparam("info", params));
      return true;
    });
    if (!saved) {
      response.contentText = "Fehler: Die Nachricht konnte nicht gespeichert werden.";
      return;
    }
    sendtelegramm("UPDATE|LF|NEWMSG|" + lage);
    response.contentText = id;
  } catch (...) {
    lagefailure("createnachricht", response);
  }
}

// Only the rows of the session's own function in its own situation change.
void setnachrichtstatus(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!mayworkin(session, response)) return;
    response.contentText = kWrongParameters;
    const std::string lage = std::to_string(session->LageID);
    const std::string params = request.paramText();
    const std::string id = wholenumbertext(getparam("ID", params));
    if (id.empty()) return;
    const std::string status = getparam("status", params);
    const std::string where = " WHERE NACHRICHT = " + id + " AND LAGE = " + lage +
                              " AND EMPFAENGER = " + sqlquote(session->Funktion);
    // A state the guard keeps is no failure; a message not addressed to the
    // function has no state of it to change.
    if (!hasrow("SELECT FIRST 1 ID FROM LF_NACHRICHTEN_EMPF" + where)) {
      response.contentText = "Fehler: Die Nachricht ist nicht an Ihre Funktion gerichtet.";
      return;
    }
    for (const StatusStep& step : kStatusSteps) {
      if (step.request != status) continue;
      if (!execsql(statusupdate(step, where, session->Benutzer))) {
        response.contentText = "Fehler: Der Status konnte nicht gespeichert werden.";
        return;
      }
      response.contentText = "ok";
      break;
    }
    sendtelegramm("UPDATE|LF|UPDATEMSG|" + lage + "|" + id);
  } catch (...) {
    lagefailure("setnachrichtstatus", response);
  }
}

// Screening needs no admission of the screening function, but an open
// situation and a message of it.
void makesichtung(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const int selected = session->LageID;
    if (selected == -1) {
      response.contentText = "Keine Lage aktiv.";
      return;
    }
    const std::string lage = std::to_string(selected);
    if (!lageopen(lage)) {
      response.contentText = kRefusal;
      return;
    }
    const std::string params = request.paramText();
    const std::string id = wholenumbertext(getparam("id", params));
    const std::string funktion = getparam("funktion", params);
    const std::string typ = getparam("typ", params);
    if (id.empty() || funktion.empty() || (typ != "E" && typ != "I") ||
        getsqlfield("SELECT LAGE FROM LF_NACHRICHTEN WHERE ID = " + id) != lage) {
      response.contentText = kWrongParameters;
      return;
    }
    std::string sql;
    {
      const auto connection = createconnection();
      const auto row = ExecuteSQL(*connection, "SELECT TYP,ID FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT = " + id +
                                                   " AND EMPFAENGER = " + sqlquote(funktion));
      if (row->Eof()) {
        sql = "INSERT INTO LF_NACHRICHTEN_EMPF (EMPFAENGER,TYP,LAGE,NACHRICHT,STATUS) VALUES (" + sqlquote(funktion) +
              "," + sqlquote(typ) + "," + lage + "," + id + ",'Ungelesen')";
      } else if (row->AsString(0) == typ) {
        response.contentText = "\"" + htmlescape(funktion) + "\" ist bereits vorhanden.";
        return;
      } else {
        sql = "UPDATE LF_NACHRICHTEN_EMPF SET TYP=" + sqlquote(typ) + " WHERE ID = " + row->AsString(1);
      }
    }
    if (!execsql(sql)) {
      response.contentText = "Fehler: Die Sichtung konnte nicht gespeichert werden.";
      return;
    }
    sendtelegramm("UPDATE|LF|UPDATEMSG|" + lage + "|" + id);
    response.contentText = "ok";
  } catch (...) {
    lagefailure("makesichtung", response);
  }
}

void closelage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!islageadmin(session)) {
      response.contentText = kNoLageAdminRight;
      return;
    }
    const std::string lage = wholenumbertext(getparam("lageid", request.paramText()));
    if (lage.empty()) {
      response.contentText = "Keine Lage ausgewählt.";
      return;
    }
    if (!execsql("UPDATE LF_LAGEN SET AKTIV = 0 WHERE ID = " + lage)) {
      response.contentText = "Fehler: Die Lage konnte nicht abgeschlossen werden.";
      return;
    }
    sendtelegramm("UPDATE|LF|CLOSE|" + lage);
    lagenpage(request, response, session);
  } catch (...) {
    lagefailure("closelage", response);
  }
}
