#include "admin/mdldbupdate.h"

#include "admin/schemaindexes.h"
#include "admin/searchwords.h"
#include "admin/sqlscript.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/writetransaction.h"
#include "session/mdlpasswort.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// A start of an earlier release hashed the passwords of a database without
// the flag row, but could not write the flag; the login then compared as
// typed. Where every stored password has the form of a hash, the flag is
// written now. A password that may be plain leaves the database as it is.
void markhashedpasswords() {
  const char* plainPasswords =
      "SELECT COUNT(*) FROM BENUTZER WHERE PASSWORT IS NULL OR CHAR_LENGTH(PASSWORT) <> 32 "
      "OR PASSWORT SIMILAR TO '%[^0-9a-f]%'";
  if (getsqlfield("SELECT COUNT(*) FROM OPTIONEN WHERE \"NAME\"='PASSENC'") == "0" &&
      getsqlfield(plainPasswords) == "0")
    execsql("UPDATE OR INSERT INTO OPTIONEN (\"NAME\", WERT) VALUES ('PASSENC', '1') MATCHING (\"NAME\")");
}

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
  const bool known = fresh || marker == "1.0" || marker == "1.1" || marker == "1.2" || marker == "1.3" ||
                     marker == "1.4" || marker == "1.5";
  if (known && marker != "1.5") scripts.run("update006");
  if (marker == "1.4" || marker == "1.5") markhashedpasswords();
  // The indexes and the search of this program come last, on the tables the
  // scripts made; a database of a newer program keeps its own.
  if (known) {
    addmissingindexes();
    addsearchwords();
  }
}

void DoUpdatePasswort1() {
  if (getsqlfield("SELECT WERT FROM OPTIONEN WHERE \"NAME\"='PASSENC'") == "1") return;
  // The hashes and the flag are one write: a start never leaves hashes that
  // the login would compare as typed, and a second start never hashes them
  // again. The flag row may be missing in an older database.
  std::vector<std::pair<std::int64_t, std::string>> hashes;
  try {
    const auto connection = createconnection();
    for (const auto users = ExecuteSQL(*connection, "SELECT ID, BENUTZERNAME, PASSWORT FROM BENUTZER");
         !users->Eof(); users->Next())
      hashes.emplace_back(users->AsInteger(0), getHashString(users->AsString(1), users->AsString(2)));
  } catch (...) {
    addlogsync("Fehler bei Umstellung der Passwörter: " + failuremessage());
    return;
  }
  runwritetransaction([&](WriteTransaction& transaction) {
    for (const auto& [id, hash] : hashes)
      transaction.exec("UPDATE BENUTZER SET PASSWORT='" + hash + "' WHERE ID=" + std::to_string(id));
    transaction.exec("UPDATE OR INSERT INTO OPTIONEN (\"NAME\", WERT) VALUES ('PASSENC', '1') MATCHING (\"NAME\")");
    return true;
  });
}
