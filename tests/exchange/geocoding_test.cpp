// Incident coordinates from the object, the geocoding service or the street,
// against a real database and a small HTTP server on 127.0.0.1 that plays
// the service (or the proxy in front of it).
#include "exchange/mdlProxyServer.h"
#include "exchange/mdlkoordinatenermittlung.h"
#include "host/telegram.h"
#include "platform/webclient.h"
#include "support/testdb.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Records the head of every request it gets and answers each with the same
// reply, which it sends in parts, each after a pause. Whatever is still
// pending when the server goes is dropped.
class RecordingServer {
public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds pause{0}; // before each part
    std::size_t parts = 1;
  };

  explicit RecordingServer(Answer answer) : answer_(std::move(answer)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RecordingServer() {
    io_.stop();
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port()) + target;
  }
  std::vector<std::string> heads() const {
    const std::lock_guard guard(lock_);
    return heads_;
  }

private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer timer;
    asio::streambuf in;
    std::string out;
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(std::make_shared<Connection>(std::move(socket)));
      accept();
    });
  }

  void serve(const ConnectionPtr& connection) {
    asio::async_read_until(connection->socket, connection->in, "\r\n\r\n",
                           [this, connection](boost::system::error_code ec, std::size_t size) {
                             if (ec) return;
                             const auto* data = static_cast<const char*>(connection->in.data().data());
                             record(std::string(data, size));
                             connection->out = "HTTP/1.1 " + std::to_string(answer_.status) +
                                               " Status\r\nContent-Type: text/xml; charset=UTF-8\r\n"
                                               "Content-Length: " + std::to_string(answer_.body.size()) +
                                               "\r\nConnection: close\r\n\r\n" + answer_.body;
                             sendpart(connection, 0, 1);
                           });
  }

  void sendpart(const ConnectionPtr& connection, std::size_t from, std::size_t part) {
    connection->timer.expires_after(answer_.pause);
    connection->timer.async_wait([this, connection, from, part](boost::system::error_code ec) {
      if (ec) return;
      const std::string& out = connection->out;
      const std::size_t to = part == answer_.parts ? out.size() : from + out.size() / answer_.parts;
      asio::async_write(connection->socket, asio::buffer(out.data() + from, to - from),
                        [this, connection, to, part](boost::system::error_code error, std::size_t) {
                          if (error) return;
                          if (to < connection->out.size()) return sendpart(connection, to, part + 1);
                          boost::system::error_code ignored;
                          connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
                        });
    });
  }

  void record(std::string head) {
    const std::lock_guard guard(lock_);
    heads_.push_back(std::move(head));
  }

  const Answer answer_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  mutable std::mutex lock_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

std::string place(const std::string& lat, const std::string& lon) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><searchresults timestamp='Sat, 01 Jun 24'>"
         "<place place_id='1' osm_type='way' lat='" + lat + "' lon='" + lon +
         "' display_name='Hauptstraße, Musterstadt' class='highway'/></searchresults>";
}

const std::string kNoPlace = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><searchresults timestamp='x'/>";

} // namespace

TEST(GeocodingText, HTTPEncodeSpellsOutSmallUmlautsAndPercentEncodesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      // An address must not add parameters or end the query.
      {"Am Markt 1&format=json#x", "Am%20Markt%201%26format%3Djson%23x"},
      {"A+B 100% ?", "A%2BB%20100%25%20%3F"},
      {"Hauptstraße 1", "Hauptstrasse%201"},
      {"Müllerstraße äöüß", "Muellerstrasse%20aeoeuess"},
      {"Ärztehaus é", "%C3%84rztehaus%20%C3%A9"}, // other letters as UTF-8
      {"3/5,a-b_c.d~e", "3%2F5%2Ca-b_c.d~e"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(HTTPEncode(text), encoded) << text;
}

TEST(GeocodingText, GetlatlonTakesTheFirstPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {place("50.2", "8.6"), "50.2|8.6"},
      {place("50.2", "8.6") + place("1", "2"), "50.2|8.6"},
      {"<place lat='50,5512' lon='9,6801'/>", "50.5512|9.6801"},
      {"<place lon='8.6' lat='50.2'/>", "50.2|"}, // lon is looked for after lat
      {"<place lat='50.2' name='x'/><place lon='7.1'/>", "50.2|7.1"},
      {"<place lat='50.2", "|"}, // no closing quote: no value
      {kNoPlace, ""},
      {"<place lat=\"50.2\" lon=\"8.6\"/>", ""},
      {"", ""},
  };
  for (const auto& [reply, latlon] : cases) EXPECT_EQ(getlatlon(reply), latlon) << reply;
}

