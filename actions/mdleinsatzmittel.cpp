#include "actions/mdleinsatzmittel.h"

#include "actions/mdlsavedata.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "host/telegram.h"
#include "pages/mdlpageproducer.h"
#include "pages/numbers.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"
#include "platform/textcodec.h"
#include "session/mdlrechte.h"

#include <cstdint>
#include <string_view>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr std::string_view kDispatchFailure = "Fehler beim Zuteilen des EM.";
constexpr std::string_view kEntryFailure = "Fehler beim Speichern des Eintrags!";
constexpr std::string_view kSectionUnlogged =
    "Der Abschnitt wurde angelegt, der Eintrag ins Einsatztagebuch ist aber fehlgeschlagen.";
// The step columns a dispatch stamps follow this order, whatever the option
// STATUSREIHENFOLGE says.
constexpr std::string_view kDispatchOrder = "347812";

// 1-based place of text in list, 0 when absent; an empty text occurs nowhere.
std::size_t position(std::string_view text, std::string_view list) {
  if (text.empty()) return 0;
  const auto at = list.find(text);
  return at == std::string_view::npos ? 0 : at + 1;
}

bool contains(std::string_view list, std::string_view text) { return position(text, list) > 0; }

// A value for a numeric or timestamp column: an empty text (read from NULL)
// stays NULL, since the database cannot convert '' to a number or a time.
std::string sqlnullable(const std::string& value) { return value.empty() ? "NULL" : sqlquote(value); }

std::string username(const TSessionPtr& session) { return session ? session->Benutzer : std::string(); }

// The routines below run their statements one after another on one query.
void openquery(TFDQuery& query, const std::string& sql) {
  query.Close();
  query.SQL = sql;
  query.Open();
}

void execquery(TFDQuery& query, const std::string& sql) {
  query.Close();
  query.SQL = sql;
  query.ExecSQL();
}

std::string firstfield(TFDQuery& query, const std::string& sql) {
  openquery(query, sql);
  return query.Eof() ? std::string() : query.AsString(0);
}

std::string incidentstatus(TFDQuery& query, const std::string& incident) {
  return firstfield(query, "SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER LIKE " + sqlquote(incident));
}

// The refusal for an incident that takes no resources, or empty.
std::string incidentrefusal(const std::string& status, const std::string& incident) {
  if (status == "Geschlossen") return "Der Einsatz #" + incident + " ist bereits abgeschlossen!";
  if (status == "Termin") return "Einem Termineinsatz kann kein Einsatzmittel zugeteilt werden!";
  if (status == "Unwetter") return "Einem Unwettereinsatz kann kein Einsatzmittel zugeteilt werden!";
  return {};
}

struct ResourceRow {
  std::string status, einsatz, previous, zeitstempel, crew;
};

// False when the resource does not exist.
bool readresource(TFDQuery& query, const std::string& rufname, ResourceRow& row) {
  openquery(query, "SELECT STATUS,EINSATZ,EINSATZNUMMER,ZEITSTEMPEL,PERSONAL,BESATZUNG_1,BESATZUNG_2,"
                   "BESATZUNG_3,BESATZUNG_GES FROM EINSATZMITTEL WHERE RUFNAME LIKE " +
                       sqllikequote(rufname));
  if (query.Eof()) return false;
  row.status = query.AsString("STATUS");
  row.einsatz = query.AsString("EINSATZ");
  row.previous = query.AsString("EINSATZNUMMER");
  row.zeitstempel = query.AsString("ZEITSTEMPEL");
  row.crew.clear();
  for (const char* column : {"BESATZUNG_1", "BESATZUNG_2", "BESATZUNG_3", "BESATZUNG_GES"})
    row.crew += sqlnullable(query.AsString(column)) + ",";
  row.crew += sqlquote(query.AsString("PERSONAL"));
  return true;
}

