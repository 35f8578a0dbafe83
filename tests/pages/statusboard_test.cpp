// Status colours from the options, and status boards from the fixture.
#include "pagefixture.h"

#include "pages/mdlcorefunctions.h"
#include "pages/mdltableau.h"

#include <stdexcept>

namespace {

// Fixture for tests that change colour options: TearDown deletes both colour options, sets PASSENC
// back to '0' and reloads, so no stored colour or password setting carries into the next test.
class StatusColourTest : public PageTest {
protected:
  void TearDown() override {
    PageEnvironment::db().execAll({"DELETE FROM OPTIONEN WHERE NAME IN ('STATUS3FARBE', 'EINSATZKLARCOLOR')",
                                "UPDATE OPTIONEN SET WERT = '0' WHERE NAME = 'PASSENC'"});
    // The reload must follow the database change, because the colours and settings checked through
    // the host are only read from the options at load.
    loadstatusfarben();
  }
  static void setoption(const std::string& name, const std::string& value) {
    // UPDATE OR INSERT ... MATCHING (NAME) updates the row with that name or adds it, so calling
    // this twice in one test just overwrites the value.
    PageEnvironment::db().exec("UPDATE OR INSERT INTO OPTIONEN (NAME, WERT) VALUES ('" + name + "', '" + value +
                               "') MATCHING (NAME)");
  }
};

TEST_F(StatusColourTest, DefaultsWithoutColourOptions) {
  struct Case {
    const char* status;
    const char* colour;
  };
  // Without options, statuses 0, 6, 7 and 9 have their own lower-case defaults, while an empty,
  // non-digit, two-digit or negative status falls back to "#FFFFFF" in capitals; the comparison is
  // on the exact string.
  for (const Case& c : {Case{"0", "#ff0080"}, Case{"6", "#ffffff"}, Case{"7", "#80ffff"}, Case{"9", "#ff80ff"},
                        Case{"", "#FFFFFF"}, Case{"a", "#FFFFFF"}, Case{"10", "#FFFFFF"}, Case{"-1", "#FFFFFF"}})
    EXPECT_EQ(getstatuscolor(c.status), c.colour) << c.status;
  const Rizarudivudadoz& host = PageEnvironment::host();
  EXPECT_EQ(colortohtml(host.einsatzklarcolor), "#c6f0c1");
  EXPECT_EQ(colortohtml(host.disponiertcolor), "#ffff9b");
  EXPECT_EQ(colortohtml(host.undisponiertcolor), "#dfd7b3");
  EXPECT_EQ(colortohtml(host.nichteinsatzklarcolor), "#ffffff");
  EXPECT_EQ(host.statusreihenfolge, "347812");
  EXPECT_EQ(host.nichteinsatzklarstatus, "6");
}

TEST_F(StatusColourTest, StoredOptionsAreReadAtLoad) {
  setoption("STATUS3FARBE", "255");
  setoption("EINSATZKLARCOLOR", "");
  loadstatusfarben();
  // 255 is 0x0000FF, and red sits in the lowest byte, so status 3 becomes "#ff0000"; the empty
  // EINSATZKLARCOLOR keeps its default.
  EXPECT_EQ(getstatuscolor("3"), "#ff0000");
  EXPECT_EQ(colortohtml(PageEnvironment::host().einsatzklarcolor), "#c6f0c1");

  // Only the exact value "1" turns on pwhashed; "0", an empty value and "true" all leave it off.
  for (const char* value : {"1", "0", "", "true"}) {
    setoption("PASSENC", value);
    loadstatusfarben();
    EXPECT_EQ(PageEnvironment::host().pwhashed, std::string(value) == "1") << value;
  }
}

TEST_F(StatusColourTest, ColourOptionThatIsNoNumberStopsTheLoad) {
  setoption("STATUS3FARBE", "gelb");
  try {
    loadstatusfarben();
    // Reached only if the load returns without throwing; the catch also requires the message to
    // name the failing option.
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("STATUS3FARBE"), std::string::npos) << e.what();
  }
}

