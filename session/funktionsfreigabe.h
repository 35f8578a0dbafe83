#pragma once
// Which functions an account may take at the login. BENUTZER_FUNKTIONEN
// lists them per account, and an account with rows there takes only those.
// An account without rows takes every function but the leading ones and
// those of first-aid posts (user levels "admin" and "UHS", of any letter case,
// since the roles in actions.dat are found that way); with ADMINRECHTE 5 it
// takes the leading ones too. A function the database does not know has no
// level and is no exception.
#include <string>

// benutzer: the name as BENUTZER stores it; the rows are found regardless of
// the case of A-Z, like the account at the login. False as well when the
// database cannot answer: what cannot be checked is not given.
bool funktionfreigegeben(const std::string& benutzer, const std::string& funktion);
