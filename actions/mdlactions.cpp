/*
 * Handlers that save records tied to an incident: feedback, measures, crew numbers, patients at a
 * first-aid post, and resource status. Feedback and measures share saveincidententry. It requires
 * checkoperation and einsatzaktiv to pass, inserts the form into one table, and announces the
 * insert with a telegram. The crew handler builds two updates and runs them as one write.
 */
#include "actions/mdlactions.h"

#include "actions/mdleinsatzmittel.h"
#include "actions/mdlsavedata.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"
#include "session/mdlrechte.h"

#include <cstdint>
#include <string>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// table receives the insert. telegram is the prefix to which the incident number is appended.
// failure is the answer when the insert fails.
struct IncidentEntry {
  const char* table;
  const char* telegram;
  const char* failure;
};

void saveincidententry(const IncidentEntry& entry, RequestInfo& request, ResponseInfo& response,
                       const TSessionPtr& session) {
  if (!checkoperation(request, response, session) || !einsatzaktiv(request, response, session))
    return;
  if (!insertsql(request, entry.table)) {
    response.contentText = entry.failure;
    return;
  }
  const std::string params = request.paramText();
  // The incident number comes from the submitted form; for example, "EINSATZ|RUECKM|" followed by
  // 17 gives "EINSATZ|RUECKM|17".
  sendtelegramm(entry.telegram + getparam("fieldEINSATZNUMMER", params));
  showsiteintern(getparamdefault("target", params, "einsatz"), "", request, session, response);
}

} // namespace

void saverm(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  saveincidententry({"RUECKMELDUNGEN", "EINSATZ|RUECKM|", "Fehlern beim Speichern der Rückmeldung!"},
                    request, response, session);
}

void savemasn(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  saveincidententry({"MASSNAHMEN", "EINSATZ|MASSN|", "Fehlern beim Speichern der Maßnahme!"},
                    request, response, session);
}

void savebes(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  if (!checkoperation(request, response, session)) return;
  const std::string params = request.paramText();
  // The total is summed as a 64-bit integer. For example, crews of 1, 2 and 3 store "6" in
  // BESATZUNG_GES, which the two updates below then write.
  std::int64_t total = 0;
  for (const char* crew : {"fieldBESATZUNG_1", "fieldBESATZUNG_2", "fieldBESATZUNG_3"})
    total += requirewholenumber(getparam(crew, params));
  request.setparam("fieldBESATZUNG_GES", std::to_string(total));

  // The crew of the active assignment and of the resource are one write.
  const auto assignment = updatestatement(request, "EM_EINSAETZE", "RUFNAME", " AND AKTIV=1", false);
  const auto resource = updatestatement(request, "EINSATZMITTEL", "RUFNAME", "", false);
  if (assignment && resource && runwritestatements({*assignment, *resource})) {
    // The telegram names the resource from param2, not from a form field.
    sendtelegramm("UPDATE|EMITTEL|" + getparam("param2", params));
    showsiteintern("einsatz", "", request, session, response);
  } else {
    response.contentText = "Fehlern beim Speichern der Besatzung!";
  }
}

// The incident is read from the column the insert writes, so that a
// patient with an incident is stored and one without is refused; the name
// comes back escaped, as it lands in the page before the template passes.
void savepatuhs(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string params = request.paramText();
  const std::string incident = getparam("fieldEINSATZNUMMER", params);
  if (incident.empty()) {
    showsiteintern("pateingabe", messagelabel("Es wurde kein Einsatz ausgewählt."), request, session, response);
    return;
  }
  // The name is escaped once and used in both the success and the failure message.
  const std::string name = htmlescape(getparam("fieldNAME", params));
  if (insertsql(request, "PATIENTEN")) {
    sendtelegramm("EINSATZ|PAT|" + incident);
    showsiteintern("pateingabe", messagelabel("Patient \"" + name + "\" gespeichert."), request, session, response);
  } else {
    showsiteintern("pateingabe", messagelabel("Fehlern beim Speichern des Patienten \"" + name + "\"!"), request,
                   session, response);
  }
}

// No session check limits the call sign here: any resource named in the request gets the status.
// The own-resource rule applies only in crewstatusaction.
void statusaction(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  const std::string params = request.paramText();
  response.contentText =
      setstatus(getparam("rufname", params), getparam("status", params)) ? "OK" : "Fehler beim Setzen des Status!";
}
