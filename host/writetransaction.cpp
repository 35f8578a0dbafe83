/*
 * Runs one user action's statements on a connection and transaction of their own. Each statement
 * goes through runlogged, which logs database failures but passes update conflicts on unlogged.
 * runwritetransaction repeats the whole work in a fresh transaction, up to four attempts in all,
 * when a conflict arises. A transaction that was not committed is rolled back by the destructor.
 */
#include "host/writetransaction.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/sqlfailureline.h"

namespace {

// How often the whole work runs before a conflict counts as its failure.
constexpr int kConflictAttempts = 4;

// Conflicts are rethrown without a log line because the retry loop decides whether they count as a
// failure.
template <typename Use>
auto runlogged(TFDQuery& query, const char* prefix, const std::string& sql, Use use) {
  try {
    query.SQL = sql;
    return use(query);
  } catch (const UpdateConflict&) {
    throw;
  } catch (const DatabaseError& failure) {
    addlogsync(sqlfailureline(prefix, sql, failure.what()));
    throw;
  }
}

} // namespace

WriteTransaction::WriteTransaction() {
  try {
    connection_ = createconnection();
    connection_->StartTransaction();
  } catch (const DatabaseError& failure) {
    addlogsync(std::string("Fehler bei Transaktion: ") + failure.what());
    throw;
  }
  query_ = createquery(*connection_);
}

WriteTransaction::~WriteTransaction() {
  query_.reset();
  connection_->Rollback();
}

void WriteTransaction::exec(const std::string& sql) { (void)count(sql); }

long WriteTransaction::count(const std::string& sql) {
  return runlogged(*query_, "Fehler bei Exec-SQL. ", sql, [](TFDQuery& query) {
    query.ExecSQL();
    return query.RowsAffected();
  });
}

std::string WriteTransaction::value(const std::string& sql) {
  const std::vector<std::string> first = row(sql);
  return first.empty() ? std::string() : first.front();
}

std::vector<std::string> WriteTransaction::row(const std::string& sql) {
  return runlogged(*query_, "Fehler bei Get-SQL Field. ", sql, [](TFDQuery& query) {
    query.Open();
    std::vector<std::string> columns;
    // Columns are read only when a row exists; with no row the vector stays empty, so value
    // returns "".
    for (int i = 0; !query.Eof() && i < query.FieldCount(); ++i) columns.push_back(query.AsString(i));
    query.Close();
    return columns;
  });
}

void WriteTransaction::commit() {
  try {
    query_->Close();
    connection_->Commit();
  } catch (const DatabaseError& failure) {
    addlogsync(std::string("Fehler bei Commit: ") + failure.what());
    throw;
  }
}

bool runwritetransaction(const std::function<bool(WriteTransaction&)>& work) {
  // Example: conflicts on attempts 1 to 3 each pause and retry, while a fourth conflict is logged
  // and the call returns false.
  for (int attempt = 1;; ++attempt) {
    try {
      // Declared inside the try, so each attempt gets a new connection, and the destructor rolls
      // back before the catch pauses or the loop retries.
      WriteTransaction transaction;
      if (!work(transaction)) return false;
      transaction.commit();
      return true;
    } catch (const UpdateConflict& conflict) {
      if (attempt < kConflictAttempts) {
        pauseafterconflict(attempt);
        continue;
      }
      addlogsync(std::string("Fehler bei Transaktion: ") + conflict.what());
    } catch (const DatabaseError&) {
      // logged where it happened
    } catch (...) {
      addlogsync("Fehler bei Transaktion: " + failuremessage());
    }
    return false;
  }
}

bool runwritestatements(const std::vector<std::string>& statements) {
  return runwritetransaction([&](WriteTransaction& transaction) {
    for (const std::string& sql : statements) transaction.exec(sql);
    return true;
  });
}
