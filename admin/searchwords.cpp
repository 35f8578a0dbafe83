#include "admin/searchwords.h"

#include "admin/sqlscript.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"

#include <string>

namespace {

bool hasrelation(const std::string& name) {
  return getsqlfield("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + sqlquote(name)) != "0";
}

bool hasindex(const std::string& name) {
  return getsqlfield("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = " + sqlquote(name)) != "0";
}

bool hastrigger(const std::string& name) {
  return getsqlfield("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " + sqlquote(name)) != "0";
}

bool startswith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A table or an index made by an earlier start that stopped half way stays:
// creating it again would only fail. Procedures and the trigger are made
// with CREATE OR ALTER, the words are filled afresh.
bool alreadythere(const std::string& statement) {
  if (startswith(statement, "CREATE TABLE ")) return hasrelation(wordafter(statement, "TABLE"));
  if (startswith(statement, "CREATE INDEX ") || startswith(statement, "CREATE DESCENDING INDEX "))
    return hasindex(wordafter(statement, "INDEX"));
  return false;
}

} // namespace

void addsearchwords() {
  if (!hasrelation("EINSAETZE") || hastrigger("ZIRA_EINSAETZE_SUCHWORTE")) return;
  for (const std::string& statement : embeddedscriptlines("zira_suchworte")) {
    if (isblankorcomment(statement) || alreadythere(statement)) continue;
    if (!execsql(statement)) return;
  }
  addloglevel(logNOTICE, "Datenbank: Suche der geschlossenen Einsätze eingerichtet, Suchwörter von " +
                             getsqlfield("SELECT COUNT(DISTINCT EINSATZNUMMER) FROM ZIRA_SUCHWORTE") +
                             " Einsätzen angelegt.");
}
