#pragma once
// One-statement helpers on per-operation connections. They never raise: a
// failure is logged through addlogsync and shows as "" or false.
#include <string>

std::string getsqlfield(const std::string& sql);
bool execsql(const std::string& sql);
// The number of rows the statement changed, or -1 when it failed: for
// writes whose guard may match no row, which is no success.
long execsqlcount(const std::string& sql);
std::string getoption(const std::string& name, const std::string& defaultValue);

// «x»: the value as an SQL text literal (single quotes, inner ones doubled).
std::string sqlquote(const std::string& value);
// The value as the pattern of a LIKE that matches only the value itself:
// quoted, its wildcards escaped, followed by " ESCAPE '\'".
std::string sqllikequote(const std::string& value);
