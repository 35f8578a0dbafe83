#pragma once
// Where a value lands when a pass puts it into a page, and the form it takes
// there. Values come from the session, the request and the database; none of
// them may ever act as template text.
//
//   - Inside the statement of an SQL block a value stays data: in a quoted
//     literal its quotes are doubled (a value holding a block tag, which
//     would end the statement, is refused), anywhere else in the statement
//     only a plain number is taken, or nothing for an empty value.
//   - Everywhere else it is page text and takes one of the forms below; in
//     each of them no tag of the template language can form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool contains(std::size_t pos) const { return pos >= begin && pos < end; }
};

// How a value is shown outside SQL.
enum class ValueForm {
  Text,  // HTML-escaped
  Field, // a stored value: HTML-escaped, its line breaks shown as "<br>"
  Raw,   // as it is: markup the program built, data an export hands on
};

// & < > " ' { } % as character references; control characters other than
// tab and line breaks become U+FFFD. A decimal reference to a character
// beyond Windows-1252, as browsers send such characters, stays as it is.
std::string htmlescape(std::string_view value);
// The value as it was typed, from its htmlescape form: every reference
// htmlescape writes turned back, in one scan. For comparing values and for
// reading a file path back; the result never goes into a page.
std::string typedvalue(std::string_view shown);
// A database value as page text: htmlescape, then every CR and every
// stored "<br>" as the line break "<br>".
std::string fieldhtml(std::string_view value);
// The value as it is, with the characters the template language reads
// ({ } % # <) spelled as private-use characters while the page is built, so
// no pass acts on them; restorerawvalues turns them back once the answer is
// complete.
std::string rawvalue(std::string_view value);
std::string restorerawvalues(std::string_view answer);
std::string showvalue(std::string_view value, ValueForm form);

// The statements of the page's SQL blocks, nested blocks and first paging
// block, read as the SQL pass will read them.
std::vector<TextSpan> sqlstatementspans(std::string_view page);
// The statements of the nested blocks of a row template, at any depth.
std::vector<TextSpan> innerstatementspans(std::string_view rowtemplate);

// True when offset (within statement) lies inside a quoted SQL text literal.
bool insqlliteral(std::string_view statement, std::size_t offset);
// Where the statement of a block's inside ends: the first "|" that is not
// inside a quoted literal, identifier or comment; npos when there is none.
std::size_t statementend(std::string_view inside);

// The text that stands for the value in an SQL statement. A value the place
// does not admit becomes a marker naming it, which makes the SQL pass fail
// that block instead of running it. Outside a literal an empty value places
// nothing.
std::string sqlvaluetext(const std::string& name, const std::string& value, bool inliteral);

// The name in the first refused-value marker of a statement, if any.
std::optional<std::string> refusedparameter(std::string_view statement);

// Puts values into one text. The places are read once from the text as it
// stands, so every value takes the form of the place it lands in.
class ValuePlacer {
public:
  ValuePlacer(std::string_view text, std::vector<TextSpan> statements)
      : text_(text), statements_(std::move(statements)) {}

  // The form of `value` for a tag that stands at `pos` in the text.
  std::string place(std::size_t pos, const std::string& name, const std::string& value,
                    ValueForm form) const;

private:
  std::string_view text_;
  std::vector<TextSpan> statements_;
};
