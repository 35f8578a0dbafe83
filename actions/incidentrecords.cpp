/*
 * Handlers for the parts of an incident: its sections, its command communication, its report and
 * its storm triage. Each takes the incident number only as a whole number from wholenumbertext.
 * Most then pass refusal or sectionrefusal, which answer with a text for an empty number or a
 * closed incident. Single statements run through runstatement, each on its own connection. Only
 * the triage handler gathers several statements into one write through runwritestatements. After a
 * change, telegrams name the incident so that listeners can refresh.
 */
#include "actions/incidentchecks.h"
#include "actions/mdlactions.h"
#include "actions/mdlsavedata.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"
#include "reports/mdlreports.h"
#include "session/mdlrechte.h"

#include <array>
#include <string>
#include <vector>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// Why a change to a part of the incident is refused, or nullptr when it may
// go ahead.
const char* refusal(const std::string& incident) {
  // The empty check comes first, so incidentopen is never asked about an empty number.
  if (incident.empty()) return "Keine Einsatznummer";
  if (!incidentopen(incident)) return kIncidentClosed;
  return nullptr;
}

// Checks run in order: incident number, then section, then whether the incident is open. The first
// refusal found is the one answered.
const char* sectionrefusal(const std::string& incident, const std::string& section) {
  if (incident.empty()) return "Keine Einsatznummer";
  if (section.empty()) return "Kein Abschnitt angegeben";
  return refusal(incident);
}

void runstatement(const std::string& sql) {
  const auto connection = createconnection();
  ExecuteSQLp(*connection, sql);
}

// Two telegrams go out: one for the incident's section list and one for the changed section
// itself.
void sendsectiontelegrams(const std::string& incident, const std::string& section) {
  sendtelegramm("EINSATZ|ABSCHNITTE|" + incident);
  sendtelegramm("UPDATE|ABSCHNITT|" + section);
}

// Maps the digit text to its label. "0" gives Ungesichtet and "3" gives Niedrig. Any other text,
// such as "4" or "01", matches no to_string(i) and gives an empty label.
std::string prioritytext(const std::string& priority) {
  static constexpr std::array<const char*, 4> kTexts = {"Ungesichtet", "Hoch", "Mittel", "Niedrig"};
  for (std::size_t i = 0; i < kTexts.size(); ++i)
    if (priority == std::to_string(i)) return kTexts[i];
  return {};
}

// code is collected into the UWTECHNIK column, and text goes into the journal entry.
struct Equipment {
  const char* code;
  const char* text;
};

// The check boxes technik1 to technik6, in box order.
constexpr std::array<Equipment, 6> kEquipment = {{
    {"0", "Industriesauger, "},
    {"1", "Tauchpumpe, "},
    {"2", "Kettensäge, "},
    {"3", "Drehleiter, "},
    {"4", "Seilwinde, "},
    {"5", "Größerer Kräftebedarf, "},
}};

constexpr const char* kTriageFailed = "Fehlern beim Speichern des Unwettersichtung!";

} // namespace

// Unlike the other handlers in this file, this one has no try block, so a failing statement leaves
// its exception to the caller.
void abschnittupdate(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  const std::string params = request.paramText();
  const std::string incident = wholenumbertext(getparam("einsatznummer", params));
  const std::string section = wholenumbertext(getparam("id", params));
  if (const char* refused = sectionrefusal(incident, section)) {
    response.contentText = refused;
    return;
  }
  // The WHERE clause needs both the section id and the incident number, so a section id belonging
  // to another incident matches no row.
  runstatement("UPDATE EINSATZABSCHNITTE SET BEZEICHNUNG=" + sqlquote(getparam("bezeichnung", params)) +
               ",EAL=" + sqlquote(getparam("eal", params)) + ",RUFNAME=" + sqlquote(getparam("rufname", params)) +
               ",KANAL=" + sqlquote(getparam("kanal", params)) + "     WHERE ID = " + sqlquote(section) +
               " AND EINSATZNUMMER = " + sqlquote(incident));
  sendsectiontelegrams(incident, section);
  response.contentText = "OK";
}

