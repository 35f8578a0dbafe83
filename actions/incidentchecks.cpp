/*
 * Asks the database whether a query yields a row, and uses that to tell whether an incident exists
 * and its status is not Geschlossen.
 */
#include "actions/incidentchecks.h"

#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"

bool hasrow(const std::string& sql) {
  const auto connection = createconnection();
  const auto query = ExecuteSQL(*connection, sql);
  return !query->Eof();
}

std::string openincidentsql(const std::string& number) {
  return "SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = " + sqlquote(number) +
         " AND STATUS NOT LIKE 'Geschlossen'";
}

bool incidentopen(const std::string& number) { return hasrow(openincidentsql(number)); }
