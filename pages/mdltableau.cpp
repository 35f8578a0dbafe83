/*
 * Renders status boards. replacetableau swaps each {tableau} block for the table that maketableau
 * builds, or leaves the page unchanged when that throws a std::exception. maketableau reads the
 * board's width and height, then its cells joined with each resource's status, incident and time,
 * keyed by row and column. It draws height rows of width cells, each 200 pixels wide. A cell is a
 * resource cell from makefz when RUFNAME is set, a coloured label otherwise, or blank where no row
 * exists.
 */
#include "pages/mdltableau.h"

#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/vudided_ave.h"
#include "pages/mdlcorefunctions.h"
#include "pages/mdlpageproducer.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"

#include <map>
#include <stdexcept>

namespace {

// Matches the exact, case-sensitive name, and the first match counts. A missing column reads as
// empty, like NULL.
std::string field(const TableauRow& row, std::string_view name) {
  for (const auto& [column, value] : row)
    if (column == name) return value;
  return {};
}

// An empty value (NULL) counts as 0, as the colour columns are read.
std::int64_t number(const std::string& text) { return text.empty() ? 0 : requirewholenumber(text); }

// The cast keeps the value modulo 2^32, so a negative number becomes a large colour value.
std::uint32_t colourvalue(const std::string& text) { return static_cast<std::uint32_t>(number(text)); }

// Assigned, not ready, busy without an incident (first four places of the
// status order), or ready.
std::string statecolour(const TableauRow& row) {
  // Without loaded host settings this throws, and makefz then shows the error text in the cell.
  const Rizarudivudadoz* instance = Rizarudivudadoz::instance();
  if (!instance) throw std::runtime_error("Keine Statusfarben geladen");
  const Rizarudivudadoz& host = *instance;
  const std::string status = field(row, "STATUS");
  if (!field(row, "EINSATZ").empty()) return html(host.disponiertcolor);
  if (status == host.nichteinsatzklarstatus) return html(host.nichteinsatzklarcolor);
  // An empty status is skipped because finding an empty string returns 0, which would place it
  // among the first four.
  const auto place = status.empty() ? std::string::npos : host.statusreihenfolge.find(status);
  if (place != std::string::npos && place < 4) return html(host.undisponiertcolor);
  return html(host.einsatzklarcolor);
}

std::string labelcell(const TableauRow& row) {
  return "<td colspan=\"2\" style=\"width: 200px; background: " + htmlnoblack(colourvalue(field(row, "FARBE_BG"))) +
         "\"><center><span style=\"color: " + html(colourvalue(field(row, "FARBE_FG"))) + "\">" +
         fieldhtml(field(row, "TEXT")) + "</span></center></td>";
}

} // namespace

std::string replacetableau(const std::string& page) {
  std::string result = page;
  try {
    expandblocks(result, "{tableau}", "{/tableau}", [](const std::string& block) {
      return maketableau(gettagvalue(block, "{tableau}", "{/tableau}"));
    });
  } catch (const std::exception& e) {
    addlogsync("Fehler bei Erstellen des Tableaus. (" + std::string(e.what()) + ")");
    return page;
  }
  return result;
}

std::string maketableau(const std::string& boardnumber) {
  std::string result;
  try {
    // A board number that is no whole number runs no query and leaves width and height at 0, which
    // gives an empty table. The id is built from the parsed number, so only digits and a sign
    // reach the statements.
    const auto board = parsewholenumber(boardnumber);
    std::int64_t width = 0, height = 0;
    std::map<std::pair<std::int64_t, std::int64_t>, TableauRow> cells;
    if (board) {
      const std::string id = std::to_string(*board);
      auto connection = createconnection();
      auto query = createquery(*connection);
      query->SQL = "SELECT WIDTH,HEIGHT FROM TABLEAUS WHERE ID LIKE " + id;
      query->Open();
      if (!query->Eof()) {
        width = number(query->AsString(0));
        height = number(query->AsString(1));
      }
      query->Close();
      query->SQL = "SELECT TABLEAUS_EM.*,EINSATZMITTEL.STATUS, EINSATZMITTEL.EINSATZ, "
                   "CAST(EINSATZMITTEL.ZEITSTEMPEL AS TIME) AS TZEIT FROM TABLEAUS_EM LEFT JOIN "
                   "EINSATZMITTEL ON TABLEAUS_EM.RUFNAME=EINSATZMITTEL.RUFNAME WHERE TABLEAUID LIKE '" +
                   id + "'";
      query->Open();
      for (; !query->Eof(); query->Next()) {
        TableauRow row = currentcolumns(*query);
        // A NULL row or column reads as 0, which lies outside the grid counted from 1, so such a
        // cell is never drawn.
        const auto position = std::make_pair(number(field(row, "ZEILE")), number(field(row, "SPALTE")));
        cells.try_emplace(position, std::move(row)); // the first row of a position counts
      }
    }
    result = "<table class=\"table cell-border table-border compact border bordered\" style=\"width: " +
             std::to_string(width * 200) + "px\">";
    for (std::int64_t r = 1; r <= height; ++r) {
      result += "<tr>\n";
      for (std::int64_t c = 1; c <= width; ++c) {
        const auto cell = cells.find({r, c});
        if (cell == cells.end()) result += "<td colspan=\"2\" style=\"width: 200px\">&nbsp;</td>";
        else if (!field(cell->second, "RUFNAME").empty()) result += makefz(cell->second);
        else result += labelcell(cell->second);
      }
      result += "\n</tr>\n";
    }
    result += "</table>";
  } catch (...) {
    // a board that cannot be read shows as far as it was built
  }
  return result;
}

// fillrow fills RUFNAME, STATUS and TZEIT from the row and STATUSFARBE from STATUS. Any
// std::exception, for instance from statecolour, becomes an escaped "Error" text.
std::string makefz(const TableauRow& row) {
  try {
    return fillrow("<td style=\"width: 165px; background: " + statecolour(row) +
                       "\">%RUFNAME%</td><td style=\"background:%STATUSFARBE%; width: 35px; padding: 5px; "
                       "padding-top: 2px; padding-bottom: 2px\"><center><b>%STATUS%</b><br><span "
                       "style=\"font-size: 7pt\">%TZEIT%</span></center></td>",
                   row);
  } catch (const std::exception& e) {
    return "Error " + htmlescape(e.what());
  }
}

std::string html(std::uint32_t colour) { return colortohtml(colour); }

std::string htmlnoblack(std::uint32_t colour) { return colour == 0 ? "#ffffff" : colortohtml(colour); }
