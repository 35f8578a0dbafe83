#include "admin/schemaindexes.h"

#include "admin/sqlscript.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"

#include <sstream>
#include <stdexcept>

namespace {

// The word after `keyword` in a statement of the form
// "CREATE [DESCENDING] INDEX name ON table ...".
std::string wordafter(const std::string& statement, const std::string& keyword) {
  std::istringstream words(statement);
  for (std::string word; words >> word;)
    if (word == keyword && words >> word) return word;
  throw std::logic_error("Indexskript: \"" + keyword + "\" fehlt in \"" + statement + "\"");
}

} // namespace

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
    if (getsqlfield(wanted) != "1") continue;
    if (execsql(index.statement))
      addloglevel(logNOTICE, "Datenbank: Index " + index.name + " auf " + index.table + " angelegt.");
  }
}
