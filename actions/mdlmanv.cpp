#include "actions/mdlmanv.h"

#include "actions/mdlsavedata.h"
#include "actions/mdluhs.h"
#include "host/failuremessage.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"
#include "session/mdlrechte.h"

#include <functional>
#include <string>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// What both saves do before they write: the incident open and named, the
// birth date read (a refused one answers why), the transporting resource
// set. The incident number, or empty when the save must not go on.
std::string prepare(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  if (!einsatzaktiv(request, response, session)) return {};
  const std::string params = request.paramText();
  const std::string incident = wholenumbertext(getparam("einsatznummer", params));
  if (incident.empty()) return {};
  if (const std::string refusal = normalisebirthdate(request); !refusal.empty()) {
    response.contentText = htmlescape(refusal);
    return {};
  }
  const std::string em = getparam("EM", params);
  if (!em.empty()) request.setparam("fieldEM", em);
  return incident;
}

// The patient's row and its history line with the triage category are one
// write; the telegram follows the commit. write answers the patient's id, or
// empty when the save must not go on.
void savewithhistory(const std::string& incident, const RequestInfo& request, ResponseInfo& response,
                     const TSession& session, const std::function<std::string(WriteTransaction&)>& write) {
  const std::string category = getparam("fieldSICHTUNGSKATEGORIE", request.paramText());
  const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
    const std::string patient = write(transaction);
    if (patient.empty()) return false;
    transaction.exec(
        historyinsert(patient, session.Benutzer, "Sichtung mit der Kategorie \"" + category + "\" gespeichert."));
    return true;
  });
  if (!saved) return;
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
    savewithhistory(incident, request, response, *session, [&](WriteTransaction& transaction) {
      return wholenumbertext(insertreturnid(transaction, request, "PATIENTEN"));
    });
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
    request.setparam("keyvalue", patient);
    request.setparam("fieldEINSATZNUMMER", incident);
    // A patient without a transporting resource loses the one stored before.
    const bool withoutresource = getparam("EM", request.paramText()).empty();
    savewithhistory(incident, request, response, *session, [&](WriteTransaction& transaction) {
      if (transaction.row("SELECT ID FROM PATIENTEN WHERE ID=" + patient + " AND EINSATZNUMMER=" + incident).empty())
        return std::string();
      if (!updatesql(transaction, request, "PATIENTEN", "ID", "")) return std::string();
      if (withoutresource) transaction.exec("UPDATE PATIENTEN SET EM=NULL WHERE ID=" + patient);
      return patient;
    });
  } catch (...) {
    addlogsync("Fehler bei editmanvpatient: " + failuremessage());
  }
}
