#pragma once
// A fresh embedded Firebird database for a test, with everything the database
// helpers need around it:
//
//   - a temporary folder (removed at the end),
//   - the database file "test.fdb" in it, made with createdatabasefile()
//     (WIN1252 default character set unless the test names another, dialect
//     3; forced writes off, which makes every commit several times faster and
//     changes nothing else),
//   - a TFDConnection `connection` holding the six-line parameter list,
//     registered with registermainconnection() (left closed: helpers copy
//     its Params),
//   - a TLogFile `log` open on "test.log" in the folder at level 7 and
//     registered with registerhostlog(), so addlogsync() lines can be read
//     back with logLines() / logTexts().
//
// The destructor unregisters both, clears the connection pool (so no idle
// attachment keeps the file open) and removes the folder.
//
// Use TestDatabase directly, or derive a gtest fixture from DbTest, which
// makes one per test as `db`.
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class TestDatabase {
public:
  explicit TestDatabase(const std::string& charset = kDatabaseCharset);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  TempFolder folder;
  std::string path;    // the database file
  std::string logPath; // the log file
  TFDConnection connection;
  TLogFile log;

  // The six lines: DriverID=FB, Protocol=local, Database=<path>,
  // User_Name=SYSDBA, Password=masterkey, CharacterSet=win1252.
  static std::vector<std::string> paramsFor(const std::string& database);

  // Runs statements on a connection of their own (DDL and DML alike), each
  // committed; throws DatabaseError on the first failure.
  void exec(const std::string& sql);
  void execAll(const std::vector<std::string>& statements);
  // The first column of the first row as text, or throws.
  std::string value(const std::string& sql);

  // The log file's lines (Windows-1252 read back as UTF-8, without CR LF).
  std::vector<std::string> logLines() const;
  // The text part of each line (after "DD.MM.YY | HH:MM:SS | LEVEL     | ").
  std::vector<std::string> logTexts() const;
  // Number of log lines whose text begins with prefix.
  int countLog(const std::string& prefix) const;
};

class DbTest : public ::testing::Test {
protected:
  void SetUp() override { db = std::make_unique<TestDatabase>(); }
  void TearDown() override { db.reset(); }
  std::unique_ptr<TestDatabase> db;
};
