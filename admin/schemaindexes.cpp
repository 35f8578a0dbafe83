/*
 * Reads the program's own CREATE INDEX statements from an embedded script, taking the index name
 * from the word after INDEX and the table from the word after ON, and creates those the database
 * lacks.
 */
#include "admin/schemaindexes.h"

#include "admin/sqlscript.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"

std::vector<OwnIndex> ownindexes() {
  std::vector<OwnIndex> indexes;
  for (const std::string& line : embeddedscriptlines("zira_indizes"))
    if (!isblankorcomment(line)) indexes.push_back({wordafter(line, "INDEX"), wordafter(line, "ON"), line});
  return indexes;
}

void addmissingindexes() {
  for (const OwnIndex& index : ownindexes()) {
    const std::string wanted = "SELECT COUNT(*) FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = " +
                               sqlquote(index.table) + " AND NOT EXISTS (SELECT 1 FROM RDB$INDICES I " +
                               "WHERE I.RDB$INDEX_NAME = " + sqlquote(index.name) + ")";
    // The query yields 1 only when the table exists and no index has that name.
    if (getsqlfield(wanted) != "1") continue;
    if (execsql(index.statement))
      addloglevel(logNOTICE, "Datenbank: Index " + index.name + " auf " + index.table + " angelegt.");
  }
}
