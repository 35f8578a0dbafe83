// Stored map elements as GeoJSON features, in the byte layout the map page
// and the other clients of the export read.
#include "map/geojsontext.h"
#include "map/mdllagekarte.h"

#include "host/mdlLogFile.h"
#include "pages/tagtext.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Builds an owned std::string from whatever trimblanks gives back, so the callers below can keep
// the text and compare or parse it.
std::string trimmed(const char* text) { return std::string(trimblanks(text)); }

// The element's own children, leaving out text between them.
std::vector<pugi::xml_node> childelements(const pugi::xml_node& shape) {
  std::vector<pugi::xml_node> children;
  // pugixml also returns text, comment and processing-instruction nodes among the children, so
  // only element nodes are kept; the whitespace between stored vertices never becomes a corner
  // without a position.
  for (const pugi::xml_node& child : shape.children())
    if (child.type() == pugi::node_element) children.push_back(child);
  return children;
}

// "LON,LAT" as stored. Any number of values may follow the latitude (a
// height), but every part must be a JSON number: the texts go into the
// answer unquoted.
std::string coordinates(std::string_view lon, std::string_view lat) {
  bool valid = isjsonnumber(lon);
  // The latitude text is split at each comma and every part is checked on its own; the loop stops
  // at the first bad part. Example: lon "8.5", lat "47.3,400" checks "8.5", "47.3" and "400" and
  // gives "8.5,47.3,400"; lat "47.3," fails on its empty last part.
  for (std::size_t from = 0; valid; ) {
    const std::size_t comma = lat.find(',', from);
    // When no comma is left, the length passed is npos, so substr takes the rest of the text.
    valid = isjsonnumber(lat.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  // The exception ends the whole feature; getelementJSON catches it, logs it and answers "", so
  // getlagekarte leaves that row out.
  if (!valid) throw std::runtime_error("Ungültige Position \"" + std::string(lon) + "\", \"" + std::string(lat) + "\"");
  return std::string(lon) + "," + std::string(lat);
}

// A missing attribute reads as "" in pugixml, which is not a JSON number, so a vertex without lon
// or lat throws.
std::string coordinates(const pugi::xml_node& node) {
  return coordinates(node.attribute("lon").value(), node.attribute("lat").value());
}

double longitude(const pugi::xml_node& corner) {
  const std::string text = trimmed(corner.attribute("lon").value());
  double value = 0;
  // from_chars accepts no leading blanks and no '+', so the text is trimmed first, and it must
  // consume the whole text; "8.5x" or "" throws.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("Ungültige Länge \"" + text + "\"");
  return value;
}

// Absent penwidth gives "1", a present but blank one gives "2", anything else is passed through
// JSON-escaped; the result always lands inside a quoted string.
std::string strokewidth(const pugi::xml_node& shape) {
  const pugi::xml_attribute penwidth = shape.attribute("penwidth");
  if (!penwidth) return "1";
  const std::string width = trimmed(penwidth.value());
  return jsonstringtext(width.empty() ? "2" : width);
}

std::string strokecolor(const pugi::xml_node& shape) {
  const pugi::xml_attribute draw = shape.attribute("draw");
  // colortohtml answers "" for a number it cannot use, and that case also falls back to "black".
  const std::string color = draw ? colortohtml(trimmed(draw.value())) : std::string();
  return color.empty() ? "black" : jsonstringtext(color);
}

// withoutfill covers an absent fill attribute (circles pass "", areas "white"); only a completely
// empty value gives "yellow", while a value of blanks goes through colortohtml.
std::string fillcolor(const pugi::xml_node& shape, const char* withoutfill) {
  const pugi::xml_attribute fill = shape.attribute("fill");
  if (!fill) return withoutfill;
  if (*fill.value() == '\0') return "yellow";
  return jsonstringtext(colortohtml(trimmed(fill.value())));
}

std::string pointgeometry(const pugi::xml_node& position) {
  // The coordinates array and the geometry object are left open; each caller closes them before
  // adding its properties.
  return R"({ "geometry":{ "type":"Point", "coordinates":[)" + coordinates(position);
}

std::string textfeature(const pugi::xml_node& shape, const std::string& id) {
  // The label is the element's first text child, trimmed and HTML-encoded before JSON escaping;
  // font falls back to "Arial", while fontsize and fontcolor appear only when stored.
  std::string feature = pointgeometry(shape) + R"( ] } , "type": "Feature", "properties": { "id":")" + id +
                        R"(", "text":")" + jsonstringtext(htmlencode(shape.child_value())) +
                        R"(", "stroke":"transparent","fill":"transparent")";
  const pugi::xml_attribute font = shape.attribute("font");
  feature += R"(,"font":")" + (font ? jsonstringtext(font.value()) : std::string("Arial")) + "\"";
  if (const pugi::xml_attribute size = shape.attribute("fontsize"))
    feature += R"(,"fontsize":")" + jsonstringtext(size.value()) + "\"";
  if (const pugi::xml_attribute color = shape.attribute("fontcolor"))
    feature += R"(,"fontcolor":")" + jsonstringtext(colortohtml(trimmed(color.value()))) + "\"";
  return feature + " } } ";
}