TEST(GeocodingProxy, AppliesTheProxySection) {
  struct Case {
    const char* ini;
    const char* host;
    long port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"[Proxy]\nServer=proxy.lan\n", "proxy.lan", 80, "", ""},
      {"[proxy]\nserver = proxy.lan\nport=3128\nUser=leitstelle\nPASSWORT=geheim\n", "proxy.lan", 3128,
       "leitstelle", "geheim"},
      {"[Proxy]\nServer=proxy.lan\nPort=x\n", "proxy.lan", 80, "", ""},
      {"[Proxy]\nServer=\nPort=3128\nUser=leitstelle\n", "", 80, "", ""},
      {"", "", 80, "", ""},
  };
  const TempFolder folder("zirageo");
  for (const Case& c : cases) {
    const platform::IniFile config(folder.write("zirarivada.ini", c.ini));
    platform::WebClient client;
    client.proxy.host = "stale"; // whatever was set before is replaced
    sethttpproxy(client, &config);
    EXPECT_EQ(client.proxy.host, c.host) << c.ini;
    EXPECT_EQ(client.proxy.port, c.port) << c.ini;
    EXPECT_EQ(client.proxy.user, c.user) << c.ini;
    EXPECT_EQ(client.proxy.password, c.password) << c.ini;
  }
  platform::WebClient client;
  client.proxy.host = "stale";
  sethttpproxy(client, nullptr);
  EXPECT_EQ(client.proxy.host, "");
}

// The read timeout limits silence, not the whole answer: one that keeps
// coming in parts, each well within the timeout, arrives whole however long
// it takes altogether, unless a total time is set and the answer trickles
// beyond it.
TEST(GeocodingWebClient, ReadTimeoutSparesASlowSteadyAnswerUntilTheTotalTime) {
  const std::string body = place("50.2", "8.6");
  RecordingServer steady({200, body, std::chrono::milliseconds(700), 5});
  platform::WebClient client;
  client.connectTimeout = std::chrono::milliseconds(2000);
  client.readTimeout = std::chrono::milliseconds(2000);
  EXPECT_EQ(client.get(steady.url("/")), body);

  RecordingServer trickling({200, body, std::chrono::milliseconds(500), body.size()});
  client.connectTimeout = std::chrono::milliseconds(1000);
  client.readTimeout = std::chrono::milliseconds(1000);
  client.totalTimeout = client.connectTimeout + client.readTimeout;
  EXPECT_EQ(client.get(trickling.url("/")), std::nullopt);
}

