#include "exchange/mdlkoordinatenermittlung.h"

#include "exchange/mdlProxyServer.h"
#include "host/mdlgetsql.h"
#include "host/telegram.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "platform/urlcodec.h"
#include "platform/webclient.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kDefaultUrl =
    "https://nominatim.openstreetmap.org/search?q=%STRASSE%+%HAUSNUMMER%+,%PLZ%+%ORT%&format=xml";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; MAAU)";
// The user's request waits for the service; these bound the wait.
constexpr std::chrono::milliseconds kConnectTimeout{2000};
constexpr std::chrono::milliseconds kReadTimeout{2000};
constexpr std::chrono::milliseconds kTotalTimeout = kConnectTimeout + kReadTimeout;

// The incident's address with the coordinates of its street (sx, sy) and of
// the object at the address (ox, oy), as the database gives them.
struct Address {
  std::string ort, ortsteil, strasse, plz, hausnummer, sx, sy, ox, oy;
};

std::optional<Address> readaddress(TFDConnection& connection, const std::string& n) {
  const auto query = ExecuteSQL(
      connection,
      "SELECT EINSAETZE.ORT,EINSAETZE.ORTSTEIL,EINSAETZE.STRASSE,STRASSEN.PLZ,EINSAETZE.HAUSNUMMER,"
      "STRASSEN.KOORDX AS SX,STRASSEN.KOORDY AS SY,OBJEKTE.KOORDX AS OX, OBJEKTE.KOORDY AS OY FROM "
      "EINSAETZE LEFT JOIN STRASSEN ON EINSAETZE.STRASSE=STRASSEN.STRASSE AND "
      "EINSAETZE.ORT=STRASSEN.ORT AND EINSAETZE.ORTSTEIL=STRASSEN.ORTSTEIL LEFT JOIN OBJEKTE ON "
      "EINSAETZE.ORT=OBJEKTE.ORT AND  EINSAETZE.STRASSE=OBJEKTE.STRASSE AND "
      "EINSAETZE.OBJEKTNAME=OBJEKTE.OBJEKT AND EINSAETZE.HAUSNUMMER=OBJEKTE.HAUSNUMMER WHERE "
      "EINSAETZE.EINSATZNUMMER LIKE " +
          n);
  if (query->Eof()) return std::nullopt;
  return Address{query->AsString(0), query->AsString(1), query->AsString(2),
                 query->AsString(3), query->AsString(4), query->AsString(5),
                 query->AsString(6), query->AsString(7), query->AsString(8)};
}

