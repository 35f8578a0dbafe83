#include "actions/mdlmanv.h"

#include "actions/incidentchecks.h"
#include "actions/mdlsavedata.h"
#include "actions/mdluhs.h"
#include "host/failuremessage.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "pages/numbers.h"
#include "session/mdlrechte.h"

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// What both saves do before they write: the incident open and named, the
// birth date read, the transporting resource set. The incident number, or
// empty when the save must not go on.
std::string prepare(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  if (!einsatzaktiv(request, response, session)) return {};
  const std::string params = request.paramText();
  const std::string incident = wholenumbertext(getparam("einsatznummer", params));
  if (incident.empty()) return {};
  normalisebirthdate(request);
  const std::string em = getparam("EM", params);
  if (!em.empty()) request.setparam("fieldEM", em);
  return incident;
}

// The history line and the telegram that end every save.
void finish(const std::string& patient, const std::string& incident, const RequestInfo& request,
            ResponseInfo& response, const TSession& session) {
  const std::string category = getparam("fieldSICHTUNGSKATEGORIE", request.paramText());
  if (!addhistory(patient, session.Benutzer, "Sichtung mit der Kategorie \"" + category + "\" gespeichert.")) return;
  sendtelegramm("EINSATZ|PAT|" + incident);
  response.contentText = "ok";
}

} // namespace

void addmanvpatient(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  response.contentText = "Fehler";
  try {
    const std::string incident = prepare(request, response, session);
    if (incident.empty()) return;
    request.setparam("fieldEINSATZNUMMER", incident);
    const std::string patient = insertreturnid(request, "PATIENTEN");
    if (patient.empty()) return;
    finish(patient, incident, request, response, *session);
  } catch (...) {
    addlogsync("Fehler bei addmanvpatient: " + failuremessage());
  }
}

// The patient must be one of the checked incident, so a closed incident's
// patients cannot be reached through an open one; the form cannot move it.
void editmanvpatient(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  response.contentText = "Fehler";
  try {
    const std::string incident = prepare(request, response, session);
    const std::string patient = wholenumbertext(getparam("keyvalue", request.paramText()));
    if (incident.empty() || patient.empty()) return;
    if (!hasrow("SELECT ID FROM PATIENTEN WHERE ID=" + patient + " AND EINSATZNUMMER=" + incident)) return;
    request.setparam("keyvalue", patient);
    request.setparam("fieldEINSATZNUMMER", incident);
    if (!updatesql(request, "PATIENTEN", "ID", "")) return;
    if (getparam("EM", request.paramText()).empty() &&
        !execsql("UPDATE PATIENTEN SET EM=NULL WHERE ID=" + patient))
      return;
    finish(patient, incident, request, response, *session);
  } catch (...) {
    addlogsync("Fehler bei editmanvpatient: " + failuremessage());
  }
}
