#include "actions/mdluhs.h"

#include "actions/mdlsavedata.h"
#include "actions/typeddate.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr const char* kSaveFailed = "Fehlern beim Speichern der Patientendaten!";

void telegramforpost(const std::string& patient, const TSession& session) {
  sendtelegramm("UPDATE|PATUHS|" + patient + "|" + session.Funktion);
}

std::string quotedtext(const std::string& value) { return "\"" + value + "\""; }

// The site the patient forms return to after a save.
void answerpatientlist(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const bool uhspro = !getparam("uhspro", request.paramText()).empty();
  showsiteintern(uhspro ? "uhspro" : "patienten", "", request, session, response);
}

// Triage saved by the post, and the move to another post when asked for.
bool editpatient(const std::string& patient, RequestInfo& request, const TSession& session) {
  const std::string params = request.paramText();
  if (!updatesql(request, "PATIENTEN", "ID",
                 " AND UHS_NAME=" + sqlquote(session.Funktion) + " AND UHS_AUSGANG IS NULL"))
    return false;
  telegramforpost(patient, session);
  if (!addhistory(patient, session.Benutzer,
                  "Sichtung mit der Kategorie " + quotedtext(getparam("fieldUHS_PRIO", params)) + " gespeichert."))
    return false;
  // A transfer without a post to go to would leave the patient in none.
  const std::string newpost = getparam("newuhs", params);
  if (getparam("changeuhs", params).empty() || newpost.empty()) return true;
  return addhistory(patient, session.Benutzer,
                    "Patient von UHS " + quotedtext(session.Funktion) + " nach " + quotedtext(newpost) +
                        " verlegt.") &&
         execsql("UPDATE PATIENTEN SET UHS_NAME=" + sqlquote(newpost) + " WHERE ID=" + patient +
                 " AND UHS_AUSGANG IS NULL");
}

// Registration at the post; the post, its situation and the mark come from
// the session, whatever the form sent.
bool registerpatient(RequestInfo& request, const TSession& session) {
  request.setparam("fieldUHS_NAME", session.Funktion);
  request.setparam("fieldUHS_LAGE", std::to_string(session.LageID));
  request.setparam("fieldUHS_PAT", "1");
  const std::string patient = insertreturnid(request, "PATIENTEN");
  if (patient.empty()) return false;
  const std::string category = getparam("fieldUHS_PRIO", request.paramText());
  if (!addhistory(patient, session.Benutzer, "Patient mit der Kategorie " + quotedtext(category) + " erfasst."))
    return false;
  telegramforpost(patient, session);
  return true;
}

// The transport incident ends with the handover once no resource is active
// on it any longer; a closed incident stays closed.
void endtransport(TFDConnection& connection, const std::string& patient) {
  const auto hasrow = [&](const std::string& sql) { return !ExecuteSQL(connection, sql)->Eof(); };
  const std::string number =
      wholenumbertext(ExecuteSQL(connection, "SELECT UHS_TRANSPORT FROM PATIENTEN WHERE ID=" + patient)->AsString(0));
  if (number.empty() || hasrow("SELECT ID FROM EM_EINSAETZE WHERE AKTIV=1 AND EINSATZNUMMER=" + number) ||
      !hasrow("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER=" + number + " AND STATUS<>'Geschlossen'"))
    return;
  ExecuteSQLp(connection, "UPDATE EINSAETZE SET STATUS='Beendet' WHERE EINSATZNUMMER=" + number);
  sendtelegramm("EINSATZ|UPDATE|" + number);
}

void refusedischarge(ResponseInfo& response, const std::string& logged, const std::string& shown) {
  addlogsync("Fehler doaction (" + logged + ")");
  response.contentText = "Fehler: " + htmlescape(shown);
}

} // namespace

void normalisebirthdate(RequestInfo& request) {
  if (!request.hasparam("fieldGEBDATUM")) return;
  request.setparam("fieldGEBDATUM", makedate(getparam("fieldGEBDATUM", request.paramText())));
}

bool addhistory(const std::string& patient, const std::string& user, const std::string& text) {
  return execsql("INSERT INTO PATIENTENVERLAUF (ADD_USER,PATID,EINTRAG) VALUES (" + sqlquote(user) + "," +
                 patient + "," + sqlquote(text) + ")");
}

void savepatientuhs(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    normalisebirthdate(request);
    const std::string params = request.paramText();
    const std::string key = getparam("keyvalue", params);
    bool saved = true;
    if (!key.empty()) {
      const std::string patient = wholenumbertext(key);
      saved = !patient.empty() && editpatient(patient, request, *session);
    } else if (!getparam("fieldUHS_EINGANG", params).empty()) {
      saved = registerpatient(request, *session);
    }
    if (!saved) {
      response.contentText = kSaveFailed;
      return;
    }
    answerpatientlist(request, response, session);
  } catch (...) {
    addlogsync("Fehler savepatuhs (" + failuremessage() + ")");
  }
}

void patentlassen(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    const std::string id = getparam("id", params);
    if (id.empty()) return;
    const std::string patient = std::to_string(requirewholenumber(id));
    const std::string zeit = getparam("zeit", params);
    const auto connection = createconnection();
    if (!getparam("transportkoord", params).empty()) {
      ExecuteSQLp(*connection, "UPDATE PATIENTEN SET UHS_AUSGANG=" + sqlquote(zeit) +
                                   ",ZIELORT=" + sqlquote(getparam("ziel", params)) +
                                   ",UHS_VERBLEIB='Übergabe an RM', WIESEN_EM=" + sqlquote(getparam("em", params)) +
                                   " WHERE UHS_AUSGANG IS NULL AND ID=" + patient);
      endtransport(*connection, patient);
    } else {
      ExecuteSQLp(*connection, "UPDATE PATIENTEN SET UHS_AUSGANG=" + sqlquote(zeit) +
                                   ",UHS_VERBLEIB=" + sqlquote(getparam("ziel", params)) +
                                   " WHERE UHS_NAME=" + sqlquote(session->Funktion) +
                                   " AND UHS_AUSGANG IS NULL AND ID=" + patient);
      if (!addhistory(patient, session->Benutzer, "Patient entlassen (" + zeit + ")."))
        throw DatabaseError("Der Verlaufseintrag wurde nicht gespeichert.");
    }
    telegramforpost(patient, *session);
    response.contentText = "OK";
  } catch (const DatabaseError& e) {
    // The post reads why in German; the log keeps the database's words.
    refusedischarge(response, e.what(), "Die Entlassung wurde nicht vollständig gespeichert.");
  } catch (...) {
    const std::string message = failuremessage();
    refusedischarge(response, message, message);
  }
}

void patientlassstorno(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string patient = wholenumbertext(getparam("id", request.paramText()));
  const bool done =
      !patient.empty() && addhistory(patient, session->Benutzer, "Entlassung des Patienten storniert.") &&
      execsql("UPDATE PATIENTEN SET UHS_AUSGANG=NULL,UHS_VERBLEIB=NULL WHERE ID=" + patient);
  showsiteintern("uhs_gesamtsuche", done ? "" : messagelabel("Die Entlassung konnte nicht storniert werden."),
                 request, session, response);
}

void addpatverlauf(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string params = request.paramText();
  const std::string patient = wholenumbertext(getparam("id", params));
  const bool done = !patient.empty() && addhistory(patient, session->Benutzer, getparam("eintrag", params));
  showsiteintern(getparam("target", params) == "MANV" ? "manveinsatz" : "editpatuhs",
                 done ? "" : messagelabel("Der Verlaufseintrag konnte nicht gespeichert werden."), request, session,
                 response);
}
