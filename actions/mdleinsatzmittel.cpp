#include "actions/mdleinsatzmittel.h"

#include "actions/mdlsavedata.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/mdlpageproducer.h"
#include "pages/numbers.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"
#include "platform/textcodec.h"
#include "session/mdlrechte.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr std::string_view kDispatchFailure = "Fehler beim Zuteilen des EM.";
constexpr std::string_view kEntryFailure = "Fehler beim Speichern des Eintrags!";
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

// Telegrams of a transaction's work, in order, sent only once it has
// committed. A work run again after a conflict starts its list anew.
using Telegrams = std::vector<std::string>;

void sendall(const Telegrams& telegrams) {
  for (const std::string& telegram : telegrams) sendtelegramm(telegram);
}

std::string incidentstatus(WriteTransaction& transaction, const std::string& incident) {
  return transaction.value("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = " + sqlquote(incident));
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

// Nothing when the resource does not exist.
std::optional<ResourceRow> readresource(WriteTransaction& transaction, const std::string& rufname) {
  const std::vector<std::string> columns =
      transaction.row("SELECT STATUS,EINSATZ,EINSATZNUMMER,ZEITSTEMPEL,BESATZUNG_1,BESATZUNG_2,BESATZUNG_3,"
                      "BESATZUNG_GES,PERSONAL FROM EINSATZMITTEL WHERE RUFNAME LIKE " +
                      sqllikequote(rufname));
  if (columns.empty()) return std::nullopt;
  ResourceRow row{columns[0], columns[1], columns[2], columns[3], {}};
  for (std::size_t crew = 4; crew < 8; ++crew) row.crew += sqlnullable(columns[crew]) + ",";
  row.crew += sqlquote(columns[8]);
  return row;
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
void endpreviousincident(WriteTransaction& transaction, const std::string& rufname, const std::string& previous,
                         const std::string& newid, Telegrams& telegrams) {
  if (previous.empty() || incidentstatus(transaction, previous) == "Beendet") return;
  const std::string incident = sqlquote(previous);
  transaction.exec("UPDATE EM_EINSAETZE SET AKTIV=0 WHERE EINSATZNUMMER = " + incident + " AND RUFNAME LIKE " +
                   sqllikequote(rufname) + " AND ID<>" + std::to_string(requirewholenumber(newid)));
  if (transaction.value("SELECT COUNT(RUFNAME) FROM EM_EINSAETZE  WHERE AKTIV=1 AND EINSATZNUMMER = " +
                        incident) != "0")
    return;
  transaction.exec("UPDATE EINSAETZE SET STATUS='Beendet' WHERE EINSATZNUMMER = " + incident);
  telegrams.push_back("EINSATZ|UPDATE|" + previous);
}

// The assignment row, the resource's incident and the radio log line.
void assign(WriteTransaction& transaction, const std::string& rufname, const std::string& incident,
            const ResourceRow& row, Telegrams& telegrams) {
  const std::string newid = transaction.value(assignmentinsert(rufname, incident, row));
  const std::string number = sqlquote(incident);
  transaction.exec("UPDATE EINSATZMITTEL SET EINSATZ=" + number + ",EINSATZNUMMER=" + number +
                   ",ABSCHNITT=NULL,AUFTRAG=NULL,VORDISPONIERT=NULL,ABSCHNITTZEITSTEMPEL=CURRENT_TIMESTAMP "
                   "WHERE RUFNAME=" +
                   sqlquote(rufname));
  transaction.exec("INSERT INTO HISTORY (RUFNAME,MELDUNG,MELDUNG_KURZ,KANAL) VALUES (" + sqlquote(rufname) + "," +
                   sqlquote(incident + " +") + "," + number + ",'#')");
  endpreviousincident(transaction, rufname, row.previous, newid, telegrams);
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
void followincident(WriteTransaction& transaction, const std::string& incident, Telegrams& telegrams) {
  const std::string number = sqlquote(incident);
  const std::string status = incidentstatus(transaction, incident);
  if (status == "Erfasst" || status == "Disponiert") {
    transaction.exec("UPDATE EINSAETZE SET STATUS='Alarmiert' WHERE EINSATZNUMMER = " + number);
    telegrams.push_back("EINSATZ|UPDATE|" + incident);
  }
  if (getoption("NOAUTOEND", "0") != "0" || incidentstatus(transaction, incident) == "Beendet") return;
  if (!transaction.row("SELECT RUFNAME FROM EM_EINSAETZE WHERE AKTIV=1 AND EINSATZNUMMER = " + number).empty())
    return;
  transaction.exec("UPDATE EINSAETZE SET STATUS='Beendet' WHERE EINSATZNUMMER = " + number);
  telegrams.push_back("EINSATZ|UPDATE|" + incident);
}

// The status report of a resource: its radio log line, the step of its
// assignment, its own row, a talk request and its incident's status.
void reportstatus(WriteTransaction& transaction, const std::string& rufname, const std::string& status,
                  Telegrams& telegrams) {
  const std::string order = getoption("STATUSREIHENFOLGE", "347812");
  const std::size_t step = position(status, order);
  const std::size_t laststep = order.size();
  const std::string name = sqlquote(rufname);
  const std::string pattern = sqllikequote(rufname);

  const std::vector<std::string> resource =
      transaction.row("SELECT STATUS,EINSATZNUMMER FROM EINSATZMITTEL WHERE RUFNAME LIKE " + pattern);
  if (resource.empty()) return;
  const std::string& oldstatus = resource[0];
  const std::string& incident = resource[1];
  if (contains(getoption("UNTERDRSTATUS", ""), oldstatus + "-" + status)) return;

  transaction.exec("INSERT INTO HISTORY (RUFNAME,MELDUNG,MELDUNG_KURZ,KANAL) VALUES (" + name + "," +
                   sqlquote(status + " - " + statusklartext(status)) + "," + sqlquote(status) + ",'man.')");

  // A step keeps the time it was first reached.
  if (step > 0 && !incident.empty()) {
    const std::string column = "STATUS" + std::to_string(step);
    transaction.exec("UPDATE EM_EINSAETZE SET " + column + "=CURRENT_TIMESTAMP, " + column + "_MANUELL=1" +
                     (step == laststep ? ", AKTIV=0" : "") + "," + column + "_CHECKSUM=" + checksumhash(status, "") +
                     " WHERE RUFNAME=" + name + " AND AKTIV=1 AND " + column + " IS NULL");
  }

  const std::string shown = getoption("DARGESTELLTERSTATUS", "1234678");
  if (contains(shown, status)) {
    transaction.exec(resourceupdate(status, step, laststep, rufname, shown));
    if (step == laststep && getoption("DELETE_BESATZUNG", "1") == "1")
      transaction.exec("UPDATE EINSATZMITTEL SET BESATZUNG_1=0,BESATZUNG_2=0,BESATZUNG_3=0,BESATZUNG_GES=0,"
                       "BESATZUNG_PA=0 WHERE RUFNAME LIKE " +
                       pattern);
    telegrams.push_back("UPDATE|EMITTEL|" + rufname);
  }

  if (contains(getoption("SPRECHWUNSCH", "5"), status)) {
    transaction.exec("INSERT INTO SPRECHWUNSCH (RUFNAME,TYP,PRIORITAET,ISSI_FMS) VALUES(" + name + ",1,0,'')");
    telegrams.push_back("UPDATE|SPWUNSCH|" + rufname);
  }

  if (!incident.empty()) followincident(transaction, incident, telegrams);

  const std::string kennung = transaction.value("SELECT FMSKENNUNG FROM EINSATZMITTEL WHERE RUFNAME LIKE " + pattern);
  if (platform::utf8ToCp1252(kennung).size() > 7) telegrams.push_back("STATMANUELL|" + kennung + "|" + status);
}

// The answer is HTML: the call sign in its angle brackets is text.
std::string resourcerefusal(const std::string& rufname, const char* reason) {
  return "Das Einsatzmittel &lt;" + htmlescape(rufname) + "&gt; " + reason;
}

// Why a resource cannot be dispatched, or empty.
std::string readinessrefusal(const std::string& rufname, const ResourceRow& row) {
  if (row.status == getoption("NICHTEINSATZKLAR", "6")) return resourcerefusal(rufname, "ist nicht einsatzklar!");
  if (!row.einsatz.empty()) return resourcerefusal(rufname, "ist bereits einem Einsatz zugeteilt!");
  return {};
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

// The checks read what the dispatch writes, so they run in its transaction:
// of two dispatches of one resource at once, the second sees the first.
std::string emzuteilen(const std::string& rufname, const std::string& einsatznummer,
                       const RequestInfo& request, const TSessionPtr& session) {
  const std::string incident = wholenumbertext(einsatznummer);
  if (rufname.empty() || incident.empty()) return std::string(kDispatchFailure);
  try {
    const bool createnew = !getparam("createnew", request.paramText()).empty();
    std::string refusal;
    bool unknown = false;
    Telegrams telegrams;
    const bool assigned = runwritetransaction([&](WriteTransaction& transaction) {
      telegrams.clear();
      refusal = incidentrefusal(incidentstatus(transaction, incident), incident);
      if (!refusal.empty()) return false;
      std::optional<ResourceRow> row = readresource(transaction, rufname);
      if (!row && createnew) {
        transaction.exec("INSERT INTO EINSATZMITTEL (RUFNAME,FREMDFAHRZEUG) VALUES (" + sqlquote(rufname) + ",1)");
        row = readresource(transaction, rufname);
      }
      unknown = !row;
      if (unknown) return false;
      refusal = readinessrefusal(rufname, *row);
      if (!refusal.empty()) return false;
      assign(transaction, rufname, incident, *row, telegrams);
      return true;
    });
    if (!refusal.empty()) return refusal;
    if (unknown && !createnew) return makenewpage(programfolder() + "html/elw/dispodlg.htm", "", session, &request);
    if (!assigned) return std::string(kDispatchFailure);
    sendall(telegrams);
    sendtelegramm("UPDATE|EMITTEL|" + rufname);
    sendtelegramm("EINSATZ|UPDATE|" + incident);
    return "ok";
  } catch (...) {
    addlogsync("Fehler bei EMZuTeilen: " + failuremessage());
    return std::string(kDispatchFailure);
  }
}

bool setstatus(const std::string& rufname, const std::string& status) {
  if (rufname.empty()) return true;
  Telegrams telegrams;
  const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
    telegrams.clear();
    reportstatus(transaction, rufname, status, telegrams);
    return true;
  });
  if (saved) sendall(telegrams);
  return saved;
}

void newabschnitt(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  response.contentText = "error";
  try {
    if (!einsatzaktiv(request, response, session)) return;
    const std::string params = request.paramText();
    const std::string incident = wholenumbertext(getparam("einsatznummer", params));
    const std::string bezeichnung = getparam("bezeichnung", params);
    if (incident.empty() || bezeichnung.empty()) return;

    // The section and its log line are one write.
    if (!runwritestatements(
            {"INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG,EINSATZNUMMER) VALUES (" + sqlquote(bezeichnung) + "," +
                 incident + ")",
             "INSERT INTO EINSATZVERLAUF (ADD_USER,EINSATZNUMMER,TYP,EINTRAG) VALUES (" + sqlquote(username(session)) +
                 "," + sqlquote(incident) + ",'Dokumentation'," +
                 sqlquote("Einsatzabschnitt \"" + bezeichnung + "\" angelegt.") + ")"}))
      return;
    sendtelegramm("EINSATZ|ABSCHNITTE|" + incident);
    sendtelegramm("EINSATZ|VERLAUF|" + incident);
    sendtelegramm("EINSATZ|ABSCHNITTE|" + incident);
    response.contentText = "ok";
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
    if (getsqlfield("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = " + incident) == "Geschlossen")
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

    const std::string abschnitt = getparam("abschnitt", params);
    std::string place;
    if (const std::string standort = getparam("standort", params), typ = getparam("typ", params);
        !standort.empty() || !typ.empty())
      place = ", STANDORT=" + sqlquote(standort) + ",TYP=" + sqlquote(typ) + " ";

    // The crew of the assignment, the section history and the resource row
    // are one write; whether the section changed is read inside it.
    const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
      transaction.exec("UPDATE EM_EINSAETZE SET " + crew + ",BESATZUNG_GES=" + gesamt + " WHERE RUFNAME LIKE " +
                       pattern + " AND AKTIV=1");
      std::string extra;
      if (transaction.value("SELECT ABSCHNITT FROM EINSATZMITTEL WHERE RUFNAME LIKE " + pattern) != abschnitt) {
        extra = ", ABSCHNITTZEITSTEMPEL=CURRENT_TIMESTAMP ";
        transaction.exec("INSERT INTO EINSATZABSCHNITT_VERLAUF (RUFNAME,ABSCHNITT_IN) VALUES (" + name + "," +
                         sqlnullable(abschnitt) + ")");
      }
      transaction.exec("UPDATE EINSATZMITTEL SET " + crew + ",ABSCHNITT=" + sqlquote(abschnitt) +
                       ",AUFTRAG=" + sqlquote(getparam("auftrag", params)) + ",BESATZUNG_GES=" + gesamt + extra +
                       place + " WHERE RUFNAME LIKE " + pattern);
      return true;
    });
    if (!saved) return;
    sendtelegramm("UPDATE|EMITTEL|" + getutfparam("rufname", params));
    response.contentText = "ok";
  } catch (...) {
    addlogsync("Fehler bei saveemdlg: " + failuremessage());
  }
}
