#pragma once
// The writes of one user action, committed together or not at all: a message
// and its recipients, a record and its history line. Each statement is
// checked as it runs; the first one that fails ends the work, and nothing of
// it stays in the database.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TFDConnection;
class TFDQuery;

class WriteTransaction {
public:
  // A per-operation connection with its transaction started; throws
  // DatabaseError (logged).
  WriteTransaction();
  ~WriteTransaction(); // rolls back unless committed
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Each throws DatabaseError when the statement fails, after logging it as
  // execsql and getsqlfield do (an update conflict is left to the caller).
  void exec(const std::string& sql);
  long count(const std::string& sql);        // the rows the statement changed
  std::string value(const std::string& sql); // first column of the first row ("" without a row)
  std::vector<std::string> row(const std::string& sql); // the first row's columns (none without a row)
  void commit();                             // throws DatabaseError (logged)

private:
  std::unique_ptr<TFDConnection> connection_;
  std::unique_ptr<TFDQuery> query_;
};

// Runs work in a new transaction and commits it when work returns true;
// false rolls it back. A conflict with a concurrent writer runs the whole work
// again in a new transaction (a few times). Returns whether it committed:
// false after work said no or after any failure, which is logged. So work
// must only write through the transaction, and be safe to run again.
bool runwritetransaction(const std::function<bool(WriteTransaction&)>& work);

// Runs the statements, in order, as one such work.
bool runwritestatements(const std::vector<std::string>& statements);
