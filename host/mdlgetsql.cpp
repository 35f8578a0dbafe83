#include "host/mdlgetsql.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"

#include <exception>
#include <memory>
#include <regex>
#include <vector>

namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A failed statement is logged with its whole text, except the values
// compared with or assigned to password and login-key columns: those are
// left out of the statement and of the database's message.
std::string logLine(const char* prefix, const std::string& sql, std::string message) {
  static const std::regex secret(R"re(\b(PASSWORT|PASSWORD|LOGINKEY)("?\s*(?:=|LIKE)\s*)'((?:[^']|'')*)')re",
                                 std::regex::icase);
  std::string masked;
  std::vector<std::string> values;
  auto last = sql.cbegin();
  for (std::sregex_iterator it(sql.begin(), sql.end(), secret), end; it != end; ++it) {
    const std::smatch& m = *it;
    masked.append(last, m[0].first);
    masked += m[1].str() + m[2].str() + "'***'";
    values.push_back(m[3].str());
    values.push_back(replaceAll(m[3].str(), "''", "'"));
    last = m[0].second;
  }
  masked.append(last, sql.cend());
  for (const auto& value : values) message = replaceAll(message, value, "***");
  return prefix + ("\"" + masked) + ": " + message;
}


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
    addlogsync(logLine(prefix, sql, message));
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
  return "'" + replaceAll(value, "'", "''") + "'";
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
