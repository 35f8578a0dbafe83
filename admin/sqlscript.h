#pragma once
// SQL scripts carried inside the program: ISO-8859-1 text holding one
// statement per line.
#include <string>
#include <string_view>
#include <vector>

// The lines of a script as UTF-8. CR LF, a lone LF and a lone CR each end a
// line; a line break at the very end does not open another, empty line.
std::vector<std::string> scriptlines(std::string_view latin1);

// The lines of the embedded script `name` (file name without ".sql").
// Throws std::logic_error when the program carries no such script.
std::vector<std::string> embeddedscriptlines(std::string_view name);

// True for a line that holds no statement: blanks only, or closed comments
// ("/*...*/") and blanks. Such a line changes nothing; the database would
// only refuse it.
bool isblankorcomment(std::string_view line);

// The word after `keyword` in a statement such as "CREATE [DESCENDING] INDEX
// name ON table ...": the name after "INDEX", the table after "ON". Throws
// std::logic_error when the statement lacks the keyword or what follows it.
std::string wordafter(const std::string& statement, const std::string& keyword);
