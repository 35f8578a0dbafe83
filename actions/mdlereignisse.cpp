#include "actions/mdlereignisse.h"

#include "actions/mdlsavedata.h"
#include "host/failuremessage.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/writetransaction.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"

#include <stdexcept>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

std::string joineddatetime(const std::string& params, const char* prefix) {
  const std::string name(prefix);
  return getparam(name + "_date", params) + " " + getparam(name + "_time", params);
}

// The event's coordinates from the directory entry at its address: first the
// street's, then the object's, which win.
void takecoordinates(WriteTransaction& transaction, const std::string& event) {
  transaction.exec("merge into ereignisse e  using strassen s  on e.ort = s.ort and e.ortsteil=s.ortsteil "
                   "and e.strasse=s.strasse and e.id=" +
                   event + "  when matched then    update set e.koordx=s.koordx,e.koordy=s.koordy");
  transaction.exec("merge into ereignisse e  using objekte s  on e.ort = s.ort and e.ortsteil=s.ortsteil "
                   "and e.strasse=s.strasse and e.objektname=s.objekt  and e.id=" +
                   event + "   when matched then    update set e.koordx=s.koordx,e.koordy=s.koordy");
}

} // namespace

// The new row's id is set by the server, so the form cannot name another
// event to overwrite. The row, the form and the coordinates are one write:
// a form the database refuses, or an event that ends before it begins,
// leaves no event behind.
void saveereignis(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    request.setparam("fieldBEGINN", joineddatetime(params, "beginn"));
    request.setparam("fieldENDE", joineddatetime(params, "ende"));
    bool created = false;
    bool endsbeforestart = false;
    const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
      created = false;
      endsbeforestart = false;
      const std::string event = wholenumbertext(transaction.value(
          "INSERT INTO EREIGNISSE (LASTUSER,LASTCHANGE) VALUES (" + sqlquote(session->Benutzer) +
          ",CURRENT_TIMESTAMP) RETURNING ID"));
      created = !event.empty();
      if (!created) return false;
      request.setparam("keyvalue", event);
      if (!updatesql(transaction, request, "EREIGNISSE", "ID", "")) return false;
      // Compared as the database reads the times, whichever form they were typed in.
      endsbeforestart = !transaction.row("SELECT 1 FROM EREIGNISSE WHERE ID=" + event + " AND ENDE < BEGINN").empty();
      if (endsbeforestart) return false;
      takecoordinates(transaction, event);
      return true;
    });
    if (endsbeforestart) {
      response.contentText = "Fehler: Das Ende des Ereignisses liegt vor seinem Beginn. Bitte die Zeiten prüfen.";
      return;
    }
    if (!saved)
      throw std::runtime_error(created ? "Die Angaben des Ereignisses wurden nicht gespeichert."
                                       : "Das Ereignis wurde nicht angelegt.");
    showsiteintern("ereignisse", "", request, session, response);
  } catch (...) {
    const std::string message = failuremessage();
    addlogsync("Fehler saveereignis: " + message);
    response.contentText = "Fehler: " + htmlescape(message);
  }
}