std::string symbolfeature(const pugi::xml_node& shape, const std::string& id) {
  // Images of any other typ produce "", which callers treat as no feature at all; the icon's text
  // names a PNG file.
  if (std::string_view(shape.attribute("typ").value()) != "RESOURCE") return {};
  std::string feature = pointgeometry(shape) + R"( ] } , "type": "Feature", "properties": { "id":")" + id +
                        R"(","icon":")" + jsonstringtext(trimmed(shape.child_value())) + R"(.png")";
  const pugi::xml_attribute label = shape.attribute("text");
  feature += R"(, "icontext":")" + (label ? jsonstringtext(htmlencode(label.value())) : std::string()) + "\"";
  return feature + "}} ";
}

std::string linefeature(const pugi::xml_node& shape, const std::string& id) {
  std::string feature = R"({ "geometry":{ "type":"LineString", "coordinates":[)";
  const char* separator = "";
  // Each child element is one vertex, joined by commas; a line without children yields an empty
  // coordinates array rather than an error.
  for (const pugi::xml_node& vertex : childelements(shape)) {
    feature += separator + std::string(" [") + coordinates(vertex) + "]";
    separator = ",";
  }
  return feature + R"( ]}, "type": "Feature", "properties": { "id":")" + id + R"(", "strokewidth":")" +
         strokewidth(shape) + R"(", "stroke":")" + strokecolor(shape) + R"(" }})";
}

std::string circlefeature(const pugi::xml_node& shape, const std::string& id) {
  // The centre is the first "point" child; the radius is optional and goes out as a string, not a
  // number.
  const pugi::xml_node centre = shape.child("point");
  if (!centre) throw std::runtime_error("Kreis ohne Mittelpunkt");
  std::string feature = pointgeometry(centre) + R"( ]}, "type": "Feature", "properties": { "id":")" + id +
                        R"(", "strokewidth":")" + strokewidth(shape) + R"(", "stroke":")" + strokecolor(shape) +
                        R"(", "fill":")" + fillcolor(shape, "") + "\"";
  if (const pugi::xml_node radius = shape.child("radius"))
    feature += R"(, "radius":")" + jsonstringtext(radius.attribute("value").value()) + "\"";
  return feature + "}}";
}

std::string areaproperties(const pugi::xml_node& shape, const std::string& id) {
  // The leading "]]}" closes the ring, the polygon's outer array and the geometry, so the callers
  // end on the ring's last position.
  return R"(]]}, "type": "Feature", "properties": { "id":")" + id + R"(", "strokewidth":")" + strokewidth(shape) +
         R"(", "stroke":")" + strokecolor(shape) + R"(", "fill":")" + fillcolor(shape, "white") + R"(" } })";
}

