/*
 * Expands a template's SQL blocks against the database. replacesql hands the text to an SqlPass,
 * which replaces each {sql} block with the output of its statement and then lets dosqlnavi turn
 * the first {sqlnavigation} block into page buttons. A block splits into a statement and an
 * optional row template. Each result row fills the template through fillrow and rowvalue, and
 * {innersql} blocks in the filled row go through the same output method on the same connection. A
 * failing statement is logged and leaves an empty string for its block.
 */
#include "pages/mdlsqltohtml.h"

#include "host/failuremessage.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "pages/mdlcorefunctions.h"
#include "pages/mdlpageproducer.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "platform/textcodec.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Any statement that does not start with "select" after lower-casing is swapped for this one. So a
// block with leading blanks or another command yields this one-row result instead.
constexpr std::string_view kFallbackStatement = "select first 1 'Fehler' from optionen";

struct SqlBlock {
  std::string statement;
  std::optional<std::string> rowtemplate;

  // The inside of a block: the statement up to its first "|", the row
  // template after it. A "|" in a quoted literal belongs to the statement.
  static SqlBlock split(const std::string& inside) {
    const auto bar = statementend(inside);
    if (bar == std::string::npos) return {inside, std::nullopt};
    return {inside.substr(0, bar), inside.substr(bar + 1)};
  }

  std::string logtext() const {
    return "{sql}" + statement + (rowtemplate ? "|" + *rowtemplate : std::string()) + "{/sql}";
  }
};

// What a "%...%" tag of a row template stands for: a column's value as page
// text, "%NAME:raw%" its value as markup, "%STATUSFARBE%" the colour of the
// column STATUS.
struct RowValue {
  std::string name;
  std::string value;
  ValueForm form;
};

// Strips a trailing ":raw" in any case when something comes before it, then looks for a column
// whose whole name equals the rest, ignoring case; the first such column wins. STATUSFARBE applies
// only when no column matches, and it reads the column named exactly STATUS. Example: "name:RAW"
// with column NAME gives NAME in raw form. An unknown tag gives nullopt and stays in the text.
std::optional<RowValue> rowvalue(std::string_view tag, const Columns& columns) {
  constexpr std::string_view kRaw = ":raw";
  const bool raw = tag.size() > kRaw.size() && findci(tag.substr(tag.size() - kRaw.size()), kRaw) == 0;
  const std::string_view name = raw ? tag.substr(0, tag.size() - kRaw.size()) : tag;
  const ValueForm form = raw ? ValueForm::Raw : ValueForm::Field;
  for (const auto& [column, value] : columns)
    if (findci(column, name) == 0 && column.size() == name.size()) return RowValue{column, value, form};
  if (!raw && findci(name, "STATUSFARBE") == 0 && name.size() == 11) {
    for (const auto& [column, value] : columns)
      if (column == "STATUS") return RowValue{column, getstatuscolor(value), ValueForm::Text};
  }
  return std::nullopt;
}

} // namespace

Columns currentcolumns(const TFDQuery& query) {
  Columns columns;
  for (int i = 0; i < query.FieldCount(); ++i) columns.emplace_back(query.FieldName(i), query.AsString(i));
  return columns;
}

std::string fillrow(const std::string& rowtemplate, const Columns& columns) {
  const ValuePlacer placer(rowtemplate, innerstatementspans(rowtemplate));
  std::string row;
  std::size_t pos = 0;
  // Each "%" pairs with the next one. When the text between them is no tag, the scan restarts at
  // that closing "%": in "50% %NAME%" the pair "% %" is no tag, so the "%" before NAME opens the
  // next try and matches. Values go only into row, never back into the scanned template.
  for (auto open = rowtemplate.find('%'); open != std::string::npos; open = rowtemplate.find('%', open + 1)) {
    const auto close = rowtemplate.find('%', open + 1);
    if (close == std::string::npos) break;
    const auto value = rowvalue(std::string_view(rowtemplate).substr(open + 1, close - open - 1), columns);
    if (!value) continue;
    row.append(rowtemplate, pos, open - pos);
    row += placer.place(open, value->name, value->value, value->form);
    pos = close + 1;
    open = close;
  }
  return row.append(rowtemplate, pos, std::string::npos);
}

namespace {

// Runs the blocks of one page on one connection, opened on first use.
class SqlPass {
public:
  SqlPass(TFDConnection* given, const platform::RequestInfo* request) : given_(given), request_(request) {}

  std::string run(const std::string& text) {
    std::string page = text;
    std::string current;
    try {
      expandblocks(page, "{sql}", "{/sql}", [&](const std::string& block) {
        current = block;
        return output(SqlBlock::split(gettagvalue(block, "{sql}", "{/sql}")));
      });
      current.clear();
      if (containsci(page, "{sqlnavigation}")) {
        auto query = createquery(connection());
        page = dosqlnavi(*query, page, request_);
      }
    } catch (...) {
      addlogsync("Fehler bei SQL2HTML. \"" + current + "\": " + failuremessage());
    }
    return page;
  }

private:
  // The connection is opened on first use and owned by this pass, so it closes when replacesql
  // returns. A given connection is used as it is.
  TFDConnection& connection() {
    if (given_) return *given_;
    if (!own_) own_ = createconnection();
    return *own_;
  }

