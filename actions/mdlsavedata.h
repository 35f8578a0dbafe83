#pragma once
// Generic record writing. A form names each column it writes by a request
// parameter "field<COLUMN>=value" (the prefix in any case); these routines
// turn all such parameters of a request, in their order, into one INSERT or
// UPDATE on a table the caller names. Values always go in as quoted SQL
// literals. Column names must be plain identifiers (letters, digits,
// underscore): a request with any other field name is refused and logged
// before it reaches the database.
//
// Each call runs on a connection of its own and never raises, except the
// forms that run in the caller's transaction.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <optional>
#include <string>

class WriteTransaction;

// True when the INSERT ran. Inserts into MASSNAHMEN, RUECKMELDUNGEN and
// WACHBUCH also fill their checksum column.
bool insertsql(const platform::RequestInfo& request, const std::string& table);
// The ID of the new row, or empty on failure.
std::string insertreturnid(const platform::RequestInfo& request, const std::string& table);
// True when the UPDATE ran. With a key column the row is chosen by the
// parameter keyvalue and extra (normally " AND …") is appended as given;
// without one every row of the table changes. "~~zeilenumbruch" in a value,
// in any case, becomes a line feed.
bool updatesql(const platform::RequestInfo& request, const std::string& table,
               const std::string& keyfield, const std::string& extra);
// The same inside the caller's transaction, with the other writes of one
// user action: empty or false when a field name is refused (logged, nothing
// runs); a statement the database refuses throws DatabaseError.
std::string insertreturnid(WriteTransaction& transaction, const platform::RequestInfo& request,
                           const std::string& table);
bool updatesql(WriteTransaction& transaction, const platform::RequestInfo& request, const std::string& table,
               const std::string& keyfield, const std::string& extra);
// The statements these routines run, for a handler that runs them together
// with others in one transaction (an EXECUTE BLOCK); nothing when a field
// name is refused (logged). onlychanges adds a guard that matches the row
// only when a field differs from what is stored, so an update that would
// change nothing changes no row.
std::optional<std::string> insertstatement(const platform::RequestInfo& request, const std::string& table,
                                           bool withchecksum);
std::optional<std::string> updatestatement(const platform::RequestInfo& request, const std::string& table,
                                           const std::string& keyfield, const std::string& extra,
                                           bool onlychanges);
// Runs a statement the caller composed; the first column of the first row
// of a statement with RETURNING, otherwise (and on failure) empty.
std::string execsqlstr(const std::string& sql);

// "HASH(CURRENT_TIMESTAMP||'<first><marker><second>')": the tamper check
// every checksum column of the system is filled with.
std::string checksumhash(const std::string& first, const std::string& second);

// Columns the server stamps itself: when a form sends the author (ADD_USER,
// ADDUSER, BENUTZER), the author's function (ADD_FUNKTION) or the creation
// time (ADD_TIMESTAMP, ADD_TIME), the value comes from the session and the
// server's clock instead, whatever the form sent.
void stampservercolumns(platform::RequestInfo& request, const TSession& session);

// The configured save of the requested action, from the section of
// saveform.ini named by the parameter action (read anew on every call). A
// section with both Update and Insert writes them in one transaction.
void saveform(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