// A resource in the first or second step of the order when it is dispatched
// has reached that step at the time of its last status.
std::string assignmentinsert(const std::string& rufname, const std::string& incident, const ResourceRow& row) {
  const std::size_t step = position(row.status, kDispatchOrder);
  const std::string head = "INSERT INTO EM_EINSAETZE (RUFNAME,EINSATZNUMMER,";
  const std::string tail = "BESATZUNG_1,BESATZUNG_2,BESATZUNG_3,BESATZUNG_GES,PERSONAL) VALUES (" +
                           sqlquote(rufname) + "," + sqlquote(incident) + ",";
  if (step == 1 || step == 2)
    return head + "STATUS" + std::to_string(step) + "," + tail + sqlnullable(row.zeitstempel) + "," + row.crew +
           ") RETURNING ID";
  return head + tail + row.crew + ") RETURNING ID";
}

// The new dispatch ends the resource's older assignments to the incident it
// was last released from, and that incident when nobody is left on it.
void endpreviousincident(TFDQuery& query, const std::string& rufname, const std::string& previous,
                         const std::string& newid) {
  if (previous.empty() || incidentstatus(query, previous) == "Beendet") return;
  const std::string incident = sqlquote(previous);
  execquery(query, "UPDATE EM_EINSAETZE SET AKTIV=0 WHERE EINSATZNUMMER LIKE " + incident +
                       " AND RUFNAME LIKE " + sqllikequote(rufname) + " AND ID<>" +
                       std::to_string(requirewholenumber(newid)));
  if (firstfield(query, "SELECT COUNT(RUFNAME) FROM EM_EINSAETZE  WHERE AKTIV=1 AND EINSATZNUMMER LIKE " +
                            incident) != "0")
    return;
  execquery(query, "UPDATE EINSAETZE SET STATUS='Beendet' WHERE EINSATZNUMMER LIKE " + incident);
  sendtelegramm("EINSATZ|UPDATE|" + previous);
}

// The plain-text name of a status for the radio log. getoption takes its name
// as a LIKE pattern; the status comes from the request, so here it is matched
// literally.
std::string statusklartext(const std::string& status) {
  const std::string value = getsqlfield("SELECT WERT FROM OPTIONEN WHERE NAME LIKE " +
                                        sqllikequote("STATUS" + status + "KLARTEXT"));
  return value.empty() ? "Status " + status : value;
}

// The resource row for a status that is shown: the last step of the order
// releases the resource completely, the one before only from its incident.
std::string resourceupdate(const std::string& status, std::size_t step, std::size_t laststep,
                           const std::string& rufname, const std::string& shown) {
  std::string sql = "UPDATE EINSATZMITTEL SET STATUS=" + sqlquote(status) + ",ZEITSTEMPEL=CURRENT_TIMESTAMP";
  if (position(status, shown) > 4) sql += ",S6_GRUND=NULL, S6_TIME=NULL";
  if (step == laststep)
    sql += ",EINSATZ=NULL,EINSATZNUMMER=NULL,ABSCHNITT=NULL,AUFTRAG=NULL";
  else if (step + 1 == laststep)
    sql += ",EINSATZ=NULL,ABSCHNITT=NULL,AUFTRAG=NULL";
  return sql + " WHERE RUFNAME LIKE " + sqllikequote(rufname);
}

// Any report of an assigned resource alerts a new incident; the incident
// ends by itself once no active assignment is left (unless NOAUTOEND).
void followincident(TFDQuery& query, const std::string& incident) {
  const std::string number = sqlquote(incident);
  const std::string status = incidentstatus(query, incident);
  if (status == "Erfasst" || status == "Disponiert") {
    execquery(query, "UPDATE EINSAETZE SET STATUS='Alarmiert' WHERE EINSATZNUMMER LIKE " + number);
    sendtelegramm("EINSATZ|UPDATE|" + incident);
  }
  if (getoption("NOAUTOEND", "0") != "0" || incidentstatus(query, incident) == "Beendet") return;
  openquery(query, "SELECT RUFNAME FROM EM_EINSAETZE WHERE AKTIV=1 AND EINSATZNUMMER LIKE " + number);
  if (!query.Eof()) return;
  execquery(query, "UPDATE EINSAETZE SET STATUS='Beendet' WHERE EINSATZNUMMER LIKE " + number);
  sendtelegramm("EINSATZ|UPDATE|" + incident);
}

