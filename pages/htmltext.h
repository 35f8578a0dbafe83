#pragma once
// The text of an HTML page as a browser reads it: what stands between the
// markup.
#include <functional>
#include <string>
#include <string_view>

// The blanks that separate a tag's name and attributes: space, tab, line
// feed, carriage return, form feed.
bool ishtmlspace(char c);

// The page with each stretch of text between tags replaced by what rewrite
// makes of it, from the start of the page to its end. Everything else stays
// as it is: tags with their attribute values, comments and declarations, and
// the contents of script, style, textarea and title, which a browser does
// not read as markup. A tag without its ">" or an element of these without
// its end tag leaves the rest of the page alone.
std::string rewritetext(std::string_view page, const std::function<std::string(std::string_view)>& rewrite);

// The page with each start and end tag ("<a href=…>", "</a>") replaced by
// what rewrite makes of it; a tag without its ">" runs to the end of the
// page. Text, comments, declarations and the contents of those elements stay
// as they are.
std::string rewritetags(std::string_view page, const std::function<std::string(std::string_view)>& rewrite);
