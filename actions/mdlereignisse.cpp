#include "actions/mdlereignisse.h"

#include "actions/mdlsavedata.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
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
void takecoordinates(const std::string& event) {
  const auto connection = createconnection();
  ExecuteSQLp(*connection, "merge into ereignisse e  using strassen s  on e.ort = s.ort and e.ortsteil=s.ortsteil "
                           "and e.strasse=s.strasse and e.id=" +
                               event + "  when matched then    update set e.koordx=s.koordx,e.koordy=s.koordy");
  ExecuteSQLp(*connection, "merge into ereignisse e  using objekte s  on e.ort = s.ort and e.ortsteil=s.ortsteil "
                           "and e.strasse=s.strasse and e.objektname=s.objekt  and e.id=" +
                               event + "   when matched then    update set e.koordx=s.koordx,e.koordy=s.koordy");
}

void refuse(ResponseInfo& response, const std::string& logged, const std::string& shown) {
  addlogsync("Fehler saveereignis: " + logged);
  response.contentText = "Fehler: " + htmlescape(shown);
}

} // namespace

// The new row's id is set by the server, so the form cannot name another
// event to overwrite. A form the database refuses takes its row back out.
void saveereignis(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string event = wholenumbertext(execsqlstr("INSERT INTO EREIGNISSE (LASTUSER,LASTCHANGE) VALUES (" +
                                                         sqlquote(session->Benutzer) +
                                                         ",CURRENT_TIMESTAMP) RETURNING ID"));
    if (event.empty()) throw std::runtime_error("Das Ereignis wurde nicht angelegt.");
    const std::string params = request.paramText();
    request.setparam("keyvalue", event);
    request.setparam("fieldBEGINN", joineddatetime(params, "beginn"));
    request.setparam("fieldENDE", joineddatetime(params, "ende"));
    if (!updatesql(request, "EREIGNISSE", "ID", "")) {
      execsql("DELETE FROM EREIGNISSE WHERE ID=" + event);
      throw std::runtime_error("Die Angaben des Ereignisses wurden nicht gespeichert.");
    }
    takecoordinates(event);
    showsiteintern("ereignisse", "", request, session, response);
  } catch (const DatabaseError& e) {
    // The user reads why in German; the log keeps the database's words.
    refuse(response, e.what(), "Das Ereignis wurde gespeichert, seine Koordinaten aber nicht übernommen.");
  } catch (...) {
    const std::string message = failuremessage();
    refuse(response, message, message);
  }
}
