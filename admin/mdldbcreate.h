#pragma once
// Creates the database on the first start: when the configured database is an
// embedded file that does not exist yet, the file is made, filled with the
// base schema and an administrator account (user name "admin"), and, on
// request, with demo master data. The update scripts that run right after the
// main connection opens bring the new schema forward like any old database.
#include "host/mdlFirebird_FD.h"

#include <string>
#include <vector>

struct DatabaseCreation {
  bool created = false;
  // The administrator's initial password when it was generated (no
  // ZIRARIVADA_ADMIN_PASSWORD in the environment); empty otherwise. The caller
  // shows it once to the operator and never writes it to the log file.
  std::string generatedPassword;
};

// params: the main connection's six-line parameter list. Does nothing unless
// its Database value names an embedded database file that does not exist.
// Throws when the file cannot be made or filled; a half-made file is removed.
// charset: the default character set of the text columns (Windows-1252; tests
// make the ISO-8859-1 databases of older installations).
DatabaseCreation createdatabaseifmissing(const std::vector<std::string>& params, bool demo,
                                         const std::string& charset = kDatabaseCharset);

// Refuses a database the configuration names when it is an embedded file
// that does not exist (a typing error, a share not mounted): staff would
// otherwise work in a new, empty database. Throws std::runtime_error with a
// German message; creates nothing.
void requireconfigureddatabase(const std::string& database);

// The file of an embedded database (with "/" for "\\"), or empty when the
// value is a server connection string ("host:path", "host/port:path",
// "inet://…") or an alias without a folder.
std::string embeddeddatabasefile(const std::string& database);
