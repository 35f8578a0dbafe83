/*
 * Turns a request's field parameters into INSERT and UPDATE text and runs it, either alone on a
 * fresh connection through runstatement or inside a caller's WriteTransaction. formfields parses
 * and vets the column names, and joinfields builds column lists, value lists and change guards
 * from them. insertstatement and updatestatement build the finished statements that every writer
 * here uses. Tables listed in kChecksumTables get an extra checksum column built by checksumhash
 * from two request parameters. saveform drives all of this from a saveform.ini section, composing
 * its update before its insert and handing both to one write.
 */
#include "actions/mdlsavedata.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/telegram.h"
#include "host/writetransaction.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/textfile.h"
#include "platform/inifile.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// Compared case-insensitively against the start of each parameter name; what follows the prefix is
// the column.
constexpr std::string_view kFieldPrefix = "field";
constexpr std::string_view kFailure = "Fehler bei SQL Verarbeitung. \"";
constexpr std::string_view kChecksumMarker = "ZIRArivada";

struct FormField {
  std::string column;
  std::string value;
};

// True only for a non-empty name of ASCII letters, digits and underscores: "ADD_USER" passes,
// "A-B" and "" do not.
bool plainidentifier(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The field parameters in request order. A column name that is no plain
// identifier would reach the statement unquoted, so such a request is
// refused as a whole (and logged).
std::optional<std::vector<FormField>> formfields(const RequestInfo& request) {
  std::vector<FormField> fields;
  for (const std::string& line : request.params) {
    // A line without '=' is all name and gets an empty value, so "fieldNAME" alone writes NAME as
    // an empty literal.
    const auto eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    // Shorter names and names without the prefix are not columns and are skipped, not refused.
    if (name.size() < kFieldPrefix.size() ||
        platform::asciiLower(name.substr(0, kFieldPrefix.size())) != kFieldPrefix)
      continue;
    const std::string_view column = name.substr(kFieldPrefix.size());
    // A bare "field" leaves an empty column and is refused too; one bad name voids every field, so
    // no partial statement is ever built.
    if (!plainidentifier(column)) {
      addlogsync("Fehler bei SQL Verarbeitung. Unzulässiger Feldname \"" +
                 ReplaceNonPrintableChars(std::string(name)) + "\" abgewiesen.");
      return std::nullopt;
    }
    fields.push_back({std::string(column), eq == std::string::npos ? "" : line.substr(eq + 1)});
  }
  return fields;
}

// The fields, each in the form format gives it, separated by separator.
template <typename Format>
std::string joinfields(const std::vector<FormField>& fields, std::string_view separator, Format format) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // No separator before the first field; no fields give an empty text.
    if (i > 0) text += separator;
    text += format(fields[i]);
  }
  return text;
}

// Runs the statement on a connection of its own. open: run it as a query
// and take the first column of its first row. Nothing on failure, which is
// logged with the statement; logseparator stands between it and the reason.
std::optional<std::string> runstatement(const std::string& sql, bool open,
                                        std::string_view logseparator) {
  try {
    // A fresh connection per call, so nothing here joins a caller's transaction; the
    // WriteTransaction overloads below serve that case.
    const auto connection = createconnection();
    const auto query = createquery(*connection);
    query->SQL = sql;
    std::string result;
    if (open) {
      query->Open();
      // An empty result set answers an empty string, just like a statement run without open.
      if (!query->Eof() && query->FieldCount() > 0) result = query->AsString(0);
    } else {
      query->ExecSQL();
    }
    return result;
  } catch (...) {
    addlogsync(std::string(kFailure) + sql + std::string(logseparator) + failuremessage());
    return std::nullopt;
  }
}

struct ChecksumSource {
  // Lower case because checksumsource lowers the caller's name before comparing, so "WACHBUCH" and
  // "Wachbuch" both match.
  std::string_view table; // lower case
  // Request parameter names whose values feed checksumhash; they are read whether or not they are
  // also written as columns.
  const char* first;
  const char* second;
};

constexpr std::array<ChecksumSource, 3> kChecksumTables = {{
    {"massnahmen", "fieldADD_USER", "fieldEINTRAG"},
    {"rueckmeldungen", "fieldADD_USER", "fieldMELDUNG"},
    {"wachbuch", "fieldBENUTZER", "fieldEINTRAG"},
}};

