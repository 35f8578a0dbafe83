/*
 * Serves outside devices. identifydevice checks each request's own credentials against the login
 * throttle, then makeextern dispatches on the parameter "extern" to the position report, the
 * status setter or the wiki download. The position report stores coordinates, announces them by
 * telegram and answers with the incident's coordinates. The wiki download maps "category:name" to
 * a file that must stay inside the configured wiki folder.
 */
#include "session/mdlextern.h"

#include "actions/mdleinsatzmittel.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "host/vudided_ave.h"
#include "pages/textfile.h"
#include "platform/inifile.h"
#include "session/loginguard.h"
#include "session/mdlanmeldung.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace fs = std::filesystem;

namespace {

constexpr const char* kWrongLogin = "Fehler: Falsche Logindaten";

// Step by step as the interface defines it: the password, or else a key; a
// key that was sent is checked (and used up) in every case.
bool identifydevice(const RequestInfo& request, ResponseInfo& response) {
  // Without a host there is no throttle to consult, so the device is refused and no answer text is
  // set.
  Rizarudivudadoz* host = Rizarudivudadoz::instance();
  if (!host) return false;
  const std::string params = request.paramText();
  const std::string benutzer = getparam("benutzer", params);
  // A throttled name or address is refused before any credential is checked or any key is
  // consumed.
  const std::string refusal = loginrefusal(host->loginthrottle, benutzer, request.remoteIP);
  if (!refusal.empty()) {
    response.contentText = "Fehler: " + refusal;
    return false;
  }
  const std::string loginkey = getparam("loginkey", params);
  const char* failure = nullptr;
  // The order matters: a wrong password without a key fails at once; otherwise checkloginkey runs
  // and consumes a key that was sent. Example: a correct password with a wrong key fails as a
  // wrong key; a wrong password with a valid key succeeds; a correct password without a key
  // passes, because the empty key only counts as a failure when one was sent.
  if (checkbenutzer(benutzer, getparam("passwort", params)).empty() && loginkey.empty())
    failure = "Gerät, Falsche Logindaten";
  else if (checkloginkey(benutzer, loginkey).empty() && !loginkey.empty())
    failure = "Gerät, Falscher Loginkey";
  // Both outcomes reach the throttle, and a failure goes with its reason.
  loginoutcome(host->loginthrottle, failure == nullptr, failure ? failure : "Gerät", benutzer, request.remoteIP);
  if (failure) response.contentText = kWrongLogin;
  return failure == nullptr;
}

// A coordinate as the database reads it: the first decimal comma a point.
std::string coordinate(std::string value) {
  // Example: "8,25" becomes "8.25". Only the first comma changes, so "1,2,3" becomes "1.2,3".
  if (value.empty()) return "0";
  if (const auto comma = value.find(','); comma != std::string::npos) value[comma] = '.';
  return value;
}

fs::path wikifolder() {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  const std::string standard = programfolder() + "wiki";
  // An unset or empty [wiki] dir falls back to the folder "wiki" in the program folder.
  const std::string configured = host && host->ini ? host->ini->readString("wiki", "dir", standard) : standard;
  return normalizepath(configured.empty() ? standard : configured);
}

// The file a wiki name addresses, when it lies inside the wiki folder.
std::optional<fs::path> wikifilepath(std::string name) {
  if (const auto colon = name.find(':'); colon != std::string::npos) name[colon] = '/';
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(wikifolder(), error);
  if (error) return std::nullopt;
  // relative_path drops any root, so an absolute name is placed under the folder. weakly_canonical
  // then resolves "..", so "../x" lands beside the folder, not inside it.
  const fs::path file = fs::weakly_canonical(folder / fs::path(normalizepath(name)).relative_path(), error);
  if (error) return std::nullopt;
  const auto [end, inside] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  // The folder must be a whole-component prefix of the file, and a name that resolves to the
  // folder itself is refused.
  if (end != folder.end() || inside == file.end()) return std::nullopt;
  return file;
}

} // namespace

void makeextern(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!identifydevice(request, response)) return;
    const std::string params = request.paramText();
    const std::string operation = getparam("extern", params);
    // An empty operation gets an error, while an unknown one leaves the answer untouched.
    if (operation.empty()) {
      response.contentText = "Fehler: Kein Parameter";
    } else if (operation == "setemkoord") {
      setemkoord(request, response, session);
    } else if (operation == "setstatus") {
      response.contentText = setstatus(getparam("rufname", params), getparam("status", params))
                                 ? "OK"
                                 : "Fehler beim Setzen des Status!";
    } else if (operation == "wikifile") {
      externwikifile(request, response, session);
    }
  } catch (...) {
    // The device gets whatever answer was set by then.
  }
}

void setemkoord(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  const std::string params = request.paramText();
  const std::string rufname = getparam("rufname", params);
  if (rufname.empty()) {
    response.contentText = "Fehler: Kein Rufname angegeben.";
    return;
  }
  try {
    const std::string name = sqlquote(rufname);
    const auto connection = createconnection();
    ExecuteSQLp(*connection, "UPDATE EINSATZMITTEL SET KOORDX=" + sqlquote(coordinate(getparam("koordx", params))) +
                                 ", KOORDY=" + sqlquote(coordinate(getparam("koordy", params))) +
                                 " WHERE RUFNAME = " + name);
    // The telegram is sent once the position is stored and before the incident lookup, so clients
    // refresh even when that lookup fails.
    sendtelegramm("UPDATE|EMITTEL|" + rufname);
    const auto incident = ExecuteSQL(*connection, "SELECT EINSAETZE.KOORDX,EINSAETZE.KOORDY FROM EINSATZMITTEL "
                                                  "INNER JOIN EINSAETZE ON "
                                                  "EINSATZMITTEL.EINSATZNUMMER=EINSAETZE.EINSATZNUMMER "
                                                  "WHERE EINSATZMITTEL.RUFNAME = " +
                                                      name);
    const std::string x = incident->AsString(0), y = incident->AsString(1);
    // Only when both coordinates are empty is the answer "-1|-1"; a single coordinate is still
    // answered, e.g. "|7.1".
    response.contentText = x.empty() && y.empty() ? "-1|-1" : x + "|" + y;
  } catch (...) {
    response.contentText = "Fehler: Verarbeitung der Meldung nicht erfolgreich.";
  }
}

void externwikifile(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  const std::string name = getparam("wikifile", request.paramText());
  if (name.empty()) return;
  const auto file = wikifilepath(name);
  if (!file) {
    addlogsync("Wikidatei außerhalb des Wiki-Ordners abgewiesen: " + ReplaceNonPrintableChars(name));
    return;
  }
  std::error_code error;
  // A folder or an unreadable file leaves the answer empty instead of streaming a failure.
  if (!fs::is_regular_file(*file, error) || !std::ifstream(*file, std::ios::binary).is_open()) return;
  response.contentStream = platform::ContentStream::fromFile(file->string());
  // A download, never a page of this service, whatever the file holds.
  response.contentType = mimetypeforpath(file->string());
  response.headers.emplace_back("Content-Disposition", "attachment");
}
