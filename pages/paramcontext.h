#pragma once
// Where a request value lands when the parameters pass inserts it, and the
// form it takes there. Inside the statement of an SQL block a value stays
// data: in a quoted literal its single quotes are doubled, anywhere else in
// the statement only a plain number is taken. Everywhere else it is
// HTML-escaped, so it can neither plant markup nor template tags.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool contains(std::size_t pos) const { return pos >= begin && pos < end; }
};

// The statements of the page's SQL blocks, nested blocks and first paging
// block, read as the SQL pass will read them.
std::vector<TextSpan> sqlstatementspans(std::string_view page);

// True when offset (within statement) lies inside a quoted SQL text literal.
bool insqlliteral(std::string_view statement, std::size_t offset);

// & < > " ' { } % as character references.
std::string htmlescape(std::string_view value);

// The text that stands for the value in an SQL statement. A value the place
// does not admit becomes a marker naming the parameter, which makes the SQL
// pass fail that block instead of running it.
std::string sqlparamtext(const std::string& name, const std::string& value, bool inliteral);

// The name of the first refused parameter in a statement, if any.
std::optional<std::string> refusedparameter(std::string_view statement);
