#include "pages/mdlshowsite.h"

#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/vudided_ave.h"
#include "map/mdllagekarte.h"
#include "pages/mdlpageproducer.h"
#include "pages/textfile.h"
#include "platform/inifile.h"
#include "platform/textcodec.h"
#include "session/loginguard.h"
#include "session/mdlanmeldung.h"
#include "session/mdlrechte.h"
#include "session/mdlsessions.h"
#include "situation/lageanhang.h"
#include "situation/mdllage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr const char* kCrewSite = "fahrzeug";

// showsite.dat is read anew on every request, so it can be edited while the
// service runs.
platform::IniFile showsitedat() { return platform::IniFile(programfolder() + "showsite.dat"); }

std::string role(const TSessionPtr& session) {
  return session && !session->Userlevel.empty() ? session->Userlevel : "default";
}

// The section showsite reads for the session: its role's, or "default" when
// the file has none for it.
std::string sitesection(const platform::IniFile& sites, const TSessionPtr& session) {
  std::string section = role(session);
  return sites.sectionExists(section) ? section : "default";
}

std::filesystem::path resolvedpath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal() : resolved;
}

// The call sign whose incident showmyeinsatz shows: a role that has the
// incident site may name any; every other one sees only its own (a crew logs
// in with its resource's call sign as the function).
std::string owncallsign(const RequestInfo& request, const TSessionPtr& session) {
  const std::string named = getparam("funktion", request.paramText());
  return hassite(session, "einsatz") && !named.empty() ? named : session->Funktion;
}

std::string buildsite(const platform::IniFile& sites, const std::string& section, const std::string& site,
                      const std::string& message, const RequestInfo& request, const TSessionPtr& session) {
  const std::string entry = sites.readString(section, site, "leer.htm");
  return makenewpage(programfolder() + "html/" + normalizepath(entry), message, session, &request);
}

// A crew logs in with its resource's call sign as the function. Its page
// finds the resource and its incident from the session alone, so a role may
// have it beside any other sites; a role with the incident site keeps that.
bool crewpagefor(const platform::IniFile& sites, const std::string& section, const TSessionPtr& session) {
  if (!session || !sites.readString(section, "einsatz", "").empty() || sites.readString(section, kCrewSite, "").empty())
    return false;
  return getsqlfield("SELECT 1 FROM EINSATZMITTEL WHERE RUFNAME = " + sqlquote(session->Funktion)) == "1";
}

void logfailure(const char* routine, const std::exception& e) {
  addlogsync(std::string("Fehler bei \"") + routine + "\": " + e.what());
}

// Export names come from the caller and become a file name under exports/.
bool plainfilename(const std::string& name) {
  if (name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
}

// The caller of an export: a session by "ssid", or none after a correct user
// name and password. False (with the refusal as the answer) for neither. The
// password is checked like the login page's, and its failures count against
// the caller's name and address alike.
bool identifyexporter(const RequestInfo& request, ResponseInfo& response, TSessionPtr& session) {
  Rizarudivudadoz* host = Rizarudivudadoz::instance();
  if (!host) return false;
  const std::string params = request.paramText();
  const std::string ssid = getparam("ssid", params);
  if (!ssid.empty()) {
    if (host->sessions) session = getsessionfromstr(*host->sessions, ssid, request);
    if (!session) response.contentText = "Fehler: Falsche Session-ID";
    return session != nullptr;
  }
  const std::string benutzer = getparam("benutzer", params);
  const std::string refusal = loginrefusal(host->loginthrottle, benutzer, request.remoteIP);
  if (!refusal.empty()) {
    response.contentText = refusal;
    return false;
  }
  const bool known = !checkbenutzer(benutzer, getparam("passwort", params)).empty();
  loginoutcome(host->loginthrottle, known, "Export", benutzer, request.remoteIP);
  if (!known) response.contentText = "Kein korrekter Login!";
  return known;
}

// The map page reads its layers with the browser's own login: no ssid and no
// credentials in the address, the session cookie names the caller, whose
// function must have the map. The page thus never holds the session id,
// which the cookie keeps from its scripts.
bool identifymapreader(const RequestInfo& request, ResponseInfo& response, TSessionPtr& session) {
  Rizarudivudadoz* host = Rizarudivudadoz::instance();
  if (!host || !host->sessions) return false;
  session = getsession(*host->sessions, request, response);
  if (!session) {
    response.contentText = "Kein korrekter Login!";
    return false;
  }
  if (hassite(session, "lagekarte")) return true;
  response.contentText = "Keine Berechtigung!";
  return false;
}

} // namespace