TEST(ColourToHtml, ByteOrderAndSystemColours) {
  EXPECT_EQ(colortohtml(0x0000FF), "#ff0000");
  // 0x123456 holds blue 0x12, green 0x34 and red 0x56, so it reads back as "#563412".
  EXPECT_EQ(colortohtml(0x123456), "#563412");
  EXPECT_EQ(colortohtml(0x01000080), "#800000"); // the highest byte is ignored
  EXPECT_EQ(colortohtml(0xFF000005), "#ffffff"); // window background
  EXPECT_EQ(colortohtml(0xFF000008), "#000000"); // window text
  // For 0, htmlnoblack gives white where html gives black.
  EXPECT_EQ(htmlnoblack(0), "#ffffff");
  EXPECT_EQ(html(0), "#000000");
}

class TableauTest : public PageTest {};

// Every board starts with this prefix; its width in pixels and the rest of the opening tag follow.
const std::string kTableStart = "<table class=\"table cell-border table-border compact border bordered\" style=\"width: ";
// A gap on the board is a single cell spanning both columns of a 200px slot.
const std::string kEmpty = "<td colspan=\"2\" style=\"width: 200px\">&nbsp;</td>";

TEST_F(TableauTest, PositionsOfResourcesLabelsAndGaps) {
  const std::string resource =
      "<td style=\"width: 165px; background: #c6f0c1\">FL 4</td><td style=\"background:#54b156; width: 35px; "
      "padding: 5px; padding-top: 2px; padding-bottom: 2px\"><center><b>2</b><br><span style=\"font-size: "
      "7pt\">10:00:00</span></center></td>";
  const std::string label = "<td colspan=\"2\" style=\"width: 200px; background: #ffffff\"><center><span "
                            "style=\"color: #000000\">Wache Nord</span></center></td>";
  // Board 1 is two rows of three slots: a gap, resource FL 4 and a gap, then the label and two
  // gaps; 600px matches three 200px slots, each resource being a 165px name cell plus a 35px
  // status cell.
  EXPECT_EQ(maketableau("1"), kTableStart + "600px\"><tr>\n" + kEmpty + resource + kEmpty + "\n</tr>\n<tr>\n" +
                                  label + kEmpty + kEmpty + "\n</tr>\n</table>");
}

TEST_F(TableauTest, ResourceStateColours) {
  const std::string board = maketableau("2");
  const std::string cell = "width: 165px; background: ";
  std::vector<std::string> seen; // call sign = background of each resource cell
  // Each search starts one past the previous hit, so every resource cell is visited once, in board
  // order.
  for (auto at = board.find(cell); at != std::string::npos; at = board.find(cell, at + 1)) {
    const auto colour = at + cell.size();
    const auto name = colour + 9; // "#rrggbb" and the closing quote and bracket
    // The call sign runs to the next '<', giving entries such as "FL 1=#ffff9b".
    seen.push_back(board.substr(name, board.find('<', name) - name) + "=" + board.substr(colour, 7));
  }
  // assigned whatever its status; not ready; busy without incident; ready
  EXPECT_EQ(seen, (std::vector<std::string>{"FL 1=#ffff9b", "FL 2=#ffffff", "FL 3=#dfd7b3", "FL 4=#c6f0c1"}));
}

TEST_F(TableauTest, BoardBlocksInAPage) {
  const std::string empty = kTableStart + "0px\"></table>";
  // An unknown id (99) and an id that is not a plain number both give an empty 0px table rather
  // than an error, and the last check expects nothing new in the log.
  const std::string page = replacetableau("{tableau}1{/tableau}|{tableau}1{/tableau}|{tableau}99{/tableau}|"
                                          "{tableau}1 OR 1=1{/tableau}");
  const std::string one = maketableau("1");
  EXPECT_EQ(page, one + "|" + one + "|" + empty + "|" + empty);
  EXPECT_TRUE(newlog().empty());
}

} // namespace
