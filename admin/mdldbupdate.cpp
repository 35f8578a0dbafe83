#include "admin/mdldbupdate.h"

#include "admin/sqlscript.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"
#include "session/mdlpasswort.h"

#include <cstdint>
#include <set>
#include <string>

namespace {

// Each statement goes to the database unchanged; execsql logs what the
// database refuses, and the script goes on. Lines that cannot change
// anything are passed over, so that a log of refusals means something:
// blank and comment-only lines, and statements this pass has already applied
// (the scripts repeat some; the second run would only fail or write the same
// value again).
class ScriptRunner {
public:
  void run(const char* name) {
    for (const std::string& line : embeddedscriptlines(name)) {
      if (isblankorcomment(line) || applied_.contains(line)) continue;
      try {
        if (execsql(line)) applied_.insert(line);
      } catch (...) {
      }
    }
  }

private:
  std::set<std::string> applied_;
};

} // namespace

void dodbupdate() {
  const std::string marker = getsqlfield("SELECT WERT FROM OPTIONEN WHERE NAME LIKE 'RERORIVEZARA'");
  const bool fresh = marker.empty();
  ScriptRunner scripts;
  if (fresh) scripts.run("update001");
  if (fresh || marker == "1.0") scripts.run("update002");
  if (fresh || marker == "1.0" || marker == "1.2") {
    scripts.run("update003");
    scripts.run("update004");
  }
  if (fresh || marker == "1.0" || marker == "1.2" || marker == "1.3") {
    DoUpdatePasswort1();
    scripts.run("update005");
  }
  // The table of the functions an account may take is needed by every
  // login, so even a database whose marker stopped at "1.1" receives it. A
  // marker this program does not know comes from a newer one and is left alone.
  if (fresh || marker == "1.0" || marker == "1.1" || marker == "1.2" || marker == "1.3" || marker == "1.4")
    scripts.run("update006");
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
