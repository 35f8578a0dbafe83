// The situation map against the fixture database: elements sent as GeoJSON,
// stored as the element XML the desktop programs share, and answered again
// as GeoJSON that a JSON parser reads.
#include "actionfixture.h"

#include "map/mdllagekarte.h"
#include "support/refusedwrites.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

using Handler = void (*)(platform::RequestInfo&, platform::ResponseInfo&, const TSessionPtr&);
using nlohmann::json;

// Every layer answer starts with exactly this text, leading spaces included, and ends with "]}";
// the tests compare whole answers against it byte for byte.
const std::string kHeader = R"(  {"type":"FeatureCollection",   "features": [)";
// Each successful write to MAP_LAGEKARTE is expected to send this telegram once; telegrams()
// collects what was sent.
const std::string kTelegram = "UPDATE|LAGEKARTE";

// A FeatureCollection with the one feature as the map page sends it.
std::string featuretext(const std::string& geometry, const std::string& properties) {
  // Geometry and properties are pasted in as raw text with no check, so tests can also send
  // malformed or deeply nested JSON.
  return R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":)" + geometry +
         R"(,"properties":)" + properties + "}]}";
}

class MapTest : public ActionTest {
protected:
  // Each test draws on an empty map.
  void SetUp() override {
    // Both map tables are emptied after the base setup, so layer answers and counts see only what
    // the test itself stores.
    ActionTest::SetUp();
    for (const char* table : {"MAP_LAGEKARTE", "MAP_USERLAYER"})
      ActionEnvironment::db().exec(std::string("DELETE FROM ") + table);
  }