// A number written with "." as decimal separator; nullopt for any other text.
std::optional<double> readdecimal(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Coordinates of the object or the street, read in the database's German
// form ("50,2"). False when either is not a number.
bool storestored(TFDConnection& connection, const std::string& n, const std::string& kx,
                 const std::string& ky) {
  const std::string x = replaceall(kx, ",", ".");
  const std::string y = replaceall(ky, ",", ".");
  if (!readdecimal(x) || !readdecimal(y)) return false;
  ExecuteSQLp(connection, "UPDATE EINSAETZE SET KOORDX=" + sqlquote(x) + ", KOORDY=" + sqlquote(y) +
                              " WHERE EINSATZNUMMER=" + n);
  return true;
}

// The service's "lat|lon". The reply comes from the network, so only numbers
// reach the statement. The value above 20 is the latitude of a place in the
// service area and goes to KOORDY.
bool storereply(TFDConnection& connection, const std::string& n, const std::string& latlon) {
  const std::size_t bar = latlon.find('|');
  const std::string a = latlon.substr(0, bar);
  const std::string b = latlon.substr(bar + 1);
  const std::optional<double> latitude = readdecimal(a);
  if (!latitude || !readdecimal(b)) return false;
  const std::string set = *latitude > 20 ? "KOORDY=" + sqlquote(a) + ", KOORDX=" + sqlquote(b)
                                         : "KOORDX=" + sqlquote(a) + ", KOORDY=" + sqlquote(b);
  ExecuteSQLp(connection, "UPDATE EINSAETZE SET " + set + " WHERE EINSATZNUMMER LIKE " + n);
  return true;
}

std::string geocodingurl(const platform::IniFile& config, const Address& address) {
  std::string url = config.readString("Koordinaten", "URL", kDefaultUrl);
  url = replaceallci(url, "%ORT%", HTTPEncode(address.ort));
  url = replaceallci(url, "%ORTSTEIL%", HTTPEncode(address.ortsteil));
  url = replaceallci(url, "%STRASSE%", HTTPEncode(address.strasse));
  url = replaceallci(url, "%HAUSNUMMER%", HTTPEncode(address.hausnummer));
  return replaceallci(url, "%PLZ%", HTTPEncode(address.plz));
}

// The service's reply; empty when the request failed in any way.
std::string getreply(const std::string& url, const platform::IniFile& config) {
  platform::WebClient client;
  sethttpproxy(client, &config);
  client.connectTimeout = kConnectTimeout;
  client.readTimeout = kReadTimeout;
  client.totalTimeout = kTotalTimeout;
  client.userAgent = kUserAgent;
  return client.get(url).value_or("");
}

// As getreply, asked with the handler's place lent; empty at once when no
// place can be lent now, as after a timeout.
std::string askwebservice(const std::string& url, const platform::IniFile& config,
                          const WebServiceWait& wait) {
  if (!wait.handlers) return getreply(url, config);
  const std::optional<platform::HandlerQueue::LentPlace> lent = wait.handlers->lend(wait.user);
  return lent ? getreply(url, config) : std::string();
}

// True when coordinates were written. The web service is asked only when the
// object has none; the street is the last resort.
bool locate(TFDConnection& connection, const std::string& n, const Address& address,
            const platform::IniFile& config, const WebServiceWait& wait) {
  if (!address.ox.empty()) return storestored(connection, n, address.ox, address.oy);
  const std::string latlon = getlatlon(askwebservice(geocodingurl(config, address), config, wait));
  if (!latlon.empty()) return storereply(connection, n, latlon);
  if (!address.sx.empty()) return storestored(connection, n, address.sx, address.sy);
  return false;
}

// The text from `from` up to the next "'"; empty when no quote closes it.
std::string quotedvalue(const std::string& text, std::size_t from) {
  const std::size_t close = text.find('\'', from);
  return close == std::string::npos ? std::string() : text.substr(from, close - from);
}

} // namespace

void dokoordinate(TFDConnection& connection, const std::string& einsatznummer,
                  const platform::IniFile& config, const WebServiceWait& wait) {
  // The number goes into the statements unquoted.
  const std::string n = wholenumbertext(einsatznummer);
  if (n.empty()) return;
  try {
    const std::optional<Address> address = readaddress(connection, n);
    if (address && locate(connection, n, *address, config, wait)) sendtcptelegramm("MAP|EINSATZ|" + n);
  } catch (...) {
    // Coordinates are a convenience: a failure leaves them as they were and
    // must not disturb the incident's own answer.
  }
}

std::string HTTPEncode(const std::string& text) {
  std::string spelled = text;
  static constexpr std::pair<std::string_view, std::string_view> kLetters[] = {
      {"ä", "ae"}, {"ö", "oe"}, {"ß", "ss"}, {"ü", "ue"}};
  for (const auto& [letter, replacement] : kLetters) spelled = replaceall(spelled, letter, replacement);
  // An address is data: an "&" or "#" in it must not end the parameter or
  // the query, a "+" must not turn into a blank.
  return platform::percentEncode(spelled);
}

std::string getlatlon(const std::string& reply) {
  static constexpr std::string_view kLat = "lat='";
  static constexpr std::string_view kLon = "lon='";
  const std::size_t lat = reply.find(kLat);
  if (lat == std::string::npos) return {};
  const std::size_t afterLat = lat + kLat.size();
  const std::string latitude = quotedvalue(reply, afterLat);
  const std::size_t lon = reply.find(kLon, afterLat);
  const std::string longitude = lon == std::string::npos ? std::string() : quotedvalue(reply, lon + kLon.size());
  return replaceall(latitude + "|" + longitude, ",", ".");
}
