// The layer export and the map actions: the statements on MAP_LAGEKARTE and
// MAP_USERLAYER. Numbers from the request go into them only as checked whole
// numbers, texts only as quoted literals.
#include "map/mdllagekarte.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/telegram.h"
#include "pages/numbers.h"
#include "platform/textcodec.h"

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr const char* kCollectionHeader = R"(  {"type":"FeatureCollection",   "features": [)";
constexpr const char* kTelegram = "UPDATE|LAGEKARTE";
constexpr const char* kResultOk = "<result>ok</result>";
constexpr const char* kSaveFailed = "Fehler beim Speichern des Kartenelements.";
constexpr const char* kDeleteFailed = "Fehler beim Löschen des Kartenelements.";
constexpr const char* kElementGone = "Das Kartenelement gibt es nicht mehr.";
constexpr const char* kLayerFailed = "Layer konnte nicht hinzugefügt werden.";
constexpr const char* kBadLayer = "Fehler: Die Kartenebene muss eine ganze Zahl sein.";
constexpr const char* kBadElement = "Fehler: Das Kartenelement muss eine ganze Zahl sein.";

// The whole number in the parameter, or "" after answering the refusal and
// logging it behind logprefix.
std::string numberparam(const RequestInfo& request, const char* name, const std::string& logprefix,
                        const char* refusal, ResponseInfo& response) {
  const std::string value = request.param(name);
  // An empty result is the caller's cue to stop at once; the refusal is already in the answer, and
  // the log quotes the raw parameter.
  std::string number = wholenumbertext(value);
  if (number.empty()) {
    addlogsync(logprefix + "'" + value + "' ist kein gültiger Integerwert");
    response.contentText = refusal;
  }
  return number;
}

} // namespace

void getlagekarte(const RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  // A missing id answers empty without a log line; only a present id that is not a whole number is
  // refused.
  if (request.param("id").empty()) return;
  const std::string layer = numberparam(request, "id", "Fehler bei getlagekarte: 1 ", kBadLayer, response);
  if (layer.empty()) return;
  // The step text records how far the export got, so the log line tells which stage failed; "4.5
  // <ID>" names the row being converted.
  std::string step = "1";
  try {
    const auto connection = createconnection();
    const auto query = createquery(*connection);
    // layer is the checked number text, so it is pasted in unquoted.
    query->SQL = "SELECT ID, DATEN FROM MAP_LAGEKARTE WHERE LAYERID = " + layer + " ORDER BY ID";
    step = "2";
    query->Open();
    // What was written stays when a later row fails.
    response.contentText = kCollectionHeader;
    step = "3";
    bool first = true;
    for (; !query->Eof(); query->Next()) {
      step = "4";
      const std::string id = query->AsString("ID");
      step = "4.5 " + id;
      const std::string feature = getelementJSON(query->AsString("DATEN"), id);
      // A row that yields no feature leaves first unchanged, so no leading or doubled comma is
      // written.
      if (feature.empty()) continue;
      if (!first) {
        response.contentText += ",";
        step = "6";
      }
      response.contentText += feature;
      first = false;
      step = "5";
    }
    response.contentText += "]}";
    step = "7";
  } catch (...) {
    addlogsync("Fehler bei getlagekarte: " + step + " " + failuremessage());
  }
}

void addlkelement(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    const std::string json = request.param("json");
    // The conversion runs before the parameter checks; an empty result later counts as a failed
    // save.
    const std::string xml = convertjson2xml(json);
    if (request.param("layerid").empty() || json.empty()) return;
    const std::string layer = numberparam(request, "layerid", "Fehler bei addlkelement: ", kBadLayer, response);
    if (layer.empty()) return;
    // An element that cannot be read is not stored as an empty one.
    const std::string id =
        xml.empty() ? std::string()
                    : getsqlfield("INSERT INTO MAP_LAGEKARTE (LAYERID,DATEN) VALUES (" + layer + "," + sqlquote(xml) +
                                  ") RETURNING ID");
    if (id.empty()) {
      response.contentText = kSaveFailed;
      return;
    }
    // The answer is the new element's ID, and the telegram is sent only after the insert.
    response.contentText = id;
    sendtelegramm(kTelegram);
  } catch (...) {
    addlogsync("Fehler bei addlkelement: " + failuremessage());
  }
}

// A change that reaches no element (deleted meanwhile) is no success.
void changelkelement(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    const std::string json = request.param("json");
    const std::string xml = convertjson2xml(json);
    if (request.param("featureid").empty() || json.empty()) return;
    const std::string element = numberparam(request, "featureid", "Fehler bei changelkelement: ", kBadElement, response);
    if (element.empty()) return;
    // -1 marks XML that could not be converted, so it gets kSaveFailed together with any negative
    // count; only a count of 0 means the element is gone.
    const long changed =
        xml.empty() ? -1 : execsqlcount("UPDATE MAP_LAGEKARTE SET DATEN=" + sqlquote(xml) + " WHERE ID = " + element);
    if (changed <= 0) {
      response.contentText = changed == 0 ? kElementGone : kSaveFailed;
      return;
    }
    sendtelegramm(kTelegram);
    response.contentText = kResultOk;
  } catch (...) {
    addlogsync("Fehler bei changelkelement: " + failuremessage());
  }
}

// Deleting an element that is gone already succeeds.
void deletelkelement(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    if (request.param("featureid").empty()) return;
    const std::string element = numberparam(request, "featureid", "Fehler bei deletelkelement: ", kBadElement, response);
    if (element.empty()) return;
    // Only a failed statement is reported; the telegram follows each delete that succeeds.
    if (!execsql("DELETE FROM MAP_LAGEKARTE WHERE ID = " + element)) {
      response.contentText = kDeleteFailed;
      return;
    }
    sendtelegramm(kTelegram);
    response.contentText = kResultOk;
  } catch (...) {
    addlogsync("Fehler bei deletelkelement: " + failuremessage());
  }
}

void newlayer(RequestInfo& request, ResponseInfo& response, const TSessionPtr&) {
  try {
    // The failure text is set first, so an empty name, a failed insert or an exception all leave
    // it as the answer.
    response.contentText = kLayerFailed;
    const std::string name = request.param("layername");
    if (!name.empty() &&
        execsql("INSERT INTO MAP_USERLAYER (LAYERNAME, LAGEKARTE) VALUES (" + sqlquote(name) + ",1)"))
      response.contentText = "OK";
  } catch (...) {
    addlogsync("Fehler bei newlayer: " + failuremessage());
  }
}