// Other programs store a rectangle by two opposite corners.
std::string rectanglefeature(const pugi::xml_node& shape, const std::string& id) {
  // Only the first two children are used; further ones are ignored.
  const std::vector<pugi::xml_node> corners = childelements(shape);
  if (corners.size() < 2) throw std::runtime_error("Rechteck ohne zwei Ecken");
  const auto lon = [](const pugi::xml_node& corner) { return corner.attribute("lon").value(); };
  const auto lat = [](const pugi::xml_node& corner) { return corner.attribute("lat").value(); };
  const pugi::xml_node& a = corners[0];
  const pugi::xml_node& b = corners[1];
  // With corners a and b the ring is a, (lon b, lat a), b, (lon a, lat b) and a again: five
  // positions, closed.
  return R"({ "geometry":{ "type":"Polygon", "coordinates":[[)" + std::string(" [") + coordinates(lon(a), lat(a)) +
         "], [" + coordinates(lon(b), lat(a)) + "], [" + coordinates(lon(b), lat(b)) + "], [" +
         coordinates(lon(a), lat(b)) + "], [" + coordinates(lon(a), lat(a)) + "]" + areaproperties(shape, id);
}

// A ring whose second corner lies east of the first is written backwards;
// either way it ends with the last stored corner once more.
std::string polygonfeature(const pugi::xml_node& shape, const std::string& id) {
  std::vector<pugi::xml_node> corners = childelements(shape);
  if (corners.size() < 2) throw std::runtime_error("Fläche ohne zwei Ecken");
  // Taken before the reverse, so it is the last corner in stored order. Example: stored longitudes
  // 8, 9, 10 run east, so the ring is written 10, 9, 8 and then 10 again. Each corner ends with a
  // comma, so this final position follows directly.
  const std::string last = coordinates(corners.back());
  // Only the first two corners are compared, and both must have readable longitudes or the feature
  // fails.
  if (longitude(corners[0]) < longitude(corners[1])) std::reverse(corners.begin(), corners.end());
  std::string feature = R"({ "geometry":{ "type":"Polygon", "coordinates":[[)";
  for (const pugi::xml_node& corner : corners) feature += " [" + coordinates(corner) + "],";
  return feature + "[" + last + "]" + areaproperties(shape, id);
}

// The element name picks the builder; any other name gives "", the same as an unusable element.
std::string feature(const pugi::xml_node& shape, const std::string& id) {
  const std::string_view name = shape.name();
  if (name == "text") return textfeature(shape, id);
  if (name == "image") return symbolfeature(shape, id);
  if (name == "linie") return linefeature(shape, id);
  if (name == "kreis") return circlefeature(shape, id);
  if (name == "rechteck") return rectanglefeature(shape, id);
  if (name == "polygon") return polygonfeature(shape, id);
  return {};
}

} // namespace

std::string getelementJSON(const std::string& xml, const std::string& id) {
  // An empty DATEN gives "" without a log line.
  if (xml.empty()) return {};
  pugi::xml_document document;
  // Declared outside the try so the catch can name the element that failed; it is still empty when
  // parsing or finding the first child fails.
  pugi::xml_node shape;
  try {
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) throw std::runtime_error(parsed.description());
    // The root's name and attributes are the other programs' business.
    shape = document.document_element().find_child(
        [](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
    if (!shape) throw std::runtime_error("Kein Kartenelement im Dokument");
    // The id is JSON-escaped here once, and every builder pastes it in unchanged.
    return feature(shape, jsonstringtext(id));
  } catch (const std::exception& e) {
    addlogsync("Fehler bei XML2JSON: " + std::string(e.what()) + " " + shape.name());
    return {};
  }
}

std::string htmlencode(const std::string& text) {
  // Blanks are trimmed from the ends first, so only inner blanks become &nbsp;.
  std::string encoded(trimblanks(text));
  static constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {" ", "&nbsp;"},      {"\"", "´´"},         {"ä", "&auml;"}, {"Ä", "&Auml;"},  {"ü", "&uuml;"},
      {"Ü", "&Uuml;"},      {"ö", "&ouml;"},      {"Ö", "&Ouml;"}, {"ß", "&szlig;"},
  };
  // None of the replacement texts contains a later search text, so the order of the table cannot
  // re-encode earlier output; the double quote becomes two acute accents and no longer ends the
  // JSON string.
  for (const auto& [from, to] : kReplacements) encoded = replaceall(encoded, from, to);
  return encoded;
}