// The answer is HTML: the call sign in its angle brackets is text.
std::string resourcerefusal(const std::string& rufname, const char* reason) {
  return "Das Einsatzmittel &lt;" + htmlescape(rufname) + "&gt; " + reason;
}

} // namespace

void emdispo(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  response.contentText = "error";
  try {
    if (!einsatzaktiv(request, response, session)) return;
    const std::string params = request.paramText();
    const std::string einsatznummer = getparam("einsatznummer", params);
    const std::string rufname = getparam("rufname", params);
    if (einsatznummer.empty() || rufname.empty()) return;
    response.contentText = emzuteilen(rufname, einsatznummer, request, session);
  } catch (...) {
    addlogsync("Fehler bei EMDispo: " + failuremessage());
  }
}

std::string emzuteilen(const std::string& rufname, const std::string& einsatznummer,
                       const RequestInfo& request, const TSessionPtr& session) {
  std::string result(kDispatchFailure);
  const std::string incident = wholenumbertext(einsatznummer);
  if (rufname.empty() || incident.empty()) return result;
  try {
    const auto connection = createconnection();
    const auto query = createquery(*connection);
    if (std::string refusal = incidentrefusal(incidentstatus(*query, incident), incident); !refusal.empty())
      return refusal;

    ResourceRow row;
    if (!readresource(*query, rufname, row)) {
      if (getparam("createnew", request.paramText()).empty())
        return makenewpage(programfolder() + "html/elw/dispodlg.htm", "", session, &request);
      if (!execsql("INSERT INTO EINSATZMITTEL (RUFNAME,FREMDFAHRZEUG) VALUES (" + sqlquote(rufname) + ",1)") ||
          !readresource(*query, rufname, row))
        return result;
    }
    if (row.status == getoption("NICHTEINSATZKLAR", "6")) return resourcerefusal(rufname, "ist nicht einsatzklar!");
    if (!row.einsatz.empty()) return resourcerefusal(rufname, "ist bereits einem Einsatz zugeteilt!");

    const std::string newid = firstfield(*query, assignmentinsert(rufname, incident, row));
    const std::string number = sqlquote(incident);
    execquery(*query, "UPDATE EINSATZMITTEL SET EINSATZ=" + number + ",EINSATZNUMMER=" + number +
                          ",ABSCHNITT=NULL,AUFTRAG=NULL,VORDISPONIERT=NULL,ABSCHNITTZEITSTEMPEL=CURRENT_TIMESTAMP "
                          "WHERE RUFNAME=" +
                          sqlquote(rufname));
    execquery(*query, "INSERT INTO HISTORY (RUFNAME,MELDUNG,MELDUNG_KURZ,KANAL) VALUES (" + sqlquote(rufname) +
                          "," + sqlquote(incident + " +") + "," + number + ",'#')");
    endpreviousincident(*query, rufname, row.previous, newid);
    result = "ok";
  } catch (...) {
    addlogsync("Fehler bei EMZuTeilen: " + failuremessage());
    return result;
  }
  sendtelegramm("UPDATE|EMITTEL|" + rufname);
  sendtelegramm("EINSATZ|UPDATE|" + incident);
  return result;
}

