// GeoJSON features from the browser as the element XML the desktop programs
// read, in their exact layout: lines end with a lone CR, attribute groups
// carry a blank on either side, positions are the browser's own texts.
#include "map/geojsontext.h"
#include "map/mdllagekarte.h"

#include "host/mdlLogFile.h"

#include <stdexcept>
#include <string_view>

namespace {

using json = nlohmann::json;

// Escaped so that every stored document is well-formed and reads back as the
// text sent. Tab and line breaks are references, since XML readers turn them
// into blanks inside attributes; the other control characters cannot stand
// in an XML document at all and are left out.
std::string xmltext(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&': escaped += "&amp;"; break;
    case '<': escaped += "&lt;"; break;
    case '>': escaped += "&gt;"; break;
    case '"': escaped += "&quot;"; break;
    case '\t': escaped += "&#9;"; break;
    case '\n': escaped += "&#10;"; break;
    case '\r': escaped += "&#13;"; break;
    default:
      if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
    }
  }
  return escaped;
}

// A property as text: strings as they are, numbers as they were written.
// Arrays and objects are no property the map knows (and writing one out
// would recurse as deep as the sender nested it).
std::string propertytext(const json& value) {
  if (value.is_structured()) throw std::invalid_argument("Ungültiger Eigenschaftswert");
  return value.is_string() ? value.get<std::string>() : value.dump();
}

bool hasproperty(const json& properties, const std::string& name) {
  return properties.is_object() && properties.contains(name);
}

std::string attributegroup(const std::string& attribute, const std::string& value) {
  return " " + attribute + "=\"" + value + "\" ";
}

struct Position {
  std::string lon, lat;
};

// [lon, lat, …] → lon and "lat,…" as the browser wrote them.
Position position(const json& coordinates) {
  if (!coordinates.is_array() || coordinates.size() < 2) throw std::invalid_argument("Ungültige Position");
  Position result;
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    const json& value = coordinates[i];
    if (!value.is_string() || !isjsonnumber(value.get<std::string>())) throw std::invalid_argument("Ungültige Position");
    std::string& part = i == 0 ? result.lon : result.lat;
    if (i > 1) part += ",";
    part += value.get<std::string>();
  }
  return result;
}

std::string pointline(const json& coordinates) {
  const Position at = position(coordinates);
  return "<point lat=\"" + at.lat + "\" lon=\"" + at.lon + "\" />\r";
}

std::string pointlines(const json& positions) {
  if (!positions.is_array()) throw std::invalid_argument("Ungültige Positionsliste");
  std::string lines;
  for (const json& coordinates : positions) lines += pointline(coordinates);
  return lines;
}

std::string strokegroups(const json& properties) {
  return addjsoncolor(properties, "stroke", "draw") + addjsonvalue(properties, "strokewidth", "penwidth");
}

std::string document(const std::string& shape) { return "<navomap>\r" + shape + "\r</navomap>"; }

std::string pointelement(const json& coordinates, const json& properties) {
  if (hasproperty(properties, "radius"))
    return document("<kreis " + strokegroups(properties) + R"( penmode="pmmask" )" +
                    addjsoncolor(properties, "fill", "fill") + "><radius value=\"" +
                    xmltext(propertytext(properties["radius"])) + "\"/>" + pointline(coordinates) + "</kreis>");
  const Position at = position(coordinates);
  const std::string place = "lat=\"" + at.lat + "\" lon=\"" + at.lon + "\"";
  if (hasproperty(properties, "icon"))
    return document("<image " + place + R"( typ="RESOURCE" )" + addjsonvalue(properties, "icontext", "text") + ">" +
                    xmltext(propertytext(properties["icon"])) + "</image>");
  if (hasproperty(properties, "text"))
    return document("<text " + place + " >" + xmltext(propertytext(properties["text"])) + "</text>");
  return {};
}

std::string element(const json& feature) {
  const json& geometry = feature.at("geometry");
  const json& properties = feature.at("properties");
  const std::string type = geometry.at("type").get<std::string>();
  const json& coordinates = geometry.at("coordinates");
  if (type == "Polygon")
    return document("<polygon " + strokegroups(properties) + R"( penmode="pmmask" )" +
                    addjsoncolor(properties, "fill", "fill") + ">" + pointlines(coordinates.at(0)) + "</polygon>");
  if (type == "Point") return pointelement(coordinates, properties);
  if (type == "LineString")
    return document("<linie " + strokegroups(properties) + addjsoncolor(properties, "fill", "fill") + ">" +
                    pointlines(coordinates) + "</linie>");
  return {};
}

} // namespace

std::string convertjson2xml(const std::string& geojson) {
  try {
    return element(readkeepingnumbers(geojson).at("features").at(0));
  } catch (const std::exception& e) {
    addlogsync("Fehler bei ConvertJSON: " + std::string(e.what()));
    return {};
  }
}

// A stroke width of "&nbsp;" is the browser's empty value.
std::string addjsonvalue(const json& properties, const std::string& property, const std::string& attribute) {
  if (!hasproperty(properties, property)) return {};
  const std::string value = propertytext(properties[property]);
  return attributegroup(attribute, value == "&nbsp;" ? std::string() : xmltext(value));
}

std::string addjsoncolor(const json& properties, const std::string& property, const std::string& attribute) {
  if (!hasproperty(properties, property)) return {};
  return attributegroup(attribute, HtmlToColor(propertytext(properties[property])));
}
