#include "host/mdlgetsql.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/sqlfailureline.h"

#include <exception>
#include <memory>

namespace {

// Runs `use` on a query of a per-operation connection holding sql and closes
// both. Any failure is logged after `prefix` and gives `failed`; what was made
// is freed, ignoring failures while doing so.
template <typename Result, typename Use>
Result onOwnConnection(const char* prefix, const std::string& sql, Result failed, Use use) {
  std::unique_ptr<TFDConnection> connection;
  std::unique_ptr<TFDQuery> query;
  try {
    connection = createconnection();
    query = createquery(*connection);
    query->SQL = sql;
    Result result = use(*query);
    query.reset();
    connection->close();
    return result;
  } catch (...) {
    const std::string message = failuremessage();
    try {
      query.reset();
      connection.reset();
    } catch (...) {
    }
    addlogsync(sqlfailureline(prefix, sql, message));
    return failed;
  }
}

} // namespace

std::string getsqlfield(const std::string& sql) {
  return onOwnConnection<std::string>("Fehler bei Get-SQL Field. ", sql, {}, [](TFDQuery& query) {
    query.Open();
    std::string value = query.FieldCount() > 0 ? query.AsString(0) : std::string();
    query.Close(); // commits: a failure here is a failure of the lookup
    return value;
  });
}

bool execsql(const std::string& sql) {
  return onOwnConnection("Fehler bei Exec-SQL. ", sql, false, [](TFDQuery& query) {
    query.ExecSQL();
    return true;
  });
}

long execsqlcount(const std::string& sql) {
  return onOwnConnection("Fehler bei Exec-SQL. ", sql, -1L, [](TFDQuery& query) {
    query.ExecSQL();
    return query.RowsAffected();
  });
}

std::string sqlquote(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string sqllikequote(const std::string& value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return sqlquote(escaped) + " ESCAPE '\\'";
}

std::string getoption(const std::string& name, const std::string& defaultValue) {
  const std::string value = getsqlfield("SELECT WERT FROM OPTIONEN WHERE NAME LIKE " + sqlquote(name));
  return value.empty() ? defaultValue : value;
}
