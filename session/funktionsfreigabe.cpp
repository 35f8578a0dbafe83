/*
 * Decides in one query whether an account may take a function. A row for the function in
 * BENUTZER_FUNKTIONEN allows it. An account without any rows there may take any function except
 * those of level admin or uhs, and admin ones as well when its ADMINRECHTE is 5.
 */
#include "session/funktionsfreigabe.h"

#include "host/mdlgetsql.h"
#include "platform/textcodec.h"

bool funktionfreigegeben(const std::string& benutzer, const std::string& funktion) {
  const std::string rows =
      "SELECT 1 FROM BENUTZER_FUNKTIONEN WHERE LOWER(BENUTZERNAME) = " + sqlquote(platform::asciiLower(benutzer));
  const std::string level = "LOWER(TRIM(USERLEVEL))";
  const std::string adminrechte5 =
      "EXISTS (SELECT 1 FROM BENUTZER WHERE BENUTZERNAME = " + sqlquote(benutzer) + " AND TRIM(ADMINRECHTE) = '5')";
  const std::string restricted = "SELECT 1 FROM LF_FUNKTIONEN WHERE FUNKTION = " + sqlquote(funktion) + " AND " +
                                 level + " IN ('admin', 'uhs') AND NOT (" + level + " = 'admin' AND " +
                                 adminrechte5 + ")";
  // RDB$DATABASE has exactly one row, so the query yields "1" or nothing, and nothing or any error
  // counts as no.
  return getsqlfield("SELECT 1 FROM RDB$DATABASE WHERE EXISTS (" + rows + " AND FUNKTION = " + sqlquote(funktion) +
                     ") OR (NOT EXISTS (" + rows + ") AND NOT EXISTS (" + restricted + "))") == "1";
}