bool setstatus(const std::string& rufname, const std::string& status) {
  if (rufname.empty()) return true;
  try {
    const std::string order = getoption("STATUSREIHENFOLGE", "347812");
    const std::size_t step = position(status, order);
    const std::size_t laststep = order.size();
    const std::string name = sqlquote(rufname);
    const std::string pattern = sqllikequote(rufname);

    const auto connection = createconnection();
    const auto query = createquery(*connection);
    openquery(*query, "SELECT STATUS,EINSATZNUMMER FROM EINSATZMITTEL WHERE RUFNAME LIKE " + pattern);
    if (query->Eof()) return true;
    const std::string oldstatus = query->AsString(0);
    const std::string incident = query->AsString(1);
    if (contains(getoption("UNTERDRSTATUS", ""), oldstatus + "-" + status)) return true;

    execquery(*query, "INSERT INTO HISTORY (RUFNAME,MELDUNG,MELDUNG_KURZ,KANAL) VALUES (" + name + "," +
                          sqlquote(status + " - " + statusklartext(status)) + "," + sqlquote(status) +
                          ",'man.')");

    // A step keeps the time it was first reached.
    if (step > 0 && !incident.empty()) {
      const std::string column = "STATUS" + std::to_string(step);
      execquery(*query, "UPDATE EM_EINSAETZE SET " + column + "=CURRENT_TIMESTAMP, " + column + "_MANUELL=1" +
                            (step == laststep ? ", AKTIV=0" : "") + "," + column +
                            "_CHECKSUM=" + checksumhash(status, "") + " WHERE RUFNAME=" + name +
                            " AND AKTIV=1 AND " + column + " IS NULL");
    }

    const std::string shown = getoption("DARGESTELLTERSTATUS", "1234678");
    if (contains(shown, status)) {
      execquery(*query, resourceupdate(status, step, laststep, rufname, shown));
      if (step == laststep && getoption("DELETE_BESATZUNG", "1") == "1")
        execquery(*query, "UPDATE EINSATZMITTEL SET BESATZUNG_1=0,BESATZUNG_2=0,BESATZUNG_3=0,BESATZUNG_GES=0,"
                          "BESATZUNG_PA=0 WHERE RUFNAME LIKE " +
                              pattern);
      sendtelegramm("UPDATE|EMITTEL|" + rufname);
    }

    if (contains(getoption("SPRECHWUNSCH", "5"), status)) {
      execquery(*query, "INSERT INTO SPRECHWUNSCH (RUFNAME,TYP,PRIORITAET,ISSI_FMS) VALUES(" + name + ",1,0,'')");
      sendtelegramm("UPDATE|SPWUNSCH|" + rufname);
    }

    if (!incident.empty()) followincident(*query, incident);

    const std::string kennung =
        firstfield(*query, "SELECT FMSKENNUNG FROM EINSATZMITTEL WHERE RUFNAME LIKE " + pattern);
    if (platform::utf8ToCp1252(kennung).size() > 7) sendtelegramm("STATMANUELL|" + kennung + "|" + status);
    return true;
  } catch (...) {
    addlogsync("Fehler bei SetStatus: " + failuremessage());
    return false;
  }
}

void newabschnitt(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  response.contentText = "error";
  try {
    if (!einsatzaktiv(request, response, session)) return;
    const std::string params = request.paramText();
    const std::string incident = wholenumbertext(getparam("einsatznummer", params));
    const std::string bezeichnung = getparam("bezeichnung", params);
    if (incident.empty() || bezeichnung.empty()) return;

    if (!execsql("INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG,EINSATZNUMMER) VALUES (" + sqlquote(bezeichnung) +
                 "," + incident + ")"))
      return;
    sendtelegramm("EINSATZ|ABSCHNITTE|" + incident);
    // The section stands; a retry would make a second one, so the answer says what is missing.
    const bool logged = execsql("INSERT INTO EINSATZVERLAUF (ADD_USER,EINSATZNUMMER,TYP,EINTRAG) VALUES (" +
                                sqlquote(username(session)) + "," + sqlquote(incident) + ",'Dokumentation'," +
                                sqlquote("Einsatzabschnitt \"" + bezeichnung + "\" angelegt.") + ")");
    if (logged) sendtelegramm("EINSATZ|VERLAUF|" + incident);
    sendtelegramm("EINSATZ|ABSCHNITTE|" + incident);
    response.contentText = logged ? "ok" : std::string(kSectionUnlogged);
  } catch (...) {
    addlogsync("Fehler bei NewAbschnitt: " + failuremessage());
  }
}