  // Handlers are called directly with the fixture's session, with no HTTP in between; only the
  // response text is returned.
  static std::string call(Handler handler, ParamList params) {
    platform::RequestInfo req = request(params);
    platform::ResponseInfo response;
    handler(req, response, session());
    return response.contentText;
  }
  // Returns whatever getlagekarte writes, an error message as well as a FeatureCollection.
  static std::string layer(const std::string& id) {
    platform::ResponseInfo response;
    getlagekarte(request({{"id", id}}), response, session());
    return response.contentText;
  }
  static std::string add(const std::string& layerid, const std::string& geojson) {
    return call(addlkelement, {{"layerid", layerid}, {"json", geojson}});
  }
  static std::string stored(const std::string& id) {
    // The id is concatenated into the SQL, so only ids produced by the test itself are passed in.
    return value("SELECT DATEN FROM MAP_LAGEKARTE WHERE ID = " + id);
  }
  static std::string count(const std::string& where) {
    return value("SELECT COUNT(*) FROM MAP_LAGEKARTE WHERE " + where);
  }
  static void store(const std::string& layerid, const std::string& xml) {
    // The XML goes between single quotes unescaped, so it must not contain a single quote.
    ActionEnvironment::db().exec("INSERT INTO MAP_LAGEKARTE (LAYERID, DATEN) VALUES (" + layerid + ", '" + xml + "')");
  }
  // The returned node points into the caller's document, which must outlive it; first_child of the
  // root is the shape element under <navomap>.
  static pugi::xml_node storedshape(pugi::xml_document& document, const std::string& id) {
    const std::string xml = stored(id);
    EXPECT_TRUE(document.load_string(xml.c_str())) << xml;
    return document.document_element().first_child();
  }
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop; replaced("{ID}-{ID}", "{ID}", "42") gives "42-42".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(MapTest, EveryShapeMakesTheRoundTripByteForByte) {
  struct Case {
    const char* name;
    std::string geojson;
    std::string xml;     // as stored
    std::string feature; // as answered; {ID} stands for the element's id
  };
  // Colours are stored as decimals with blue as the highest byte: #0000ff becomes 16711680
  // (0xFF0000) and #ffff00 becomes 65535. Only a polygon's first ring is kept, and answered
  // polygons are closed by repeating a corner.
  const Case cases[] = {
      {"area drawn eastwards is written backwards, ending with its last corner",
       featuretext(R"({"type":"Polygon","coordinates":[[[8.1,50.1],[8.2,50.2],[8.15,50.30]],[[1,1],[2,2],[3,3]]]})",
                   R"({"stroke":"#0000ff","strokewidth":3,"fill":"#ffff00"})"),
       "<navomap>\r<polygon  draw=\"16711680\"  penwidth=\"3\"  penmode=\"pmmask\"  fill=\"65535\" >"
       "<point lat=\"50.1\" lon=\"8.1\" />\r<point lat=\"50.2\" lon=\"8.2\" />\r<point lat=\"50.30\" lon=\"8.15\" />\r"
       "</polygon>\r</navomap>",
       R"({ "geometry":{ "type":"Polygon", "coordinates":[[ [8.15,50.30], [8.2,50.2], [8.1,50.1],[8.15,50.30]]]}, "type": "Feature", "properties": { "id":"{ID}", "strokewidth":"3", "stroke":"#0000ff", "fill":"#ffff00" } })"},
      {"area drawn westwards keeps its order; a blank width is 2, no stroke black, a named fill",
       featuretext(R"({"type":"Polygon","coordinates":[[[8.3,50.1],[8.2,50.2],[8.25,50.3]]]})",
                   R"({"strokewidth":"&nbsp;","fill":"Red"})"),
       "<navomap>\r<polygon  penwidth=\"\"  penmode=\"pmmask\"  fill=\"255\" >"
       "<point lat=\"50.1\" lon=\"8.3\" />\r<point lat=\"50.2\" lon=\"8.2\" />\r<point lat=\"50.3\" lon=\"8.25\" />\r"
       "</polygon>\r</navomap>",
       R"({ "geometry":{ "type":"Polygon", "coordinates":[[ [8.3,50.1], [8.2,50.2], [8.25,50.3],[8.25,50.3]]]}, "type": "Feature", "properties": { "id":"{ID}", "strokewidth":"2", "stroke":"black", "fill":"#ff0000" } })"},
      {"a point with radius and icon is a circle; without fill its fill is empty",
       featuretext(R"({"type":"Point","coordinates":[9.6801,50.5512]})",
                   R"({"radius":150.25,"icon":"RTW","stroke":"#ff0000","strokewidth":"4"})"),
       "<navomap>\r<kreis  draw=\"255\"  penwidth=\"4\"  penmode=\"pmmask\" ><radius value=\"150.25\"/>"
       "<point lat=\"50.5512\" lon=\"9.6801\" />\r</kreis>\r</navomap>",
       R"({ "geometry":{ "type":"Point", "coordinates":[9.6801,50.5512 ]}, "type": "Feature", "properties": { "id":"{ID}", "strokewidth":"4", "stroke":"#ff0000", "fill":"", "radius":"150.25"}})"},
      {"a circle with a fill",
       featuretext(R"({"type":"Point","coordinates":[9,50]})", R"({"radius":"80","fill":"#00ff00"})"),
       "<navomap>\r<kreis  penmode=\"pmmask\"  fill=\"65280\" ><radius value=\"80\"/>"
       "<point lat=\"50\" lon=\"9\" />\r</kreis>\r</navomap>",
       R"({ "geometry":{ "type":"Point", "coordinates":[9,50 ]}, "type": "Feature", "properties": { "id":"{ID}", "strokewidth":"1", "stroke":"black", "fill":"#00ff00", "radius":"80"}})"},
      {"symbol with label",
       featuretext(R"({"type":"Point","coordinates":[8.65,50.11]})", R"({"icon":" RTW ","icontext":"A&B <Nord>"})"),
       "<navomap>\r<image lat=\"50.11\" lon=\"8.65\" typ=\"RESOURCE\"  text=\"A&amp;B &lt;Nord&gt;\" > RTW </image>\r"
       "</navomap>",
       R"({ "geometry":{ "type":"Point", "coordinates":[8.65,50.11 ] } , "type": "Feature", "properties": { "id":"{ID}","icon":"RTW.png", "icontext":"A&B&nbsp;<Nord>"}} )"},
      {"symbol without label",
       featuretext(R"({"type":"Point","coordinates":[-0.5,-1E-7]})", R"({"icon":"ELW"})"),
       "<navomap>\r<image lat=\"-1E-7\" lon=\"-0.5\" typ=\"RESOURCE\" >ELW</image>\r</navomap>",
       R"({ "geometry":{ "type":"Point", "coordinates":[-0.5,-1E-7 ] } , "type": "Feature", "properties": { "id":"{ID}","icon":"ELW.png", "icontext":""}} )"},
      {"text",
       featuretext(R"({"type":"Point","coordinates":[8.0,50.0]})", R"({"text":"Straße 1 \"Süd\""})"),
       "<navomap>\r<text lat=\"50.0\" lon=\"8.0\" >Straße 1 &quot;Süd&quot;</text>\r</navomap>",
       R"({ "geometry":{ "type":"Point", "coordinates":[8.0,50.0 ] } , "type": "Feature", "properties": { "id":"{ID}", "text":"Stra&szlig;e&nbsp;1&nbsp;\u00b4\u00b4S&uuml;d\u00b4\u00b4", "stroke":"transparent","fill":"transparent","font":"Arial" } } )"},
      {"line whose positions carry a height and digits no double holds",
       featuretext(R"({"type":"LineString","coordinates":[[8.123456789012345678,50.10,120],[8.2,50.2]]})",
                   R"({"stroke":"#123456","strokewidth":2,"fill":"#ffffff"})"),
       "<navomap>\r<linie  draw=\"5649426\"  penwidth=\"2\"  fill=\"16777215\" >"
       "<point lat=\"50.10,120\" lon=\"8.123456789012345678\" />\r<point lat=\"50.2\" lon=\"8.2\" />\r</linie>\r"
       "</navomap>",
       R"({ "geometry":{ "type":"LineString", "coordinates":[ [8.123456789012345678,50.10,120], [8.2,50.2] ]}, "type": "Feature", "properties": { "id":"{ID}", "strokewidth":"2", "stroke":"#123456" }})"},
  };
  // Each case draws on its own layer, starting at 101, so a layer answer holds only that case's
  // feature.
  int layerid = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string layer = std::to_string(++layerid);
    const std::string id = add(layer, c.geojson);
    ASSERT_FALSE(id.empty());
    // The stored XML is compared byte for byte, including its \r separators and doubled spaces.
    EXPECT_EQ(stored(id), c.xml);
    pugi::xml_document document;
    // The expected XML is also checked to be well formed on its own.
    EXPECT_TRUE(document.load_string(c.xml.c_str()));
    const std::string answer = MapTest::layer(layer);
    EXPECT_EQ(answer, kHeader + replaced(c.feature, "{ID}", id) + "]}");
    // An exact byte match is not enough; the answer must also be JSON that a parser accepts.
    EXPECT_TRUE(json::accept(answer)) << answer;
  }
  // Every one of the eight adds sends one telegram.
  EXPECT_EQ(telegrams(), std::vector<std::string>(std::size(cases), kTelegram));
}

TEST_F(MapTest, ElementsOfOtherProgramsAndTheirColoursAreRead) {
  struct Case {
    std::string xml;
    std::string feature;
  };
  // A rechteck's two corners become a closed five-corner polygon, whatever the corner elements are
  // called; an empty fill is answered as yellow and a missing fill as white. An image of type
  // SYMBOL, an ellipse and empty XML all yield an empty string.
  const Case cases[] = {
      {R"(<karte version="2"><rechteck draw="clRed" fill=""><ecke lat="50.1" lon="8.1"/><ecke lat="50.2" lon="8.3"/></rechteck></karte>)",
       R"({ "geometry":{ "type":"Polygon", "coordinates":[[ [8.1,50.1], [8.3,50.1], [8.3,50.2], [8.1,50.2], [8.1,50.1]]]}, "type": "Feature", "properties": { "id":"7", "strokewidth":"1", "stroke":"Red", "fill":"yellow" } })"},
      {R"(<navomap><rechteck draw="clWindowText" penwidth=" 5 "><a lat="1" lon="2"/><b lat="3" lon="4"/></rechteck></navomap>)",
       R"({ "geometry":{ "type":"Polygon", "coordinates":[[ [2,1], [4,1], [4,3], [2,3], [2,1]]]}, "type": "Feature", "properties": { "id":"7", "strokewidth":"5", "stroke":"black", "fill":"white" } })"},
      {R"(<navomap><text lat="50" lon="8" font="Times New Roman" fontsize="14" fontcolor="65535"> Wache Nord </text></navomap>)",
       R"({ "geometry":{ "type":"Point", "coordinates":[8,50 ] } , "type": "Feature", "properties": { "id":"7", "text":"Wache&nbsp;Nord", "stroke":"transparent","fill":"transparent","font":"Times New Roman","fontsize":"14","fontcolor":"#ffff00" } } )"},
      {R"(<navomap><linie draw="abc" penwidth=""><point lat="1" lon="2"/></linie></navomap>)",
       R"({ "geometry":{ "type":"LineString", "coordinates":[ [2,1] ]}, "type": "Feature", "properties": { "id":"7", "strokewidth":"2", "stroke":"black" }})"},
      {R"(<navomap><kreis draw="-16777201" fill="clBtnFace"><point lat="1" lon="2"/></kreis></navomap>)",
       R"({ "geometry":{ "type":"Point", "coordinates":[2,1 ]}, "type": "Feature", "properties": { "id":"7", "strokewidth":"1", "stroke":"black", "fill":"BtnFace"}})"},
      {R"(<navomap><image lat="1" lon="2" typ="SYMBOL">x</image></navomap>)", ""},
      {R"(<navomap><ellipse lat="1" lon="2"/></navomap>)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(getelementJSON(c.xml, "7"), c.feature);
  }
  // None of these cases writes a log entry, not even those answered with an empty string.
  EXPECT_TRUE(newlog().empty());

  // A stored element that cannot be read is logged and left out.
  for (const char* broken : {"<navomap><polygon>", "<navomap><kreis draw=\"255\"/></navomap>",
                             "<navomap><text lat=\"1]}\" lon=\"2\">x</text></navomap>"})
    EXPECT_EQ(getelementJSON(broken, "7"), "") << broken;
  const auto log = newlog();
  ASSERT_EQ(log.size(), 3U);
  // Each entry carries this prefix followed by the element's name; the unparsable document has no
  // name, so its entry ends with the space.
  EXPECT_TRUE(log[0].starts_with("Fehler bei XML2JSON: ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" ")) << log[0];
  EXPECT_TRUE(log[1].starts_with("Fehler bei XML2JSON: ") && log[1].ends_with(" kreis")) << log[1];
  EXPECT_TRUE(log[2].ends_with(" text")) << log[2];
}

TEST_F(MapTest, ALayerListsItsShownElementsInOrder) {
  // An empty layer still answers the header and the closing "]}".
  EXPECT_EQ(layer("300"), kHeader + "]}");
  // Of the five rows in layer 301, the symbol, the empty row and the broken row produce no
  // feature; the two texts keep their stored order, and layer 302 is left out.
  store("301", "<navomap><image lat=\"1\" lon=\"2\" typ=\"SYMBOL\">x</image></navomap>");
  store("301", "<navomap>\r<text lat=\"50\" lon=\"8\" >Eins</text>\r</navomap>");
  store("301", "");
  store("301", "<navomap><polygon>");
  store("301", "<navomap>\r<text lat=\"51\" lon=\"9\" >Zwei</text>\r</navomap>");
  store("302", "<navomap>\r<text lat=\"52\" lon=\"9\" >Drei</text>\r</navomap>");
  const json collection = json::parse(layer("301"));
  ASSERT_EQ(collection["features"].size(), 2U);
  EXPECT_EQ(collection["features"][0]["properties"]["text"], "Eins");
  EXPECT_EQ(collection["features"][1]["properties"]["text"], "Zwei");

  platform::ResponseInfo untouched;
  untouched.contentText = "vorher";
  // Without an id parameter getlagekarte leaves the response text as it was.
  getlagekarte(request({}), untouched, session());
  EXPECT_EQ(untouched.contentText, "vorher");
}

TEST_F(MapTest, HostileLabelsAreStoredWellFormedAndAnsweredAsValidJson) {
  struct Case {
    std::string label;
    std::string stored; // as it reads back from the element XML
  };
  // Control bytes 0x01 and 0x1f are dropped; CR, LF and tab are kept, and everything else reads
  // back unchanged.
  const Case cases[] = {
      {R"(Er sagte "Halt")", R"(Er sagte "Halt")"},
      {R"(C:\Einsatz\ \u0041 \)", R"(C:\Einsatz\ \u0041 \)"},
      {"Zeile 1\r\nZeile 2\tTab", "Zeile 1\r\nZeile 2\tTab"},
      {"Steuer\x01zeichen\x1f", "Steuerzeichen"},
      {"A&B <Nord> ]]> &amp;", "A&B <Nord> ]]> &amp;"},
      {"Gräben ß Übergang € „Zitat“ ‚x‘ – … ´", "Gräben ß Übergang € „Zitat“ ‚x‘ – … ´"},
      {"</text></navomap><x a='1'>", "</text></navomap><x a='1'>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each label is sent once as a symbol's icontext and once as a text element's content.
    const json properties[] = {{{"icon", "RTW"}, {"icontext", c.label}}, {{"text", c.label}}};
    for (const json& property : properties) {
      const std::string geojson = featuretext(R"({"type":"Point","coordinates":[8.5,50.5]})", property.dump());
      const std::string id = add("400", geojson);
      ASSERT_FALSE(id.empty());
      pugi::xml_document document;
      const pugi::xml_node shape = storedshape(document, id);
      const bool symbol = property.contains("icon");
      // A symbol keeps its label in the text attribute, a text element in its content.
      EXPECT_EQ(symbol ? shape.attribute("text").value() : shape.child_value(), c.stored);

      const json answer = json::parse(layer("400"));
      const json& shown = answer["features"].back()["properties"];
      // The answer carries the stored label after htmlencode.
      EXPECT_EQ(shown[symbol ? "icontext" : "text"], htmlencode(c.stored));
      EXPECT_EQ(shown["id"], id);
      // Emptying the table keeps layer 400 at a single feature for the next pass.
      ActionEnvironment::db().exec("DELETE FROM MAP_LAGEKARTE");
    }
  }
}

TEST_F(MapTest, LayerAndElementNumbersAreWholeNumbersOnly) {
  const std::string geojson = featuretext(R"({"type":"Point","coordinates":[8,50]})", R"({"text":"x"})");
  const std::string id = add("500", geojson);
  const std::string before = stored(id);
  const std::string all = count("1=1");
  // Each bad value is refused by all four handlers with a whole-number message for layer or
  // element.
  for (const std::string bad : {"500 OR 1=1", "abc", "5.5", "1;DELETE FROM MAP_LAGEKARTE"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(add(bad, geojson), "Fehler: Die Kartenebene muss eine ganze Zahl sein.");
    EXPECT_EQ(call(changelkelement, {{"featureid", bad}, {"json", geojson}}),
              "Fehler: Das Kartenelement muss eine ganze Zahl sein.");
    EXPECT_EQ(call(deletelkelement, {{"featureid", bad}}), "Fehler: Das Kartenelement muss eine ganze Zahl sein.");
    EXPECT_EQ(layer(bad), "Fehler: Die Kartenebene muss eine ganze Zahl sein.");
  }
  // The refusals wrote nothing: the row count and the first element's XML are unchanged, and only
  // the first add sent a telegram.
  EXPECT_EQ(count("1=1"), all);
  EXPECT_EQ(stored(id), before);
  EXPECT_EQ(telegrams().size(), 1U);
  const auto log = newlog();
  // Sixteen entries, four per bad value in call order, so log[3] is getlagekarte's entry for the
  // first value.
  ASSERT_EQ(log.size(), 16U);
  EXPECT_EQ(log[0], "Fehler bei addlkelement: '500 OR 1=1' ist kein gültiger Integerwert");
  EXPECT_EQ(log[3], "Fehler bei getlagekarte: 1 '500 OR 1=1' ist kein gültiger Integerwert");
}

TEST_F(MapTest, ChangesAndDeletionsAnswerWhatHappened) {
  const std::string id =
      add("600", featuretext(R"({"type":"Point","coordinates":[8,50]})", R"({"text":"alt"})"));
  const std::string moved = featuretext(R"({"type":"Point","coordinates":[8.5,50.5]})", R"({"text":"neu"})");
  // A change rewrites the stored XML under the same id.
  EXPECT_EQ(call(changelkelement, {{"featureid", id}, {"json", moved}}), "<result>ok</result>");
  EXPECT_EQ(stored(id), "<navomap>\r<text lat=\"50.5\" lon=\"8.5\" >neu</text>\r</navomap>");

  // Missing parameters leave the answer empty and write nothing.
  EXPECT_EQ(call(addlkelement, {{"json", moved}}), "");
  EXPECT_EQ(call(changelkelement, {{"json", moved}}), "");
  EXPECT_EQ(call(deletelkelement, {}), "");
  EXPECT_EQ(count("LAYERID = 600"), "1");

  EXPECT_EQ(call(deletelkelement, {{"featureid", id}}), "<result>ok</result>");
  EXPECT_EQ(count("LAYERID = 600"), "0");
  // Deleting an id that is already gone still answers ok, but a change to it is refused.
  EXPECT_EQ(call(deletelkelement, {{"featureid", id}}), "<result>ok</result>");
  EXPECT_EQ(call(changelkelement, {{"featureid", id}, {"json", moved}}), "Das Kartenelement gibt es nicht mehr.");
  // Four telegrams: the add, the change and both deletions; the refused change and the calls with
  // missing parameters send none.
  EXPECT_EQ(telegrams(), std::vector<std::string>(4, kTelegram));

  EXPECT_EQ(call(newlayer, {{"layername", "Hochwasser Süd"}}), "OK");
  // A new layer is stored with LAGEKARTE set to 1, and newlayer sends no telegram.
  EXPECT_EQ(value("SELECT LAGEKARTE FROM MAP_USERLAYER WHERE LAYERNAME = 'Hochwasser Süd'"), "1");
  EXPECT_EQ(call(newlayer, {}), "Layer konnte nicht hinzugefügt werden.");
  EXPECT_EQ(telegrams().size(), 4U);
}

TEST_F(MapTest, FailedWritesAndUnreadableElementsAreNotAnsweredOk) {
  const std::string point = featuretext(R"({"type":"Point","coordinates":[8,50]})", R"({"text":"x"})");
  const std::string id = add("700", point);
  const std::string before = stored(id);
  const std::size_t sent = telegrams().size();
  // Text that is not JSON, a collection without a feature, a string coordinate, empty properties,
  // and 100000 levels of nested brackets.
  for (const std::string& unreadable : {std::string("{kein json"), std::string(R"({"features":[]})"),
                                       featuretext(R"({"type":"Point","coordinates":["8]}",50]})", R"({"text":"x"})"),
                                       featuretext(R"({"type":"Point","coordinates":[8,50]})", "{}"),
                                       featuretext(R"({"type":"Point","coordinates":[8,50]})",
                                                   R"({"text":)" + std::string(100000, '[') + std::string(100000, ']') + "}")}) {
    SCOPED_TRACE(unreadable.substr(0, 100));
    EXPECT_EQ(add("700", unreadable), "Fehler beim Speichern des Kartenelements.");
    EXPECT_EQ(call(changelkelement, {{"featureid", id}, {"json", unreadable}}),
              "Fehler beim Speichern des Kartenelements.");
  }
  // The first log entry comes from the JSON conversion.
  EXPECT_EQ(newlog().front().substr(0, 22), "Fehler bei ConvertJSON");
  {
    // While this object exists each handler must answer its own error text instead of the ok
    // answer.
    const RefusedWrites refused(ActionEnvironment::db(), "MAP_LAGEKARTE");
    EXPECT_EQ(add("700", point), "Fehler beim Speichern des Kartenelements.");
    EXPECT_EQ(call(changelkelement, {{"featureid", id}, {"json", point}}), "Fehler beim Speichern des Kartenelements.");
    EXPECT_EQ(call(deletelkelement, {{"featureid", id}}), "Fehler beim Löschen des Kartenelements.");
  }
  {
    const RefusedWrites refused(ActionEnvironment::db(), "MAP_USERLAYER");
    EXPECT_EQ(call(newlayer, {{"layername", "Sturm"}}), "Layer konnte nicht hinzugefügt werden.");
  }
  // None of the failed calls changed the stored element or sent a telegram.
  EXPECT_EQ(count("LAYERID = 700"), "1");
  EXPECT_EQ(stored(id), before);
  EXPECT_EQ(telegrams().size(), sent);
}

TEST(MapColorTest, ColoursConvertBothWays) {
  // Colour names match in any case and system colours such as btnface become negative numbers; the
  // short form #fff, bad hex digits, unknown names and the empty string all give "0".
  const std::pair<std::string, std::string> towardsstored[] = {
      {"#ff0000", "255"}, {"#ffff00", "65535"}, {"#0000FF", "16711680"}, {"red", "255"},
      {"WHITE", "16777215"}, {"btnface", "-16777201"}, {"#fff", "0"}, {"#gg0000", "0"}, {"rosa", "0"}, {"", "0"}};
  for (const auto& [html, stored] : towardsstored) EXPECT_EQ(HtmlToColor(html), stored) << html;
  // Decimals become #rrggbb; cl names lose their prefix except clWindowText, which is black;
  // -16777201 and 4294967295 give black; non-numbers and values too large give an empty string.
  const std::pair<std::string, std::string> towardshtml[] = {
      {"255", "#ff0000"}, {"65535", "#ffff00"}, {"clRed", "Red"}, {"clWindowText", "black"},
      {"abc", ""}, {"-16777201", "black"}, {"4294967295", "black"}, {"99999999999", ""}};
  for (const auto& [stored, html] : towardshtml) EXPECT_EQ(colortohtml(stored), html) << stored;
}

} // namespace