class Geocoding : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    db_ = new TestDatabase();
    db_->execAll({
        "CREATE TABLE EINSAETZE (EINSATZNUMMER INTEGER NOT NULL PRIMARY KEY, ORT VARCHAR(100), "
        "ORTSTEIL VARCHAR(100), STRASSE VARCHAR(100), HAUSNUMMER VARCHAR(20), OBJEKTNAME VARCHAR(200), "
        "KOORDX DOUBLE PRECISION, KOORDY DOUBLE PRECISION)",
        "CREATE TABLE STRASSEN (ID INTEGER NOT NULL PRIMARY KEY, STRASSE VARCHAR(100), ORT VARCHAR(100), "
        "ORTSTEIL VARCHAR(100), PLZ VARCHAR(10), KOORDX DOUBLE PRECISION, KOORDY DOUBLE PRECISION)",
        "CREATE TABLE OBJEKTE (ID INTEGER NOT NULL PRIMARY KEY, OBJEKT VARCHAR(200), ORT VARCHAR(100), "
        "STRASSE VARCHAR(100), HAUSNUMMER VARCHAR(20), KOORDX DOUBLE PRECISION, KOORDY DOUBLE PRECISION)",
    });
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  void SetUp() override {
    observer_ = addtelegramobserver([this](const std::string& telegram) { telegrams_.push_back(telegram); });
  }
  void TearDown() override { removetelegramobserver(observer_); }

  // A new incident at `strasse` 1a, Musterstadt-Mitte, at the object "Rathaus";
  // the street has coordinates 9,5 / 50,5 when known, PLZ 36037.
  static std::string incident(const std::string& strasse, bool streetKnown) {
    const std::string n = std::to_string(++lastNumber_);
    db_->exec("INSERT INTO EINSAETZE (EINSATZNUMMER, ORT, ORTSTEIL, STRASSE, HAUSNUMMER, OBJEKTNAME) VALUES (" +
              n + ", 'Musterstadt', 'Mitte', '" + strasse + "', '1a', 'Rathaus')");
    db_->exec("INSERT INTO STRASSEN (ID, STRASSE, ORT, ORTSTEIL, PLZ, KOORDX, KOORDY) VALUES (" + n + ", '" +
              strasse + "', 'Musterstadt', 'Mitte', '36037', " + (streetKnown ? "9.5, 50.5" : "NULL, NULL") + ")");
    return n;
  }

  static void addobject(const std::string& strasse, const std::string& koordx, const std::string& koordy) {
    db_->exec("INSERT INTO OBJEKTE (ID, OBJEKT, ORT, STRASSE, HAUSNUMMER, KOORDX, KOORDY) VALUES (" +
              std::to_string(++lastNumber_) + ", 'Rathaus', 'Musterstadt', '" + strasse + "', '1a', " + koordx +
              ", " + koordy + ")");
  }

  // A configuration with only [Koordinaten] URL and the given extra lines.
  std::string config(const std::string& url, const std::string& more = "") {
    return folder_.write("zirarivada.ini", "[Koordinaten]\nURL=" + url + "\n" + more);
  }

  void locate(const std::string& n, const std::string& iniPath) {
    TFDConnection connection;
    connection.Params = db_->connection.Params;
    connection.open();
    dokoordinate(connection, n, platform::IniFile(iniPath), {});
  }

  // The request line of the one request the service got.
  static std::string requestline(const RecordingServer& service) {
    const std::vector<std::string> heads = service.heads();
    EXPECT_EQ(heads.size(), 1u);
    return heads.empty() ? std::string() : heads[0].substr(0, heads[0].find("\r\n"));
  }

  // KOORDX and KOORDY as the database layer reads them ("" for NULL).
  static std::pair<std::string, std::string> coordinates(const std::string& n) {
    return {db_->value("SELECT KOORDX FROM EINSAETZE WHERE EINSATZNUMMER=" + n),
            db_->value("SELECT KOORDY FROM EINSAETZE WHERE EINSATZNUMMER=" + n)};
  }
  using XY = std::pair<std::string, std::string>;

  // The telegrams expected after the incident got coordinates, or did not.
  static std::vector<std::string> announced(const std::string& n, bool written = true) {
    return written ? std::vector<std::string>{"MAP|EINSATZ|" + n} : std::vector<std::string>{};
  }

  static TestDatabase* db_;
  static int lastNumber_;
  TempFolder folder_{"zirageo"};
  std::vector<std::string> telegrams_;

private:
  int observer_ = 0;
};

TestDatabase* Geocoding::db_ = nullptr;
int Geocoding::lastNumber_ = 100;