bool hassite(const TSessionPtr& session, const std::string& site) {
  const platform::IniFile sites = showsitedat();
  const std::string entry = sites.readString(sitesection(sites, session), site, "");
  return !entry.empty() && platform::asciiLower(normalizepath(entry)) != "leer.htm";
}

bool namedbysite(const std::string& templatefile) {
  const std::filesystem::path file = resolvedpath(templatefile);
  const std::string html = programfolder() + "html/";
  for (const std::string& entry : showsitedat().allValues())
    if (resolvedpath(html + normalizepath(entry)) == file) return true;
  return false;
}

void showsiteintern(const std::string& site, const std::string& message, RequestInfo& request,
                    const TSessionPtr& session, ResponseInfo& response) {
  try {
    response.contentText = buildsite(showsitedat(), role(session), site, message, request, session);
  } catch (const std::exception& e) {
    logfailure("Showsiteintern", e);
  }
}

void showsite(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const platform::IniFile sites = showsitedat();
    const std::string section = sitesection(sites, session);
    const std::string params = request.paramText();
    const std::string ajax = getparam("ajax", params);
    if (ajax == "commandinfo") {
      response.contentType = platform::kDefaultContentType;
      response.contentText = getcommandinfohtml(session);
      return;
    }
    std::string site = getparam("showsite", params);
    if (site.empty()) {
      site = ajax.empty() ? getparam("ajaxlage", params) : ajax;
      if (site.empty()) {
        response.contentText = "<tr><td>Keine Datei gefunden</td></tr>";
        return;
      }
      // Fragments that the client's scripts load into a page.
      response.contentType = platform::kDefaultContentType;
    }
    response.contentText = buildsite(sites, section, site, "", request, session);
  } catch (const std::exception& e) {
    logfailure("Showsite", e);
  }
}

void showlagesite(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string site = getparam("showlagesite", request.paramText());
    if (site == "anhang") return sendlageanhang(request, response, session);
    static constexpr std::array<std::string_view, 3> kWithoutLage = {"lageselect", "addlage", "editlage"};
    const bool open = std::find(kWithoutLage.begin(), kWithoutLage.end(), site) != kWithoutLage.end();
    if (session->LageID == -1 && !open) {
      response.contentText = makenewpage(programfolder() + "html/lage/keinelage.htm", "", session, &request);
      return;
    }
    request.setparam("showsite", site);
    showsite(request, response, session);
  } catch (const std::exception&) {
  }
}

bool showcrewpage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const platform::IniFile sites = showsitedat();
  const std::string section = sitesection(sites, session);
  if (!crewpagefor(sites, section, session)) return false;
  response.contentText = buildsite(sites, section, kCrewSite, "", request, session);
  return true;
}

void showmyeinsatz(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    response.contentText.clear();
    if (showcrewpage(request, response, session)) return;
    const std::string params = request.paramText();
    // Compared exactly, never as a pattern.
    const std::string einsatz = getsqlfield("SELECT EINSATZNUMMER FROM EM_EINSAETZE WHERE RUFNAME = " +
                                            sqlquote(owncallsign(request, session)) + " AND AKTIV=1");
    if (einsatz.empty()) {
      showsiteintern("start", "", request, session, response);
      return;
    }
    request.setparam("einsatznummer", einsatz);
    const char* page =
        getparam("showmyeinsatz", params) == "elw" ? "html/elw/elweinsatz.htm" : "html/einsatz/einsatz.htm";
    response.contentText = makenewpage(programfolder() + page, "", session, &request);
  } catch (const std::exception&) {
  }
}

void doexport(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    const std::string name = getparam("export", request.paramText());
    if (name.empty()) return;
    TSessionPtr session;
    const bool maplayer = platform::asciiLower(name) == "map_lagekarte";
    const bool bycookie = maplayer && request.param("ssid").empty() && request.param("benutzer").empty();
    if (!(bycookie ? identifymapreader(request, response, session) : identifyexporter(request, response, session)))
      return;
    if (maplayer) {
      response.contentType = kLagekarteContentType;
      getlagekarte(request, response, session);
      return;
    }
    if (!plainfilename(name)) {
      response.contentText = "Ungültiger Exportname.";
      return;
    }
    // Exports are data for other programs: a browser that opens one shows
    // text and runs nothing in it, whatever values it holds.
    response.contentType = "text/plain; charset=ISO-8859-1";
    if (checkoperation(request, response, session))
      response.contentText = makenewpage(programfolder() + "exports/" + name + ".txt", "", session, &request);
  } catch (const std::exception&) {
  }
}