const ChecksumSource* checksumsource(const std::string& table) {
  const std::string lowered = platform::asciiLower(table);
  for (const ChecksumSource& source : kChecksumTables)
    if (source.table == lowered) return &source;
  return nullptr;
}

// An entry of saveform.ini; a value in quotation marks is taken without them.
std::string formentry(const platform::IniFile& ini, const std::string& section, const char* key) {
  // A quoted value such as "PATIENTEN" loses its quotes; a lone quotation mark stays, since the
  // size must be at least 2.
  std::string value = ini.readString(section, key, "");
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

bool formflag(const platform::IniFile& ini, const std::string& section, const char* key) {
  // An absent or unreadable entry counts as 0, so only a non-zero number switches a flag on.
  return parsewholenumber(formentry(ini, section, key)).value_or(0) != 0;
}

// The key compared exactly. A key of digits alone is compared with "=", so
// the index of a number column serves (a LIKE on a number column reads the
// whole table); any other key as a LIKE pattern matching only itself.
std::string keymatch(const std::string& keyfield, const std::string& key) {
  // An empty key is not digits and goes to LIKE. "42" gives the key field, " = " and the quoted
  // 42; "A7" gives " LIKE " and the escaped pattern.
  const bool digits = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
  return keyfield + (digits ? " = " + sqlquote(key) : " LIKE " + sqllikequote(key));
}

} // namespace

std::optional<std::string> insertstatement(const RequestInfo& request, const std::string& table,
                                           bool withchecksum) {
  const auto fields = formfields(request);
  if (!fields) return std::nullopt;
  std::string columns = joinfields(*fields, ",", [](const FormField& field) { return field.column; });
  std::string values = joinfields(*fields, ",", [](const FormField& field) { return sqlquote(field.value); });
  // Only a listed table with withchecksum set gets the column; both insertreturnid forms pass
  // false.
  if (const ChecksumSource* source = withchecksum ? checksumsource(table) : nullptr) {
    const std::string params = request.paramText();
    columns += ",checksum";
    // The hash expression goes in unquoted, so the database evaluates it when the row is inserted.
    values += "," + checksumhash(getparam(source->first, params), getparam(source->second, params));
  }
  return "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")";
}

std::optional<std::string> updatestatement(const RequestInfo& request, const std::string& table,
                                           const std::string& keyfield, const std::string& extra,
                                           bool onlychanges) {
  const auto fields = formfields(request);
  if (!fields) return std::nullopt;
  // Update values are URL-decoded, insert values are not; the assignment and the guard use the
  // same decoded literal, so the guard compares exactly what would be written.
  const auto value = [](const FormField& field) { return sqlquote(divuduzurldecode(field.value)); };
  const std::string assignments =
      joinfields(*fields, ",", [&](const FormField& field) { return field.column + "=" + value(field); });
  const std::string changes = joinfields(
      *fields, " OR ", [&](const FormField& field) { return field.column + " IS DISTINCT FROM " + value(field); });
  std::string sql = "UPDATE " + table + " SET " + assignments;
  // extra follows the key match after one space, so it must bring its own AND.
  if (!keyfield.empty()) sql += " WHERE " + keymatch(keyfield, getparam("keyvalue", request.paramText())) + " " + extra;
  // Without a key the guard opens the WHERE itself. Example: NAME and VORNAME with onlychanges
  // append " AND (NAME IS DISTINCT FROM <literal> OR VORNAME IS DISTINCT FROM <literal>)", so a
  // row already holding both values is not touched.
  if (onlychanges && !changes.empty()) sql += std::string(keyfield.empty() ? " WHERE (" : " AND (") + changes + ")";
  return sql;
}

bool insertsql(const RequestInfo& request, const std::string& table) {
  const auto sql = insertstatement(request, table, true);
  // runstatement's optional tests true whenever the statement ran, whatever text it returned.
  return sql && runstatement(*sql, false, ": ");
}

std::string insertreturnid(const RequestInfo& request, const std::string& table) {
  const auto sql = insertstatement(request, table, false);
  if (!sql) return {};
  // Refused fields and a failed statement both answer an empty id.
  return runstatement(*sql + " RETURNING ID", true, ": ").value_or("");
}