void saveeinsatzverlauf(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  response.contentText = kEntryFailure;
  try {
    if (!einsatzaktiv(request, response, session)) return;
    const std::string params = request.paramText();
    const std::string incident = wholenumbertext(getparam("einsatznummer", params));
    if (incident.empty()) return;
    const std::string eintrag = getparam("eintrag", params);
    if (eintrag.empty()) {
      response.contentText = "Leerer Eintrag!";
      return;
    }
    if (getsqlfield("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER LIKE " + incident) == "Geschlossen")
      return;

    const auto connection = createconnection();
    ExecuteSQLp(*connection, "INSERT INTO EINSATZVERLAUF (ADD_USER,EINSATZNUMMER,TYP,VON,AN,EINTRAG,ABSCHNITT) "
                             "VALUES (" +
                                 sqlquote(username(session)) + "," + sqlquote(incident) + "," +
                                 sqlquote(getparam("typ", params)) + "," + sqlquote(getparam("von", params)) + "," +
                                 sqlquote(getparam("an", params)) + "," + sqlquote(eintrag) + "," +
                                 sqlquote(getparam("abschnitt", params)) + ")");
    sendtelegramm("EINSATZ|VERLAUF|" + incident);
    response.contentText = "ok";
  } catch (...) {
    addlogsync("Fehler bei Saveeinsatzverlauf: " + failuremessage());
  }
}

void saveemdlg(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  response.contentText = "Fehler!";
  try {
    const std::string params = request.paramText();
    const std::string rufname = getparam("rufname", params);
    if (rufname.empty()) {
      response.contentText = "Es wurde kein Rufname übermittelt";
      return;
    }
    std::string crew;
    std::int64_t total = 0;
    for (const char* group : {"1", "2", "3"}) {
      const std::int64_t count = requirewholenumber(getparam(std::string("bes") + group, params));
      total += count;
      crew += "BESATZUNG_" + std::string(group) + "=" + sqlquote(std::to_string(count)) + ",";
    }
    crew += "BESATZUNG_PA=" + sqlnullable(getparam("bespa", params));
    const std::string name = sqlquote(rufname);
    const std::string pattern = sqllikequote(rufname);
    const std::string gesamt = sqlquote(std::to_string(total));

    if (!execsql("UPDATE EM_EINSAETZE SET " + crew + ",BESATZUNG_GES=" + gesamt + " WHERE RUFNAME LIKE " +
                 pattern + " AND AKTIV=1"))
      return;

    const std::string abschnitt = getparam("abschnitt", params);
    std::string extra;
    if (getsqlfield("SELECT ABSCHNITT FROM EINSATZMITTEL WHERE RUFNAME LIKE " + pattern) != abschnitt) {
      extra = ", ABSCHNITTZEITSTEMPEL=CURRENT_TIMESTAMP ";
      if (!execsql("INSERT INTO EINSATZABSCHNITT_VERLAUF (RUFNAME,ABSCHNITT_IN) VALUES (" + name + "," +
                   sqlnullable(abschnitt) + ")"))
        return;
    }
    const std::string standort = getparam("standort", params);
    const std::string typ = getparam("typ", params);
    if (!standort.empty() || !typ.empty())
      extra += ", STANDORT=" + sqlquote(standort) + ",TYP=" + sqlquote(typ) + " ";

    if (!execsql("UPDATE EINSATZMITTEL SET " + crew + ",ABSCHNITT=" + sqlquote(abschnitt) +
                 ",AUFTRAG=" + sqlquote(getparam("auftrag", params)) + ",BESATZUNG_GES=" + gesamt + extra +
                 " WHERE RUFNAME LIKE " + pattern))
      return;
    sendtelegramm("UPDATE|EMITTEL|" + getutfparam("rufname", params));
    response.contentText = "ok";
  } catch (...) {
    addlogsync("Fehler bei saveemdlg: " + failuremessage());
  }
}
