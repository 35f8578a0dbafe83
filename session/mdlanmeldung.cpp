#include "session/mdlanmeldung.h"

#include "host/mdlLogFile.h"
#include "host/mdlerror.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/vudided_ave.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/textfile.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"
#include "session/funktionsfreigabe.h"
#include "session/loginguard.h"
#include "session/mdlpasswort.h"
#include "situation/mdllage.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>

using platform::RequestInfo;
using platform::ResponseInfo;

// Names, functions and credentials are compared with "=", never with LIKE:
// a "%" or "_" in them must match only itself.

namespace {

constexpr std::string_view kUhsMarker = "*UHS*";
constexpr std::size_t kMaxUhsName = 200;
constexpr std::size_t kMinPasswordLength = 8;

std::string lowered(const std::string& name) { return sqlquote(platform::asciiLower(name)); }

// Every byte of a UTF-8 text but the continuation bytes starts a character.
bool startscharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The first `count` characters of a UTF-8 text.
std::string firstcharacters(const std::string& utf8, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < utf8.size(); ++end)
    if (startscharacter(utf8[end]) && seen++ == count) break;
  return utf8.substr(0, end);
}

std::size_t charactercount(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), startscharacter));
}

void answerloginpage(const std::string& message, const RequestInfo& request, ResponseInfo& response) {
  response.contentText = makenewpage(programfolder() + "html/anmelden.htm",
                                     messagelabel(message), nullptr, &request);
}

Rizarudivudadoz& sessionhost() {
  Rizarudivudadoz* instance = Rizarudivudadoz::instance();
  if (!instance || !instance->sessions) throw std::runtime_error("Keine Sitzungstabelle");
  return *instance;
}

// The host's table of failed logins; unlike the session table it exists as
// long as the host does.
LoginThrottle& loginthrottle() {
  Rizarudivudadoz* instance = Rizarudivudadoz::instance();
  if (!instance) throw std::runtime_error("Kein Dienst");
  return instance->loginthrottle;
}

// The password in the form the installation stores it: its hash under the
// host's password flag, otherwise as typed. So a stored hash typed as the
// password is just a wrong password.
std::string storedform(const std::string& benutzer, const std::string& passwort) {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  return host && host->pwhashed ? getHashString(benutzer, passwort) : passwort;
}

const char* loginkind(bool uhs, const std::string& loginkey) {
  if (uhs) return "Sanitätsstelle";
  return loginkey.empty() ? "Anmeldung" : "Anmeldung mit Loginkey";
}

// Fills the new record, adds it to the table and sets the cookie. A failure
// (an ADMINRECHTE that is no number) leaves the record out of the table: the
// login then answers as usual, but the next request finds no session.
void registersession(const TSessionPtr& session, const std::string& userlevel,
                     const RequestInfo& request, ResponseInfo& response) {
  try {
    session->Userlevel = userlevel;
    session->LageID = -1;
    session->Stufe = static_cast<int>(requirewholenumber(getadminlevel(session->Benutzer)));
    session->IP = request.remoteIP;
    Rizarudivudadoz& h = sessionhost();
    session->ID = createsessionid(h.sessioncount);
    addsession(*h.sessions, session);
    response.cookies.push_back(sessioncookie(session->ID, request.secure));
  } catch (const std::exception& e) {
    addloglevel(logDEBUG, std::string("Anmeldung ") + e.what());
  }
}

void recordlogin(const TSession& session) {
  execsql("INSERT INTO USER_LOGINS (MODUL,BENUTZERNAME,AKTION) VALUES ('DIVUduz'," +
          sqlquote(session.Benutzer) + "," + sqlquote("Anmeldung Funktion \"" + session.Funktion + "\"") + ")");
  execsql("UPDATE LF_FUNKTIONEN SET LAST_ACTIVE=CURRENT_TIMESTAMP,USERACTIVE=1,LAST_USER=" +
          sqlquote(session.Benutzer) + " WHERE FUNKTION = " + sqlquote(session.Funktion));
}

// The standing situation (DAUERLAGE) opened right after the login.
void showdauerlage(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string id = getsqlfield("SELECT ID FROM LF_LAGEN WHERE DAUERLAGE=1 AND AKTIV=1");
  if (id.empty()) return makeerror("Es ist zur Zeit keine Dauerlage aktiv!", response);
  session->LageID = static_cast<int>(requirewholenumber(id));
  if (!sessionlageallowed(session)) {
    session->LageID = -1;
    return makeerror("Keine Berechtigung für die Dauerlage!", response);
  }
  request.setparam("records", "25");
  request.setparam("seite", "1");
  showsiteintern("command", "", request, session, response);
}

} // namespace

// A password in the address stays in the browser's history, in bookmarks
// and in the logs of proxies, so the login takes one only from a posted form.
// The query is read as the login reads its parameters: no spelling of the
// name slips through. A login key may come by address (the automatic login).
bool passwordinaddress(const RequestInfo& request) {
  RequestInfo query;
  platform::appendFormParams(request.query, query.params);
  return !getparam("passwort", query.paramText()).empty();
}

