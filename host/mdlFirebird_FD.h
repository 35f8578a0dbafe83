#pragma once
// Database connections and queries over the Firebird client library.
//
// A TFDConnection holds the six-line parameter list of the main connection.
// "Database=" is a file path (opened by the embedded engine, no server;
// backslashes are taken as separators, a drive letter "C:" is no host) or a
// "host:path" / "host/port:path" string (reached over TCP through a Firebird
// server). Attachments use lc_ctype from "CharacterSet=" (WIN1252) and the
// user and password of the list; statements are prepared in dialect 3.
//
// Connections made by createconnection() copy that list and take an idle
// attachment of the same parameters from a pool instead of attaching anew
// (at most 16 idle attachments per parameter list are kept). An attachment is
// never used by two threads at once; one on which a connection-level error
// happened (network, shutdown, lost attachment) is detached instead of
// returned, and an idle one is pinged before it is handed out again. SQL
// errors leave an attachment healthy.
//
// Every statement runs in a transaction of its own (read committed, newest
// record versions, lock wait of at most 10 s), committed when the statement
// has run (for a query: when it is closed or destroyed) and rolled back when
// it failed. SELECTs run read-only (one that turns out to write is run again
// read-write); on connections that share reading (SharesReading) they run in
// the attachment's read-only transaction, which sees the same committed data
// and is renewed every second. A statement without a cursor that loses an
// update conflict to a concurrent transaction is run again in a new
// transaction a few times.
//
// Values are read as text in the German forms: timestamps "dd.mm.yyyy
// hh:nn:ss", dates "dd.mm.yyyy", times "hh:nn:ss", integers plain, NUMERIC and
// DECIMAL with a decimal comma and all their scale digits ("12,50"), floating
// point in the shortest form that reads back the same ("0,1", "1E20"),
// BOOLEAN "True"/"False", NULL as the empty text, CHAR with the trailing
// blanks Firebird delivers, text blobs as text, binary blobs and OCTETS as
// raw bytes. Text travels as Windows-1252 and is UTF-8 inside the program;
// SQL texts are UTF-8 too. A database whose text columns are ISO-8859-1 (an
// older installation) refuses the rest of Windows-1252: a new attachment
// asks once whether its database is such a one, and its statements then
// carry those characters in their closest ISO-8859-1 form ("€" as "EUR").
#include <cstddef>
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

// A write lost to a concurrent transaction that changed the same record;
// the work may be run again in a new transaction.
class UpdateConflict : public DatabaseError {
public:
  using DatabaseError::DatabaseError;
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

  // Whether SELECTs run in the attachment's reading transaction, which
  // outlives a statement (about a second). createconnection() sets it for
  // its short-lived connections; a connection held open for long keeps one
  // transaction per statement.
  bool SharesReading = false;

  // A transaction of the caller's that spans several statements: from
  // StartTransaction() on, every statement of this connection's queries runs
  // in it (reads too, so they see its writes) and nothing commits on its
  // own; Commit() commits all at once, Rollback() or close() undoes all. A
  // statement that fails inside it is undone alone and throws; the caller
  // then rolls back. An update conflict throws UpdateConflict at once (the
  // whole work, not one statement, has to be run again). Its statements read
  // the newest committed versions and pass over other writers' uncommitted
  // ones without waiting: two such transactions that each hold a new row and
  // then search the same table must not wait for each other.
  void StartTransaction(); // opens the connection if needed; throws DatabaseError
  void Commit();           // throws DatabaseError (the transaction is then rolled back)
  void Rollback();         // never throws
  bool InTransaction() const;

  // Hook run after every successful open() (the host loads its status colours
  // and applies the update scripts there).
  std::function<void()> afterConnect;

  struct Impl;
  Impl* impl() { return impl_.get(); }

private:
  // Asked once per new attachment; false when the question fails.
  bool keepsLatin1Text();

  std::unique_ptr<Impl> impl_;
};

class TFDQuery {
public:
  explicit TFDQuery(TFDConnection& connection);
  ~TFDQuery(); // closes and commits
  TFDQuery(const TFDQuery&) = delete;
  TFDQuery& operator=(const TFDQuery&) = delete;

  std::string SQL;

  // Runs SQL, positions on the first row; throws DatabaseError. A statement
  // without a cursor (INSERT ... RETURNING, EXECUTE PROCEDURE, or even one
  // without any result) runs and commits at once; its output values, if
  // any, are the single row. Open() on an open query with the same SQL does
  // nothing; with a changed SQL it closes and runs the new one.
  void Open();
  void ExecSQL();   // runs SQL and commits; throws DatabaseError
  void Close();     // ends the statement and commits its transaction
  bool Active() const;

  bool Eof() const;
  void Next();
  // After Next() past the last row Eof() is true and the last row stays
  // current; on an empty result every field reads as NULL.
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

// Waits before the attempt after a lost update conflict: a random pause of a
// few milliseconds, growing with the attempts, so that the losers of one race
// do not meet again at once.
void pauseafterconflict(int attempt);

// The character set of new databases and of every attachment.
inline constexpr const char* kDatabaseCharset = "WIN1252";

struct DatabaseFileOptions {
  // Off for tests, whose files need no durability: saves the synchronous writes.
  bool forcedWrites = true;
  // Default character set of the text columns ("ISO8859_1" makes a database
  // as older installations did).
  std::string charset = kDatabaseCharset;
};

// Creates an empty database file with page size 8192 and dialect 3 for the
// given parameters (embedded path or "host:path"). Throws DatabaseError, also
// when the file exists.
void createdatabasefile(const std::vector<std::string>& params, const DatabaseFileOptions& options = {});

// Drops every idle pooled attachment (shutdown, tests that delete a file).
void clearconnectionpool();
// Number of idle pooled attachments (of every parameter list).
std::size_t idleconnectioncount();
// Switches the pool on (the default) or off: while off, close() detaches and
// open() always attaches anew (for comparisons; the pool is cleared).
void setconnectionpooling(bool enabled);
