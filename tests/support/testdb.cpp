/*
 * Builds one throwaway Firebird database with a debug log for a test, then undoes it in reverse.
 * The constructor creates the file, fills the registered connection's parameters, and opens and
 * registers the log. exec, execAll and value each open a short-lived connection from those
 * parameters. The log readers reread the whole file on every call.
 */
#include "support/testdb.h"

#include "platform/textcodec.h"

#include <fstream>
#include <sstream>

TestDatabase::TestDatabase(const std::string& charset)
    : folder("ziradb"), path(folder.path() + "test.fdb"), logPath(folder.path() + "test.log") {
  createdatabasefile(paramsFor(path), {.forcedWrites = false, .charset = charset});
  connection.Params = paramsFor(path);
  registermainconnection(&connection);
  log.LogFileOpen(logPath, logDEBUG);
  registerhostlog(&log);
}

TestDatabase::~TestDatabase() {
  // Only unregisters what is still this object's, so a registration the test made itself stays in
  // place.
  if (hostlog() == &log) registerhostlog(nullptr);
  if (mainconnection() == &connection) registermainconnection(nullptr);
  // Closing and clearing the pool happen before any member goes. folder is declared first, so it
  // is destroyed last, when no attachment holds test.fdb any more.
  connection.close();
  clearconnectionpool();
  log.LogFileClose();
}

std::vector<std::string> TestDatabase::paramsFor(const std::string& database) {
  return {"DriverID=FB",        "Protocol=local",     "Database=" + database,
          "User_Name=SYSDBA",   "Password=masterkey", "CharacterSet=win1252"};
}

void TestDatabase::exec(const std::string& sql) {
  TFDConnection c;
  c.Params = connection.Params;
  c.open();
  ExecuteSQLp(c, sql);
}

void TestDatabase::execAll(const std::vector<std::string>& statements) {
  TFDConnection c;
  c.Params = connection.Params;
  c.open();
  for (const auto& sql : statements) ExecuteSQLp(c, sql);
}

std::string TestDatabase::value(const std::string& sql) {
  TFDConnection c;
  c.Params = connection.Params;
  c.open();
  auto q = ExecuteSQL(c, sql);
  return q->FieldCount() > 0 ? q->AsString(0) : std::string();
}

std::vector<std::string> TestDatabase::logLines() const {
  std::ifstream in(logPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = platform::cp1252ToUtf8(bytes.str());
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on LF. A final LF adds no empty line, while two LFs in a row give one, so "a LF LF b
  // LF" yields a, an empty line, and b.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> TestDatabase::logTexts() const {
  std::vector<std::string> texts;
  for (const auto& line : logLines()) {
    // "DD.MM.YY | HH:MM:SS | " (22) + nine-character level + " | " (3)
    texts.push_back(line.size() >= 34 ? line.substr(34) : line);
  }
  return texts;
}

int TestDatabase::countLog(const std::string& prefix) const {
  int n = 0;
  for (const auto& t : logTexts())
    if (t.rfind(prefix, 0) == 0) ++n;
  return n;
}