void doanmeldung(RequestInfo& request, ResponseInfo& response) {
  try {
    const std::string params = request.paramText();
    // Refused before any check, so it is no failed attempt either: the
    // sender learns nothing about the password.
    if (passwordinaddress(request)) {
      addlogsync("Anmeldung abgelehnt: Kennwort in der Adresse, Benutzer \"" + getparam("benutzer", params) +
                 "\", Adresse " + request.remoteIP);
      return answerloginpage("Das Kennwort darf nicht in der Adresse stehen. Bitte melden Sie sich über das "
                             "Anmeldeformular an.", request, response);
    }
    const std::string funktion = getparam("funktion", params);
    if (funktion.empty()) return answerloginpage("Eine leere Funktion ist nicht zulässig.", request, response);

    const std::string benutzer = getparam("benutzer", params);
    LoginThrottle& throttle = loginthrottle();
    const std::string refusal = loginrefusal(throttle, benutzer, request.remoteIP);
    if (!refusal.empty()) return answerloginpage(refusal, request, response);

    const std::string passwort = getparam("passwort", params);
    const std::string loginkey = getparam("loginkey", params);
    const bool uhs = funktion.starts_with(kUhsMarker);
    const std::string sessionfunktion =
        uhs ? firstcharacters(funktion.substr(kUhsMarker.size()), kMaxUhsName) : funktion;
    std::string username;
    if (uhs) {
      username = checkuhs(benutzer, passwort, sessionfunktion);
    } else {
      username = checkbenutzer(benutzer, passwort);
      if (username.empty() && !loginkey.empty()) username = checkloginkey(benutzer, loginkey);
    }
    loginoutcome(throttle, !username.empty(), loginkind(uhs, loginkey), benutzer, request.remoteIP);
    if (username.empty()) return answerloginpage("Benutzername oder Kennwort falsch.", request, response);
    // A post's password opens only that post. Any other function must be one
    // the account may take; the credentials were right, so a refusal here is
    // no failed attempt for the throttle.
    if (!uhs && !funktionfreigegeben(username, sessionfunktion)) {
      addlogsync("Anmeldung abgelehnt: Funktion \"" + sessionfunktion + "\" für Benutzer \"" + username +
                 "\" nicht freigegeben, Adresse " + request.remoteIP);
      return answerloginpage("Diese Funktion ist für Sie nicht freigegeben.", request, response);
    }

    const auto session = std::make_shared<TSession>();
    session->Benutzer = username;
    session->Funktion = sessionfunktion;
    const std::string userlevel =
        uhs ? "UHS"
            : getsqlfield("SELECT USERLEVEL FROM LF_FUNKTIONEN WHERE FUNKTION = " + sqlquote(sessionfunktion));
    registersession(session, userlevel, request, response);
    recordlogin(*session);

    if (!getparam("showmyeinsatz", params).empty()) return showmyeinsatz(request, response, session);
    if (getparam("showdauerlage", params) == "1") return showdauerlage(request, response, session);
    // A crew starts on its own page.
    if (showcrewpage(request, response, session)) return;
    showsiteintern("start", "", request, session, response);
  } catch (const std::exception&) {
    // The answer is whatever the response holds by now.
  }
}

std::string checkbenutzer(const std::string& benutzer, const std::string& passwort) {
  if (passwort.empty()) return {};
  return getsqlfield("SELECT BENUTZERNAME FROM BENUTZER WHERE LOWER(BENUTZERNAME) = " + lowered(benutzer) +
                     " AND PASSWORT = " + sqlquote(storedform(benutzer, passwort)));
}

std::string checkloginkey(const std::string& benutzer, const std::string& loginkey) {
  // An emptied key is stored as '': the empty key opens nothing.
  if (loginkey.empty()) return {};
  const std::string username =
      getsqlfield("SELECT BENUTZERNAME FROM BENUTZER WHERE LOWER(BENUTZERNAME) = " + lowered(benutzer) +
                  " AND LOGINKEY = " + sqlquote(loginkey) +
                  " AND (LOGINKEY_ENDE IS NULL OR LOGINKEY_ENDE > CURRENT_TIMESTAMP)");
  // A key that cannot be used up must not open a session: it would stay valid.
  if (!execsql("UPDATE BENUTZER SET LOGINKEY='' WHERE LOGINKEY = " + sqlquote(loginkey))) return {};
  return username;
}

std::string checkuhs(const std::string& login, const std::string& passwort, const std::string& uhs) {
  if (passwort.empty()) return {};
  return getsqlfield("SELECT LOGIN FROM UHS WHERE LOWER(LOGIN) = " + lowered(login) +
                     " AND PASSWORT = " + sqlquote(passwort) + " AND LOWER(BEZEICHNUNG) = " + lowered(uhs) +
                     " AND CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE");
}

std::string getadminlevel(const std::string& benutzer) {
  const std::string level =
      getsqlfield("SELECT ADMINRECHTE FROM BENUTZER WHERE LOWER(BENUTZERNAME) = " + lowered(benutzer));
  return level.empty() ? "0" : level;
}

void changepasswort(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string params = request.paramText();
  const std::string newpasswort = getparam("newpasswort1", params);
  if (newpasswort != getparam("newpasswort2", params))
    return makeerror("Das neue Passwort wurde unterschiedlich angegeben!", response);
  if (charactercount(newpasswort) < kMinPasswordLength)
    return makeerror("Das neue Passwort muss mindestens " + std::to_string(kMinPasswordLength) + " Zeichen lang sein!",
                     response);
  const std::string& benutzer = session->Benutzer;
  const std::string oldstored = storedform(benutzer, getparam("oldpasswort", params));
  const std::string found = getsqlfield("SELECT BENUTZERNAME FROM BENUTZER WHERE BENUTZERNAME = " +
                                        sqlquote(benutzer) + " AND PASSWORT = " + sqlquote(oldstored));
  if (found != benutzer) return makeerror("Das angegebene Passwort ist nicht korrekt!", response);
  if (!execsql("UPDATE BENUTZER SET PASSWORT=" + sqlquote(storedform(benutzer, newpasswort)) +
               " WHERE BENUTZERNAME = " + sqlquote(benutzer)))
    return makeerror("Das neue Passwort konnte nicht gespeichert werden.", response);
  // Sessions someone opened with the old password end; the caller's stays.
  deleteothersessions(*sessionhost().sessions, benutzer, session->ID);
  response.contentText = "OK";
}