bool updatesql(const RequestInfo& request, const std::string& table, const std::string& keyfield,
               const std::string& extra) {
  const auto sql = updatestatement(request, table, keyfield, extra, false);
  return sql && runstatement(*sql, false, " (%s): ").has_value();
}

std::string insertreturnid(WriteTransaction& transaction, const RequestInfo& request, const std::string& table) {
  const auto sql = insertstatement(request, table, false);
  // No catch here: a database error leaves this call and reaches the transaction's owner.
  return sql ? transaction.value(*sql + " RETURNING ID") : std::string();
}

bool updatesql(WriteTransaction& transaction, const RequestInfo& request, const std::string& table,
               const std::string& keyfield, const std::string& extra) {
  const auto sql = updatestatement(request, table, keyfield, extra, false);
  // Refused fields run nothing and answer false; otherwise the answer is true once exec returns.
  if (sql) transaction.exec(*sql);
  return sql.has_value();
}

std::string execsqlstr(const std::string& sql) {
  // RETURNING found anywhere in the upper-cased text switches to open, so the returned value is
  // read back.
  const bool returning = platform::asciiUpper(sql).find("RETURNING") != std::string::npos;
  return runstatement(sql, returning, ": ").value_or("");
}

std::string checksumhash(const std::string& first, const std::string& second) {
  // The two values, joined by the marker, form one quoted literal appended to the current
  // timestamp, so the same inputs hashed at another moment give another value.
  return "HASH(CURRENT_TIMESTAMP||" + sqlquote(first + std::string(kChecksumMarker) + second) + ")";
}

void stampservercolumns(RequestInfo& request, const TSession& session) {
  const std::string now = localtimetext("%d.%m.%Y %H:%M:%S");
  // Entries refer to the session's strings and to now, both of which outlive the loop.
  const std::pair<std::string_view, const std::string&> stamps[] = {
      {"ADD_USER", session.Benutzer}, {"ADDUSER", session.Benutzer},  {"BENUTZER", session.Benutzer},
      {"ADD_FUNKTION", session.Funktion}, {"ADD_TIMESTAMP", now}, {"ADD_TIME", now},
  };
  for (const auto& [column, value] : stamps) {
    const std::string field = std::string(kFieldPrefix) + std::string(column);
    // Only columns the form already sends are overwritten; a column the form does not send is not
    // added.
    if (request.hasparam(field)) request.setparam(field, value);
  }
}

void saveform(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    // Read on every call, so changes to saveform.ini apply to the next save.
    const platform::IniFile ini(programfolder() + "saveform.ini");
    const std::string params = request.paramText();
    const std::string section = getparam("action", params);
    // An inactive or unknown section returns with the response left as it was.
    if (!formflag(ini, section, "Aktiv")) return;

    const std::string table = formentry(ini, section, "Table");
    const auto answer = [&](bool saved) {
      if (saved)
        showsiteintern(formentry(ini, section, "Target"),
                       messagelabel("Daten gespeichert."), request, session, response);
      else
        response.contentText = "Fehlern beim Speichern der Daten!";
    };
    std::vector<std::optional<std::string>> statements;
    // Queued before the insert, so the update runs first.
    if (formflag(ini, section, "Update"))
      statements.push_back(updatestatement(request, table, formentry(ini, section, "Keyfield"),
                                           formentry(ini, section, "Updatezusatz"), false));
    if (formflag(ini, section, "Insert")) statements.push_back(insertstatement(request, table, true));
    // The update and the insert of one save are one write, answered once.
    if (!statements.empty()) {
      std::vector<std::string> composed;
      for (const auto& sql : statements)
        if (sql) composed.push_back(*sql);
      // A refused statement leaves composed shorter than statements; then nothing runs and the
      // failure text is answered.
      answer(composed.size() == statements.size() && runwritestatements(composed));
    }

    const std::string telegram = formentry(ini, section, "Telegramm");
    // Sent after the save whatever its outcome, and even when neither Update nor Insert is set;
    // {KEYFIELD} takes the keyvalue parameter.
    if (!telegram.empty()) sendtelegramm(replacetag("{KEYFIELD}", getparam("keyvalue", params), telegram));
  } catch (...) {
    addlogsync("Saveform (" + failuremessage() + ")");
    response.contentText = "Fehlern beim Speichern der Daten!";
  }
}