void deleteabschnitt(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    const std::string params = request.paramText();
    const std::string incident = wholenumbertext(getparam("einsatznummer", params));
    const std::string section = wholenumbertext(getparam("abschnitt", params));
    if (const char* refused = sectionrefusal(incident, section)) {
      response.contentText = refused;
      return;
    }
    // The section is a whole number and holds no wildcard, so LIKE here compares like equality. A
    // resource still in the section blocks the delete.
    if (hasrow("SELECT RUFNAME FROM EINSATZMITTEL WHERE EINSATZNUMMER = " + sqlquote(incident) +
               " AND ABSCHNITT LIKE " + sqlquote(section))) {
      response.contentText = "Es sind noch Einsatzmittel in diesem Abschnitt aktiv!";
      return;
    }
    runstatement("DELETE FROM EINSATZABSCHNITTE WHERE ID = " + sqlquote(section) + " AND EINSATZNUMMER = " +
                 sqlquote(incident));
    sendsectiontelegrams(incident, section);
    response.contentText = "OK";
  } catch (...) {
    addlogsync("Fehler deleteabschnitt: " + failuremessage());
    response.contentText = "Der Abschnitt konnte nicht gelöscht werden!";
  }
}

void saveeinsatzleitung(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    const std::string params = request.paramText();
    const std::string incident = wholenumbertext(getparam("einsatznummer", params));
    if (const char* refused = refusal(incident)) {
      response.contentText = refused;
      return;
    }
    // Firebird's UPDATE OR INSERT updates the row that matches on the table's primary key and
    // inserts one when none matches, so a repeated save overwrites the earlier values.
    runstatement("UPDATE OR INSERT INTO EINSAETZE_KOMMUNIKATION (EINSATZNUMMER,EL_NAME,EL_RUFNAME,EL_KANAL,"
                 "EL_TELEFON) VALUES (" +
                 sqlquote(incident) + "," + sqlquote(getparam("el_name", params)) + "," +
                 sqlquote(getparam("el_rufname", params)) + "," + sqlquote(getparam("el_kanal", params)) + "," +
                 sqlquote(getparam("el_telefon", params)) + ")");
    sendtelegramm("EINSATZ|ABSCHNITTE|" + incident);
    response.contentText = "OK";
  } catch (...) {
    // The failure text lands in the page, so it is escaped.
    response.contentText = htmlescape(failuremessage());
  }
}

// An incident has at most one report; it starts editable ("offen").
void ebneu(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string incident = wholenumbertext(getparam("einsatznummer", request.paramText()));
    if (incident.empty()) {
      response.contentText = "Keine Einsatznummer";
      return;
    }
    // The existence check and the insert are separate calls. An existing report is answered with a
    // message and left as it is.
    if (hasrow("SELECT EINSATZNUMMER FROM EINSATZBERICHT  WHERE EINSATZNUMMER = " + sqlquote(incident))) {
      response.contentText = "Einsatzbericht ist bereits vorhanden!";
      return;
    }
    // These field parameters become columns of the new row: the creating user, today's date as
    // day.month.year, the incident and the status "offen".
    request.setparam("fieldADDUser", session->Benutzer);
    request.setparam("fieldGEFERTIGTAM", localtimetext("%d.%m.%Y"));
    request.setparam("fieldEINSATZNUMMER", incident);
    request.setparam("fieldEBSTATUS", "offen");
    if (!insertsql(request, "EINSATZBERICHT")) {
      response.contentText = "Der Einsatzbericht konnte nicht angelegt werden!";
      return;
    }
    showsiteintern("ebedit", "", request, session, response);
  } catch (...) {
    addlogsync("Fehler ebneu: " + failuremessage());
    response.contentText = "Der Einsatzbericht konnte nicht angelegt werden!";
  }
}

// A report is saved while it is "offen"; a save with any other status
// finishes it for good.
void ebupdate(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    const std::string incident = wholenumbertext(getparam("keyvalue", params));
    // The stored status is read first; anything other than "offen" refuses the save.
    if (incident.empty() ||
        getsqlfield("SELECT EBSTATUS FROM EINSATZBERICHT WHERE EINSATZNUMMER = " + incident) != "offen") {
      response.contentText = "Der Einsatzbericht ist abgeschlossen!";
      return;
    }
    // The extra condition makes the update itself match only a report that is still open.
    if (!updatesql(request, "EINSATZBERICHT", "EINSATZNUMMER", " AND EBSTATUS='offen'")) {
      response.contentText = "Fehlern beim Speichern des Einsatzberichts!";
      return;
    }
    // A status of "offen" sent with the form keeps the report editable and returns to the main
    // page. Any other status finishes it.
    if (getparam("fieldEBSTATUS", params) == "offen") {
      showsiteintern("ebmain", "", request, session, response);
      return;
    }
    showsiteintern("ebabschluss", "", request, session, response);
    // The finished report is kept as a document: it is never changed again.
    ResponseInfo unused;
    // The report is rendered into a throwaway response. Only non-empty output is passed through
    // checkstriped and stored with the incident.
    const std::string report = getreport("einsatzbericht", request, unused, session);
    if (!report.empty()) saveeinsatzbericht(checkstriped(report), request);
  } catch (...) {
    response.contentText = "Fehlern beim Speichern des Einsatzberichts! " + htmlescape(failuremessage());
  }
}

