#pragma once
// Checks shared by the incident handlers. Incident numbers and record ids
// arrive as request text and end up in statements, some of them unquoted or
// as a LIKE pattern, so a handler takes them only as whole numbers
// (wholenumbertext, pages/numbers.h).
#include <string>

// The answer when an incident is closed or unknown.
inline constexpr const char* kIncidentClosed = "Einsatz ist bereits geschlossen!";

// Whether the query yields a row. Throws DatabaseError on failure.
bool hasrow(const std::string& sql);

// The query that yields a row when the incident (a whole number) exists and
// is not closed.
std::string openincidentsql(const std::string& number);
// Whether it yields one. Throws DatabaseError on failure.
bool incidentopen(const std::string& number);
