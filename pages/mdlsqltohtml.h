#pragma once
// SQL blocks of templates: "{sql}" statement ["|" row template] "{/sql}" runs
// the statement and puts one filled row template per result row in its place;
// "{innersql}" blocks in a row template run once per row; "{sqlnavigation}"
// writes the page buttons of a paged list. Column values reach the page as
// text (pages/valueforms.h): "%NAME%" escaped with its line breaks shown,
// "%NAME:raw%" as it is (restored only when the answer leaves, so no later
// pass acts on it).
#include "host/mdlFirebird_FD.h"
#include "platform/httptypes.h"

#include <string>
#include <utility>
#include <vector>

// A result row: column names as the database gives them, values as text.
using Columns = std::vector<std::pair<std::string, std::string>>;

// The current row of an open query.
Columns currentcolumns(const TFDQuery& query);

// The row template with its column tags filled in one scan, so that no value
// is read again as a tag. In the statement of a nested block a value is data
// of that statement; everywhere else it is page text. "%STATUSFARBE%" is the
// colour of the column STATUS.
std::string fillrow(const std::string& rowtemplate, const Columns& columns);

// With no connection, one is opened for the call (when the text has a block)
// and closed at its end. Never raises; failures are logged.
std::string replacesql(const std::string& text, TFDConnection* connection,
                       const platform::RequestInfo* request);

// Replaces the first paging block with one button per page, using the
// request's seite, records and ajaxlage. On failure the block stays and one
// line is logged.
std::string dosqlnavi(TFDQuery& query, const std::string& text, const platform::RequestInfo* request);
