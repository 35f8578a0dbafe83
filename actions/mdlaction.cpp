/*
 * Dispatches every action request. refuseforeignsite may stop a request first. Then the role must
 * be allowed the action in actions.dat before anything is written. After that the server columns
 * are stamped, saveform runs, and the request goes to login, logout or the first entry of
 * kBuiltinActions with the same name. A name that matches nothing leaves the response as saveform
 * left it. Any exception is logged and swallowed.
 */
#include "actions/mdlaction.h"

#include "actions/crewstatus.h"
#include "actions/mdlactions.h"
#include "actions/mdleinsatzmittel.h"
#include "actions/mdlereignisse.h"
#include "actions/mdlmanv.h"
#include "actions/mdlsavedata.h"
#include "actions/mdluhs.h"
#include "host/failuremessage.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "host/vudided_ave.h"
#include "map/mdllagekarte.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/valueforms.h"
#include "pages/textfile.h"
#include "platform/inifile.h"
#include "session/mdlanmeldung.h"
#include "session/requestorigin.h"
#include "situation/mdlfileupload.h"
#include "situation/mdllageactions.h"

#include <array>
#include <string_view>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

using ActionHandler = void (*)(RequestInfo&, ResponseInfo&, const TSessionPtr&);

// Pairs an action name with the handler it calls. The names are string literals.
struct BuiltinAction {
  std::string_view name;
  ActionHandler handler;
};

// Compared in this order, exactly and with letter case; the handlers of the
// other modules take their places in it as they come.
constexpr std::array<BuiltinAction, 42> kBuiltinActions = {{
    {"saverm", saverm},
    {"savemasn", savemasn},
    {"savebes", savebes},
    {"savepatuhs", savepatuhs},
    {"transportanforderung", transportanforderung},
    {"saveuwsichtung", saveuwsichtung},
    {"savewacheinteilung", savewacheinteilung},
    {"patentlassen", patentlassen},
    {"patientlassstorno", patientlassstorno},
    {"savepatientuhs", savepatientuhs},
    {"newabschnitt", newabschnitt},
    {"emdispo", emdispo},
    {"saveeinsatzverlauf", saveeinsatzverlauf},
    {"saveemdlg", saveemdlg},
    {"createeinsatz", createeinsatz},
    {"closeeinsatz", closeeinsatz},
    {"changepasswort", changepasswort},
    {"deleteabschnitt", deleteabschnitt},
    {"ebneu", ebneu},
    {"ebupdate", ebupdate},
    {"abschnittupdate", abschnittupdate},
    {"saveeinsatzleitung", saveeinsatzleitung},
    {"addmanvpatient", addmanvpatient},
    {"editmanvpatient", editmanvpatient},
    {"addlkelement", addlkelement},
    {"deletelkelement", deletelkelement},
    {"changelkelement", changelkelement},
    {"newlayer", newlayer},
    {"saveereignis", saveereignis},
    {"addpatverlauf", addpatverlauf},
    {"setstatus", statusaction},
    {"setfahrzeugstatus", crewstatusaction},
    {"addlage", addlage},
    {"editlage", editlage},
    {"lageselect", lageselect},
    {"addlfeinsatz", addlfeinsatz},
    {"saveetb", saveetb},
    {"savenachricht", createnachricht},
    {"setnachrichtstatus", setnachrichtstatus},
    {"makesichtung", makesichtung},
    {"closelage", closelage},
    {"savenachranhang", nachrichtenanhang},
}};

// A missing session and an empty Userlevel both fall back to the role "default".
std::string role(const TSessionPtr& session) {
  return session && !session->Userlevel.empty() ? session->Userlevel : "default";
}

// A missing entry, 0 or anything but a whole number forbids.
bool permitted(const std::string& action, const std::string& role) {
  // The file is read anew on every call. The role names the section and the action the key, and
  // readInteger's default of 0 forbids.
  return platform::IniFile(programfolder() + "actions.dat").readInteger(role, action, 0) != 0;
}

// The action name comes from the request and is shown in the page: escaped.
// The page speaks of the function; the log tells the administrator where
// the permission lies.
std::string refusalpage(const std::string& action, const std::string& role) {
  addlogsync("Aktion \"" + action + "\" für die Rolle \"" + role + "\" in actions.dat nicht freigeschaltet");
  return "<h1>Keine Berechtigung!</h1><p>Der Aufruf \"" + htmlescape(action) +
         "\" ist für Ihre Funktion nicht freigeschaltet. "
         "<a href=\"Javascript:history.back()\">Zurück</a></p>";
}

// The browser forgets the cookie as well, so it no longer sends a dead
// identifier.
void logout(const RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  // The session is removed from the server's store before the cookie is cleared. The login page is
  // built without a session.
  if (session) deletesession(*Rizarudivudadoz::instance()->sessions, session->ID);
  response.cookies.push_back(sessioncookie("", request.secure, 0));
  response.contentText = makenewpage(programfolder() + "html/anmelden.htm", "", nullptr, &request);
}

} // namespace

void doaction(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string action = getparam("action", request.paramText());
    // A request refused here never reaches the permission check.
    if (refuseforeignsite(request, response, action)) return;
    if (!permitted(action, role(session))) {
      response.contentText = refusalpage(action, role(session));
      return;
    }
    // Stamping and saveform run for every permitted action, login and logout included, before any
    // handler.
    if (session) stampservercolumns(request, *session);
    saveform(request, response, session);
    if (action == "anmeldung") {
      if (session) showsiteintern("start", "", request, session, response);
      else doanmeldung(request, response);
      return;
    }
    if (action == "logout") return logout(request, response, session);
    // A linear scan; the first entry with an exactly equal name wins.
    for (const BuiltinAction& builtin : kBuiltinActions) {
      if (builtin.name == action) return builtin.handler(request, response, session);
    }
  } catch (...) {
    // Only the log records the failure; the response keeps whatever was written before the throw.
    addlogsync("Fehler doaction (" + failuremessage() + ")");
  }
}
