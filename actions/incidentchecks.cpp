#include "actions/incidentchecks.h"

#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"

bool hasrow(const std::string& sql) {
  const auto connection = createconnection();
  const auto query = ExecuteSQL(*connection, sql);
  return !query->Eof();
}

bool incidentopen(const std::string& number) {
  return hasrow("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER LIKE " + sqlquote(number) +
                " AND STATUS NOT LIKE 'Geschlossen'");
}