  // The rows of a block, or nothing when its statement fails.
  std::optional<std::string> output(SqlBlock block) {
    TFDConnection& db = connection();
    std::string result;
    try {
      // The checks run in this order: a refusal marker planted by sqlparamtext aborts the block,
      // then the select check applies. With a template, each row is preceded by "\r". Without one,
      // every field is escaped by fieldhtml and followed by a space. On any exception the rows
      // gathered so far are dropped.
      if (const auto refused = refusedparameter(block.statement))
        throw std::runtime_error("Unzulässiger Wert für Parameter \"" + *refused + "\"");
      if (!platform::asciiLower(block.statement).starts_with("select")) block.statement = kFallbackStatement;
      auto query = createquery(db);
      query->SQL = block.statement;
      query->Open();
      for (; !query->Eof(); query->Next()) {
        if (block.rowtemplate) {
          result += '\r';
          result += filledrow(*query, *block.rowtemplate);
        } else {
          for (int i = 0; i < query->FieldCount(); ++i) result += fieldhtml(query->AsString(i)) + " ";
        }
      }
    } catch (...) {
      addlogsync("Fehler bei SQL Verarbeitung. \"" + block.logtext() + " (" +
                 failuremessage() + ")");
      result.clear();
    }
    return result;
  }

  // Called from output while the outer query is still open. Each {innersql} block of the row goes
  // back through output with its own query on the same connection. Nested pairing makes blocks
  // inside blocks match their own closing tags.
  std::string filledrow(const TFDQuery& query, const std::string& rowtemplate) {
    std::string row = fillrow(rowtemplate, currentcolumns(query));
    // Nested blocks see the row's values; each runs once per row.
    if (containsci(row, "{innersql}")) {
      constexpr std::string_view open = "{innersql}", close = "{/innersql}";
      expandblocks(row, open, close, [&](const std::string& block) {
        return output(SqlBlock::split(block.substr(open.size(), block.size() - open.size() - close.size())));
      }, Pairing::Nested);
    }
    return row;
  }

  TFDConnection* given_;
  const platform::RequestInfo* request_;
  std::unique_ptr<TFDConnection> own_;
};

// Later checks override earlier ones, and "auftragsverfolgung_offen" contains
// "auftragsverfolgung", so it comes last. An ajaxlage naming it yields
// showauftragsverfolgung_offen; no match yields showlageverlauf.
std::string pagingfunction(const std::string& ajaxlage) {
  std::string function = "showlageverlauf";
  if (ajaxlage.find("lageverlauf_own") != std::string::npos) function = "showlageverlauf_own";
  if (ajaxlage.find("auftragsverfolgung") != std::string::npos) function = "showauftragsverfolgung";
  if (ajaxlage.find("auftragsverfolgung_offen") != std::string::npos) function = "showauftragsverfolgung_offen";
  return function;
}

} // namespace

std::string replacesql(const std::string& text, TFDConnection* connection,
                       const platform::RequestInfo* request) {
  if (!containsci(text, "{sql}") && !containsci(text, "{sqlnavigation}")) return text;
  return SqlPass(connection, request).run(text);
}

// The first column of the statement's first row is the row count. Non-numeric seite or records, an
// empty result or a zero size throw and are logged, and the text comes back unchanged.
std::string dosqlnavi(TFDQuery& query, const std::string& text, const platform::RequestInfo* request) {
  constexpr std::string_view open = "{sqlnavigation}", close = "{/sqlnavigation}";
  try {
    const std::string params = request ? request->paramText() : std::string();
    const std::string function = pagingfunction(getparam("ajaxlage", params));
    const std::string block = gettagfromtext(text, std::string(open), std::string(close));
    if (block.empty()) throw std::runtime_error("Navigationsblock ohne Ende");
    query.SQL = gettagvalue(block, std::string(open), std::string(close));
    if (const auto refused = refusedparameter(query.SQL))
      throw std::runtime_error("Unzulässiger Wert für Parameter \"" + *refused + "\"");
    query.Open();
    if (query.Eof() || query.FieldCount() == 0) throw std::runtime_error("Keine Anzahl erhalten");
    const std::int64_t rows = requirewholenumber(query.AsString(0));
    query.Close();
    const std::int64_t current = requirewholenumber(getparam("seite", params));
    const std::int64_t size = requirewholenumber(getparam("records", params));
    if (size == 0) throw std::runtime_error("Division durch Null");
    // The page count rounds up: 45 rows at 20 records give 2.25, so 3 buttons. The button equal to
    // seite gets the gray classes, and a negative size gives no buttons at all.
    const auto pages = static_cast<std::int64_t>(std::ceil(static_cast<double>(rows) / static_cast<double>(size)));
    std::string buttons;
    for (std::int64_t i = 1; i <= pages; ++i) {
      buttons += i == current ? "<button class=\"button fg-hover-white bg-hover-black bg-gray fg-white\" onclick="
                              : "<button class=\"button fg-hover-white bg-hover-black\" onclick=";
      buttons += "\"" + function + "(" + std::to_string(size) + "," + std::to_string(i) + ")\">" +
                 std::to_string(i) + "</button> ";
    }
    const auto at = findci(text, block);
    return text.substr(0, at) + buttons + text.substr(at + block.size());
  } catch (const std::exception& e) {
    addlogsync("Fehler bei Erstellung der Navigation  (" + std::string(e.what()) + ")");
    return text;
  }
}