// Storm triage: the rating goes into the incident and, as a journal entry,
// into its feedback (and with RUMINETB=1 into its log). The incident number
// stands unquoted in the journal entries, so only a whole number is taken.
void saveuwsichtung(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  if (!checkoperation(request, response, session)) return;
  const std::string params = request.paramText();
  // param2 takes precedence, and einsatznummer is the fallback when param2 is no whole number.
  std::string incident = wholenumbertext(getparam("param2", params));
  if (incident.empty()) incident = wholenumbertext(getparam("einsatznummer", params));
  if (incident.empty()) {
    response.contentText = kTriageFailed;
    return;
  }

  std::string equipment, codes;
  // Box N is the parameter technikN. For example, with technik2 and technik4 checked, equipment
  // becomes "Tauchpumpe, Drehleiter, " and codes becomes "13".
  for (std::size_t box = 0; box < kEquipment.size(); ++box) {
    if (getparam("technik" + std::to_string(box + 1), params).empty()) continue;
    equipment += kEquipment[box].text;
    codes += kEquipment[box].code;
  }
  const std::string user = sqlquote(session->Benutzer);
  const std::string function = sqlquote(session->Funktion);
  // An unfinished INSERT that each branch below completes with its message. The incident number
  // stands in it unquoted.
  const std::string feedback =
      "INSERT INTO RUECKMELDUNGEN  (ADD_USER,EINSATZNUMMER,MELDENDER,MELDEWEG,MELDUNG) VALUES (" + user + "," +
      incident + "," + function + ",'DIVUduz',";
  std::vector<std::string> journal;
  // A newly recorded incident gets only the "opened" entry. A rated one gets the rating text, and
  // also a log entry when RUMINETB is "1".
  if (getparam("fieldSTATUS", params) == "Erfasst") {
    journal.push_back(feedback + "'Unwettereinsatz aus Sichtungsmodul eröffnet')");
  } else {
    // The text is quoted once, and the same quoted value serves both journal tables.
    const std::string report = sqlquote(
        "Unwettereinsatz gesichtet ## Priorität: " + prioritytext(getparam("fieldUWPRIO", params)) +
        " ## Erwartete Dauer: " + getparam("fieldUWDAUER", params) + " ## Benötigte Ausrüstung: " + equipment +
        " ## Kommentar: " + getparam("fieldUWKOMMENTAR", params));
    journal.push_back(feedback + report + ")");
    if (getoption("RUMINETB", "0") == "1")
      journal.push_back("INSERT INTO EINSATZVERLAUF  (ADD_USER,EINSATZNUMMER,VON,TYP,EINTRAG) VALUES (" + user + "," +
                        incident + "," + function + ",'Sichtung Unwettereinsatz:'," + report + ")");
  }
  request.setparam("fieldUWTECHNIK", codes);
  request.setparam("fieldUWTIMESTAMP", localtimetext("%d.%m.%Y %H:%M:%S"));
  // The statement is only built here, from the form fields and the two parameters set just above.
  // It is run together with the journal entries below.
  const auto rating = updatestatement(request, "EINSAETZE", "EINSATZNUMMER", "", false);
  // The journal entries and the rating of the incident are one write.
  if (rating) journal.push_back(*rating);
  // If the rating statement cannot be built, nothing is written, not even the journal entries.
  if (!rating || !runwritestatements(journal)) {
    response.contentText = kTriageFailed;
    return;
  }
  sendtelegramm("EINSATZ|UPDATE|" + incident);
  // Without a target parameter the storm list is shown.
  showsiteintern(getparamdefault("target", params, "unwetterliste"), "", request, session, response);
}
