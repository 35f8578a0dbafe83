#pragma once
// The log line of a statement the database refused.
#include <string>

// prefix + the statement in double quotes + ": " + the message. Values
// compared with or assigned to password and login-key columns are left out
// of both the statement and the database's message.
std::string sqlfailureline(const char* prefix, const std::string& sql, std::string message);
