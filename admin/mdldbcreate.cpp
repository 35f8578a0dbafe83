/*
 * Creates and fills an embedded Firebird database file when the configured one does not exist yet.
 * createdatabaseifmissing finds the Database value among the connection parameters and takes the
 * initial password from the environment or generates one. It then makes the file and hands over to
 * filldatabase, which runs the schema script, adds the admin row, optionally loads the demo data
 * and sets the password on accounts without one. A failure while filling clears the connection
 * pool, deletes the file and rethrows, so the next start finds no file and creates it again.
 */
#include "admin/mdldbcreate.h"

#include "admin/sqlscript.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "platform/firebird.h"
#include "platform/securerandom.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* kPasswordVariable = "ZIRARIVADA_ADMIN_PASSWORD";
// No look-alike characters (0/O, 1/l/I), so a password read off a screen can be typed.
constexpr const char* kPasswordAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
constexpr std::size_t kPasswordLength = 20;

// Returns the text after the first line that begins with "name=", matched case-sensitively, or
// empty when no line does.
std::string paramvalue(const std::vector<std::string>& params, const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& line : params)
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  return {};
}

// The base schema and the demo data are part of the program: a statement the
// database refuses is a fault of the program, so it stops the creation.
void runschemascript(TFDConnection& connection, const char* name) {
  // Each script line is one statement; blank and comment-only lines are skipped.
  for (const std::string& line : embeddedscriptlines(name)) {
    if (isblankorcomment(line)) continue;
    try {
      ExecuteSQLp(connection, line);
    } catch (const std::exception& e) {
      // The message names the script and the failing statement and is logged as critical before
      // the throw ends the creation.
      const std::string message =
          std::string("Fehler im Datenbankskript ") + name + ": \"" + line + "\": " + e.what();
      addloglevel(logCRITICAL, message);
      throw std::runtime_error(message);
    }
  }
}

// The administrator and the demo accounts keep their password in plain text
// until the password conversion of the update scripts hashes it on this start.
void filldatabase(const std::vector<std::string>& params, bool demo, const std::string& password) {
  TFDConnection connection;
  connection.Params = params;
  connection.open();
  runschemascript(connection, "basisschema");
  ExecuteSQLp(connection, "INSERT INTO BENUTZER (BENUTZERNAME, ADMINRECHTE, LAGEADMIN, DIVUDUZ) VALUES ('admin', '5', 1, 1)");
  if (demo) {
    runschemascript(connection, "demodaten");
    // Runs after the demo script so the posts it made get the password; rows that already have one
    // keep it.
    ExecuteSQLp(connection, "UPDATE UHS SET PASSWORT=" + sqlquote(password) + " WHERE PASSWORT IS NULL");
  }
  // Runs last, so the admin row added above and any demo accounts without a password receive the
  // initial one.
  ExecuteSQLp(connection, "UPDATE BENUTZER SET PASSWORT=" + sqlquote(password) + " WHERE PASSWORT IS NULL");
  connection.close();
}

} // namespace

std::string embeddeddatabasefile(const std::string& database) {
  const auto location = platform::fb::analyzeDatabase(database);
  // A remote location, or a name without a folder separator, counts as no embedded file.
  if (location.remote || location.name.find('/') == std::string::npos) return {};
  return location.name;
}

void requireconfigureddatabase(const std::string& database) {
  const std::string file = embeddeddatabasefile(database);
  // A server database, an alias or an existing file passes without any check of its contents.
  if (file.empty() || std::filesystem::exists(file)) return;
  throw std::runtime_error("Die in zirarivada.ini eingetragene Datenbank \"" + file +
                           "\" ist nicht vorhanden. Es wird keine neue Datenbank angelegt; bitte "
                           "[Database] Database= und das Laufwerk der Datenbank prüfen.");
}

DatabaseCreation createdatabaseifmissing(const std::vector<std::string>& params, bool demo,
                                         const std::string& charset) {
  DatabaseCreation result;
  const std::string file = embeddeddatabasefile(paramvalue(params, "Database"));
  if (file.empty() || std::filesystem::exists(file)) return result;

  const char* given = std::getenv(kPasswordVariable);
  std::string password = given ? given : "";
  // An empty variable counts as unset. Only a generated password is reported back, so one taken
  // from the environment is never shown.
  if (password.empty()) {
    password = platform::secureRandomString(kPasswordLength, kPasswordAlphabet);
    result.generatedPassword = password;
  }

  addloglevel(logNOTICE, "Die Datenbank " + file + " wird neu angelegt.");
  createdatabasefile(params, {.charset = charset});
  try {
    filldatabase(params, demo, password);
  } catch (...) {
    clearconnectionpool();
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot replace the exception
    // rethrown below.
    std::filesystem::remove(file, ignored);
    throw;
  }
  addloglevel(logNOTICE, demo ? "Datenbank mit Demodaten angelegt." : "Datenbank angelegt.");
  result.created = true;
  return result;
}
