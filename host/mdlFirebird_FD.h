#pragma once
// Database connections and queries over the Firebird client library.
//
// A TFDConnection holds the six-line parameter list of the main connection.
// Connections made by createconnection() copy that list and take an idle
// attachment of the same parameters from a pool instead of attaching anew;
// an attachment is never used by two threads at once and one that failed is
// discarded instead of returned. Every statement runs in a transaction of its
// own that is committed when the statement has run (for a query: when it is
// closed or destroyed).
//
// Values are read as text in the German forms: timestamps "dd.mm.yyyy
// hh:nn:ss", dates "dd.mm.yyyy", times "hh:nn:ss", decimals with a comma, NULL
// as the empty text, text blobs as text. Text travels as Windows-1252 and is
// UTF-8 inside the program; SQL texts are UTF-8 too.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class TFDQuery;

// Raised for every failure of the database layer; what() is the message the
// database gave (UTF-8), as the log lines quote it.
class DatabaseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TFDConnection {
public:
  TFDConnection();
  ~TFDConnection(); // returns a healthy attachment to the pool
  TFDConnection(const TFDConnection&) = delete;
  TFDConnection& operator=(const TFDConnection&) = delete;

  // "DriverID=FB", "Protocol=local", "Database=…", "User_Name=…",
  // "Password=…", "CharacterSet=win1252".
  std::vector<std::string> Params;
  std::string param(const std::string& name) const; // value of a "name=value" line

  void open();   // attach (from the pool); throws DatabaseError
  void close();  // hand the attachment back (or drop it after a failure)
  bool connected() const;

  // Hook run after every successful open() (the host loads its status colours
  // and applies the update scripts there).
  std::function<void()> afterConnect;

  struct Impl;
  Impl* impl() { return impl_.get(); }

private:
  std::unique_ptr<Impl> impl_;
};

class TFDQuery {
public:
  explicit TFDQuery(TFDConnection& connection);
  ~TFDQuery(); // closes and commits
  TFDQuery(const TFDQuery&) = delete;
  TFDQuery& operator=(const TFDQuery&) = delete;

  std::string SQL;

  void Open();      // runs SQL, positions on the first row; throws DatabaseError
  void ExecSQL();   // runs SQL without result rows; throws DatabaseError
  void Close();     // ends the statement and commits its transaction
  bool Active() const;

  bool Eof() const;
  void Next();
  int RecordCount() const;     // rows fetched so far (all rows after Eof())
  long RowsAffected() const;   // of ExecSQL

  int FieldCount() const;
  std::string FieldName(int index) const;  // as the database names it (upper case)
  int FieldIndex(const std::string& name) const; // -1 when absent; no regard to case
  std::string AsString(int index) const;   // "" for NULL
  std::string AsString(const std::string& name) const; // throws when absent
  bool IsNull(int index) const;
  std::int64_t AsInteger(int index) const; // 0 for NULL; throws when not a number

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// The connection whose parameter list every per-operation connection copies.
// Set once by the host at start-up (tests set their own).
void registermainconnection(TFDConnection* connection);
TFDConnection* mainconnection();

// Creates a connection with a copy of the main connection's parameters and
// opens it. Failures propagate.
std::unique_ptr<TFDConnection> createconnection();
std::unique_ptr<TFDQuery> createquery(TFDConnection& connection);

// Runs a query on the caller's connection, returned open on its first row.
std::unique_ptr<TFDQuery> ExecuteSQL(TFDConnection& connection, const std::string& sql);
// Runs a statement without result rows on the caller's connection.
void ExecuteSQLp(TFDConnection& connection, const std::string& sql);

// Creates an empty database file with the ISO8859_1 default character set
// for the given parameters (embedded path or "host:path"). Throws DatabaseError.
void createdatabasefile(const std::vector<std::string>& params);

// Drops every idle pooled attachment (shutdown, tests that delete a file).
void clearconnectionpool();
