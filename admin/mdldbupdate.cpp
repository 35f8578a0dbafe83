#include "admin/mdldbupdate.h"

#include "admin/sqlscript.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"
#include "session/mdlpasswort.h"

#include <cstdint>
#include <string>

namespace {

// Every line goes to the database unchanged, blank and comment-only lines
// included: execsql logs what the database refuses, and the script goes on.
void runscript(const char* name) {
  for (const std::string& line : embeddedscriptlines(name)) {
    try {
      execsql(line);
    } catch (...) {
    }
  }
}

} // namespace

void dodbupdate() {
  const std::string marker = getsqlfield("SELECT WERT FROM OPTIONEN WHERE NAME LIKE 'RERORIVEZARA'");
  const bool fresh = marker.empty();
  if (fresh) runscript("update001");
  if (fresh || marker == "1.0") runscript("update002");
  if (fresh || marker == "1.0" || marker == "1.2") {
    runscript("update003");
    runscript("update004");
  }
  if (fresh || marker == "1.0" || marker == "1.2" || marker == "1.3") {
    DoUpdatePasswort1();
    runscript("update005");
  }
}

void DoUpdatePasswort1() {
  if (getsqlfield("SELECT WERT FROM OPTIONEN WHERE \"NAME\"='PASSENC'") == "1") return;
  try {
    const auto connection = createconnection();
    const auto query = createquery(*connection);
    query->SQL = "SELECT * FROM BENUTZER";
    query->Open();
    const int id = query->FieldIndex("ID");
    for (; !query->Eof(); query->Next()) {
      const std::int64_t userid = query->AsInteger(id);
      const std::string hash =
          getHashString(query->AsString("BENUTZERNAME"), query->AsString("PASSWORT"));
      execsql("UPDATE BENUTZER SET PASSWORT='" + hash + "' WHERE ID=" + std::to_string(userid) + ";");
    }
  } catch (...) {
    return;
  }
  execsql("UPDATE OPTIONEN SET WERT='1' WHERE \"NAME\"='PASSENC'");
}
