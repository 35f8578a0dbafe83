/*
 * Holds the guards that handlers ask before they act. checkoperation reads the "Rechte" switches
 * of the host's ini and decides from the action and the export parameter; einsatzaktiv looks up
 * the incident's status. A missing configuration or a database error is logged by checkoperation
 * and ends in false in einsatzaktiv.
 */
#include "session/mdlrechte.h"

#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/vudided_ave.h"
#include "pages/numbers.h"
#include "platform/textcodec.h"

#include <stdexcept>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

const platform::IniFile& hostini() {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  // Throwing lets both callers treat a missing configuration like any other failure.
  if (!host || !host->ini) throw std::runtime_error("Keine Konfiguration geladen");
  return *host->ini;
}

} // namespace

bool checkoperation(const RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  bool answer = false;
  try {
    const std::string params = request.paramText();
    // The action is lowered first, so "SaveBES" is guarded like "savebes".
    const std::string action = platform::asciiLower(getparam("action", params));
    const platform::IniFile& ini = hostini();
    // Each switch guards its actions; off refuses at once.
    auto guarded = [&](const char* key, bool allowedByDefault) {
      // Assigning inside the return marks the request as allowed only when a switch was asked and
      // is on. Owninserts is off unless configured; the other switches are on.
      if (ini.readBool("Rechte", key, allowedByDefault)) return answer = true;
      response.contentText = "Sie besitzen keine Berechtigung zum Speichern dieser Daten.";
      return false;
    };
    if ((action == "saveinsert" || action == "saveupdate") && !guarded("Owninserts", false)) return false;
    if (action == "savebes" && !guarded("SaveEMData", true)) return false;
    if ((action == "saverm" || action == "savemasn" || action == "saveuwsichtung") &&
        !guarded("SaveEinsatzData", true))
      return false;
    if (!getparam("export", params).empty()) {
      if (ini.readBool("Rechte", "Exports", true)) answer = true;
      else response.contentText = "Sie besitzen keine Berechtigung Abrufen von Exporten.";
    }
  } catch (const std::exception& e) {
    addlogsync(std::string("Fehler checkoperation (") + e.what() + ")");
  }
  return answer;
}

bool einsatzaktiv(const RequestInfo& request, ResponseInfo&, const TSessionPtr&) {
  try {
    const std::string params = request.paramText();
    std::string number = getparam("einsatznummer", params);
    if (number.empty()) number = getparam("param1", params);
    // The number goes into the statement unquoted, so only a whole number may.
    const auto einsatz = parsewholenumber(number);
    if (!einsatz) return false;
    // An unknown number reads an empty status, which is not "Geschlossen", so it counts as open.
    return getsqlfield("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = " +
                       std::to_string(*einsatz)) != "Geschlossen";
  } catch (const std::exception&) {
    return false;
  }
}
