/*
 * Builds a test database the way the program does on first start, then queries it over connections
 * of its own. UpdatedDatabase creates a single such database for the whole suite and runs
 * dodbupdate on it once. It keeps the log text from that moment, so tests that run later still see
 * what the first update logged.
 */
#include "createddb.h"

#include "admin/mdldbupdate.h"
#include "host/mdlgetsql.h"

#include <cstdlib>

// file is built from db.folder, which works because db is declared before file and so is
// constructed first.
CreatedDatabase::CreatedDatabase(const char* adminPassword, bool demo) : file(db.folder.path() + "vazi.fdb") {
  // The variable is set only around the creation call and removed afterwards, so it does not reach
  // later tests. A nullptr makes creation generate a password instead.
  if (adminPassword) ::setenv("ZIRARIVADA_ADMIN_PASSWORD", adminPassword, 1);
  else ::unsetenv("ZIRARIVADA_ADMIN_PASSWORD");
  db.connection.Params = TestDatabase::paramsFor(file);
  creation = createdatabaseifmissing(db.connection.Params, demo);
  ::unsetenv("ZIRARIVADA_ADMIN_PASSWORD");
}

// Opens a separate connection with the same parameters and collects column 0 of each row. A query
// with no rows returns an empty vector.
std::vector<std::string> CreatedDatabase::column(const std::string& sql) {
  TFDConnection connection;
  connection.Params = db.connection.Params;
  connection.open();
  std::vector<std::string> values;
  for (auto query = ExecuteSQL(connection, sql); !query->Eof(); query->Next())
    values.push_back(query->AsString(0));
  return values;
}

CreatedDatabase* UpdatedDatabase::fresh_ = nullptr;
std::vector<std::string>* UpdatedDatabase::logAfterFirstUpdate_ = nullptr;

void UpdatedDatabase::SetUpTestSuite() {
  fresh_ = new CreatedDatabase(kAdminPassword);
  dodbupdate();
  // The log is copied right after the first update, so lines that later tests append do not alter
  // it.
  logAfterFirstUpdate_ = new std::vector<std::string>(fresh_->db.logTexts());
}

void UpdatedDatabase::TearDownTestSuite() {
  delete logAfterFirstUpdate_;
  delete fresh_;
}

std::string UpdatedDatabase::option(const std::string& name) {
  const auto values = fresh_->column("SELECT WERT FROM OPTIONEN WHERE NAME = " + sqlquote(name));
  // Returns "<fehlt>" for a missing row, which keeps it distinct from a row whose WERT is empty.
  return values.empty() ? "<fehlt>" : values.front();
}

std::string UpdatedDatabase::password(const std::string& user) {
  return fresh_->db.value("SELECT PASSWORT FROM BENUTZER WHERE BENUTZERNAME = " + sqlquote(user));
}