// An object at the address settles it without the service; one with only
// half its coordinates writes nothing at all.
TEST_F(Geocoding, ObjectCoordinatesComeFirstWithoutAskingTheService) {
  const std::pair<const char*, XY> cases[] = {
      {"50.5512", {"9,6801", "50,5512"}},
      {"NULL", {"", ""}},
  };
  for (const auto& [koordy, stored] : cases) {
    SCOPED_TRACE(koordy);
    telegrams_.clear();
    RecordingServer service({200, place("50.2", "8.6")});
    const std::string strasse = std::string("Marktplatz ") + koordy;
    const std::string n = incident(strasse, true);
    addobject(strasse, "9.6801", koordy);
    locate(n, config(service.url("/search?q=%STRASSE%")));
    EXPECT_EQ(coordinates(n), stored);
    EXPECT_EQ(telegrams_, announced(n, !stored.first.empty()));
    EXPECT_TRUE(service.heads().empty());
  }
}

TEST_F(Geocoding, ServiceReplyOrStreetCoordinates) {
  struct Case {
    const char* what;
    RecordingServer::Answer answer;
    XY stored; // KOORDX, KOORDY
  };
  const Case cases[] = {
      {"place in the service area", {200, place("50.2", "8.6")}, {"8,6", "50,2"}},
      {"latitude up to 20 goes to X", {200, place("12.5", "52.25")}, {"12,5", "52,25"}},
      {"decimal commas", {200, place("50,25", "8,75")}, {"8,75", "50,25"}},
      {"no place found: street", {200, kNoPlace}, {"9,5", "50,5"}},
      {"HTTP error: street", {500, place("50.2", "8.6")}, {"9,5", "50,5"}},
      {"latitude not a number: nothing", {200, place("50.2 N", "8.6")}, {"", ""}},
      {"longitude not a number: nothing", {200, place("50.2", "8.6 OR 1=1")}, {"", ""}},
      {"empty latitude: nothing", {200, place("", "8.6")}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telegrams_.clear();
    RecordingServer service(c.answer);
    const std::string n = incident("Am Markt", true);
    locate(n, config(service.url("/search?q=%STRASSE%")));
    EXPECT_EQ(coordinates(n), c.stored);
    EXPECT_EQ(telegrams_, announced(n, !c.stored.first.empty()));
    EXPECT_EQ(service.heads().size(), 1u);
  }
}

TEST_F(Geocoding, SilentServiceFallsBackToTheStreet) {
  // Answers only long after the read timeout; a client that waited for it
  // would store the service's place instead of the street.
  RecordingServer service({200, place("50.2", "8.6"), std::chrono::seconds(10)});
  const std::string n = incident("Bahnhofstraße", true);
  locate(n, config(service.url("/search?q=%STRASSE%")));
  EXPECT_EQ(coordinates(n), XY("9,5", "50,5"));
  EXPECT_EQ(telegrams_, announced(n));
  EXPECT_EQ(service.heads().size(), 1u);
}

TEST_F(Geocoding, NoSourceWritesNothing) {
  RecordingServer service({200, kNoPlace});
  const std::string n = incident("Feldweg", false);
  locate(n, config(service.url("/search?q=%STRASSE%")));
  EXPECT_EQ(coordinates(n), XY("", ""));
  EXPECT_TRUE(telegrams_.empty());
}

TEST_F(Geocoding, UnreachableServiceFallsBackToTheStreet) {
  std::string url;
  {
    RecordingServer gone({});
    url = gone.url("/search");
  } // nobody listens on the port any more
  const std::string n = incident("Ringstraße", true);
  locate(n, config(url));
  EXPECT_EQ(coordinates(n), XY("9,5", "50,5"));
}

TEST_F(Geocoding, RequestCarriesTheAddressAndUserAgent) {
  RecordingServer service({200, kNoPlace});
  const std::string n = incident("Große Straße", false);
  db_->exec("UPDATE EINSAETZE SET ORT='Bad Salzschlirf' WHERE EINSATZNUMMER=" + n);
  db_->exec("UPDATE STRASSEN SET ORT='Bad Salzschlirf' WHERE ID=" + n);
  locate(n, config(service.url("/search?q=%STRASSE%+%Hausnummer%+,%plz%+%ort%&city=%ORT%&part=%OrtsTeil%")));
  EXPECT_EQ(requestline(service),
            "GET /search?q=Grosse%20Strasse+1a+,36037+Bad%20Salzschlirf&city=Bad%20Salzschlirf&part=Mitte HTTP/1.1");
  const std::vector<std::string> heads = service.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_NE(heads[0].find("\r\nUser-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; "
                          "Trident/5.0; MAAU)\r\n"),
            std::string::npos)
      << heads[0];
}

// What the service receives is the address alone: its "&", "#", "+" and "%"
// neither add parameters, nor end the query, nor turn into other characters.
TEST_F(Geocoding, AddressCharactersStayInsideTheirParameter) {
  RecordingServer service({200, kNoPlace});
  const std::string n = incident("Weg 1&format=json#x", false);
  db_->exec("UPDATE EINSAETZE SET HAUSNUMMER='3+4', ORT='100% Dorf' WHERE EINSATZNUMMER=" + n);
  locate(n, config(service.url("/search?q=%STRASSE%&nr=%HAUSNUMMER%&ort=%ORT%&format=xml")));
  EXPECT_EQ(requestline(service),
            "GET /search?q=Weg%201%26format%3Djson%23x&nr=3%2B4&ort=100%25%20Dorf&format=xml HTTP/1.1");
}

TEST_F(Geocoding, RequestGoesThroughTheProxy) {
  RecordingServer proxy({200, place("50.2", "8.6")});
  const std::string n = incident("Lindenallee", true);
  locate(n, config("http://geocoder.invalid/search?q=%STRASSE%", "[Proxy]\nServer=127.0.0.1\nPort=" +
                                                                    std::to_string(proxy.port()) +
                                                                    "\nUser=leitstelle\nPasswort=geheim\n"));
  EXPECT_EQ(coordinates(n), XY("8,6", "50,2"));
  const std::vector<std::string> heads = proxy.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].rfind("GET http://geocoder.invalid/search?q=Lindenallee HTTP/1.1\r\n", 0), 0u) << heads[0];
  EXPECT_NE(heads[0].find("\r\nProxy-Authorization: Basic bGVpdHN0ZWxsZTpnZWhlaW0=\r\n"), std::string::npos)
      << heads[0];
}

