#pragma once
// The situation map: its elements are rows of MAP_LAGEKARTE whose DATEN is a
// small XML document ("navomap" around one shape), a format the other
// programs on the database read and write as well. The browser gets a layer
// as a GeoJSON FeatureCollection and sends each new or changed element as
// GeoJSON, which is stored in that XML layout.
//
// Positions travel as text from end to end and are never reformatted. Layer
// and element numbers from a request count only as whole numbers.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <nlohmann/json.hpp>

#include <string>

// The content type of the layer export: the body is ASCII (every other
// character is a JSON escape), so it reads the same under every charset.
inline constexpr const char* kLagekarteContentType = "application/json; charset=ISO-8859-1";

// The layer export and the map actions (mdllagekarte.cpp).
//
// Answers the GeoJSON of the layer in the parameter "id"; without it the
// response stays untouched, and an id that is no whole number is refused.
// The content type is the caller's.
void getlagekarte(const platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);

// Element XML → GeoJSON (elementjson.cpp, colours in mapcolors.cpp).
//
// One element as a GeoJSON feature, or "" for an element the map does not
// show and for one that cannot be read (logged).
std::string getelementJSON(const std::string& xml, const std::string& id);
// A text or label as the map shows it: trimmed, blanks as "&nbsp;", a double
// quote as two acute accents, the German umlauts and ß as HTML entities.
std::string htmlencode(const std::string& text);
// A stored colour (0x00BBGGRR as a decimal number, or a "cl" name) as the
// browser's colour: "#rrggbb", or the name without "cl"; "" when it is none.
std::string colortohtml(const std::string& value);

// GeoJSON → element XML (elementxml.cpp, colours in mapcolors.cpp).
//
// The first feature of a FeatureCollection text as element XML; "" when the
// text cannot be read (logged) or holds no shape the map stores.
std::string convertjson2xml(const std::string& geojson);
// The attribute group ` name="value" ` of a property, "" when the feature has
// no such property. Numbers are held as the text the browser sent.
std::string addjsonvalue(const nlohmann::json& properties, const std::string& property,
                         const std::string& attribute);
std::string addjsoncolor(const nlohmann::json& properties, const std::string& property,
                         const std::string& attribute);
// A browser colour ("#rrggbb" or a colour name) as the stored decimal
// 0x00BBGGRR; "0" for anything else.
std::string HtmlToColor(const std::string& color);

// The map actions: each answers its result or a German failure text; a
// refused number writes nothing.
void addlkelement(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
void changelkelement(platform::RequestInfo& request, platform::ResponseInfo& response,
                     const TSessionPtr& session);
void deletelkelement(platform::RequestInfo& request, platform::ResponseInfo& response,
                     const TSessionPtr& session);
void newlayer(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
