#pragma once
// Login and passwords: the three kinds of login (password, one-time key,
// first-aid post), the credential checks shared with the export and device
// interfaces, and the password change.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// The login (action "anmelden" without a session): creates the session and
// answers with the first page, or with the login page and its message (also
// for a function the account may not take, see funktionsfreigabe.h).
void doanmeldung(platform::RequestInfo& request, platform::ResponseInfo& response);

// True when the query string carries a password: the login takes one only
// from a posted form and refuses such a request before any check.
bool passwordinaddress(const platform::RequestInfo& request);

// Each gives the user name (login) as stored, or empty for wrong credentials
// and on any failure. User names are found regardless of the case of A-Z; an
// empty password or key never matches.

// The password matches in the form the installation stores: as its hash
// under the host's password flag, otherwise as typed.
std::string checkbenutzer(const std::string& benutzer, const std::string& passwort);
// The one-time key matches and has not run out (a key without an end time
// never runs out). The key is emptied in every row that holds it.
std::string checkloginkey(const std::string& benutzer, const std::string& loginkey);
// A first-aid post within its period BEGINN..ENDE, by its plain password;
// the post's name is compared regardless of the case of A-Z.
std::string checkuhs(const std::string& login, const std::string& passwort, const std::string& uhs);

// BENUTZER.ADMINRECHTE of the user as text, "0" when empty.
std::string getadminlevel(const std::string& benutzer);

// The action "changepasswort" for the session's user; answers "OK" or why
// not. A new password has at least 8 characters and is stored in the form the
// host's password flag says; the user's other sessions end with the change.
void changepasswort(platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