TEST_F(Geocoding, ProxyWithoutUserSendsNoCredentials) {
  RecordingServer proxy({200, kNoPlace});
  const std::string n = incident("Birkenweg", true);
  locate(n, config("http://geocoder.invalid/search", "[Proxy]\nServer=127.0.0.1\nPort=" +
                                                         std::to_string(proxy.port()) + "\n"));
  const std::vector<std::string> heads = proxy.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].rfind("GET http://geocoder.invalid/search HTTP/1.1\r\n", 0), 0u) << heads[0];
  EXPECT_EQ(heads[0].find("Proxy-Authorization"), std::string::npos) << heads[0];
}

TEST_F(Geocoding, OnlyWholeIncidentNumbersOfExistingIncidents) {
  RecordingServer service({200, place("50.2", "8.6")});
  const std::string n = incident("Schulstraße", true);
  const std::string ini = config(service.url("/search"));
  const std::vector<std::string> numbers = {n + " OR 1=1", "0 OR EINSATZNUMMER>0", "x", "", "99999"};
  for (const std::string& number : numbers) {
    locate(number, ini);
    EXPECT_EQ(coordinates(n), XY("", "")) << number;
  }
  EXPECT_TRUE(telegrams_.empty());
  EXPECT_TRUE(service.heads().empty());
}
