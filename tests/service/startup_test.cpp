/*
 * Runs the service as its own process through the RunningService fixture and checks it from
 * outside. It covers the order of the start and shutdown log lines, a log that grows across starts
 * and rotates by the configured size, and the refusal of a database that cannot be opened or is
 * missing. It also covers the built-in and fallback ports, HTTP limits taken from the ini, and
 * HTTPS. Most tests write zirarivada.ini with CRLF line ends through setIni before starting, then
 * inspect the log, the process output or the folder after stop. Configured ports come from
 * freeport so that tests do not compete for them.
 */
#include "servicefixture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>

namespace {

namespace asio = boost::asio;

// Finds the first occurrence of a log line. A missing line is a non-fatal failure naming it, and
// the npos returned is larger than any real offset, so an ordering check that puts it before a
// later line fails as well.
std::size_t positionOf(const std::string& log, const std::string& line) {
  const auto at = log.find(line);
  EXPECT_NE(at, std::string::npos) << "missing: " << line;
  return at;
}

using StartupTest = RunningService;

TEST_F(StartupTest, LogsTheSequenceAndShutsDownOnSigterm) {
  // The password is set only so that the log can be checked to show it masked as ******** and
  // never as the value itself.
  service_.setIni("[Database]\r\nPasswort=geheim\r\n[HTTP-Server]\r\nPort=" +
                  std::to_string(freeport()) + "\r\n");
  startService();
  EXPECT_EQ(service_.stop(), 0);
  const std::string log = service_.log();
  const std::size_t start = positionOf(log, "Hinweis   | ZIRArivada wird gestartet, bitte warten...");
  // The connection data line writes CR and LF as <CR><LF> between parameters; the database path is
  // the fixture folder plus VAZI.fdb, the file this first start creates.
  const std::size_t data = positionOf(log, "Hinweis   | Verbindungsdaten: DriverID=FB<CR><LF>Protocol=local<CR><LF>Database=" +
                                               service_.folder().path() + "VAZI.fdb<CR><LF>User_Name=SYSDBA<CR><LF>Password=********<CR><LF>CharacterSet=win1252<CR><LF>");
  const std::size_t connected = positionOf(log, "Hinweis   | Mit Datenbank verbunden.");
  const std::size_t port = positionOf(log, "Hinweis   | HTTP-Server an Port " + std::to_string(service_.port()) + " gestartet.");
  const std::size_t started = positionOf(log, "Hinweis   | DIVUduz gestartet.");
  const std::size_t stopping = positionOf(log, "Hinweis   | DIVUduz wird heruntergefahren.");
  const std::size_t stopped = positionOf(log, "Hinweis   | DIVUduz beendet.");
  EXPECT_LT(start, data);
  EXPECT_LT(data, connected);
  EXPECT_LT(connected, port);
  EXPECT_LT(port, started);
  EXPECT_LT(started, stopping);
  EXPECT_LT(stopping, stopped);
  EXPECT_EQ(log.find("geheim"), std::string::npos);
  EXPECT_EQ(log.find("Fehler"), std::string::npos) << "a new database's update refuses nothing";
  EXPECT_TRUE(std::filesystem::exists(service_.folder().path() + "VAZI.fdb"));
}

TEST_F(StartupTest, ASecondStartAppendsAndAppliesNoUpdate) {
  startService();
  service_.stop();
  // The log length after the first run marks where the second run's lines begin; taking the rest
  // as the second run presumes the log is appended to, not rewritten.
  const std::size_t firstLength = service_.log().size();
  ASSERT_TRUE(service_.start()) << service_.output();
  service_.stop();
  const std::string second = service_.log().substr(firstLength);
  EXPECT_NE(second.find("ZIRArivada wird gestartet"), std::string::npos);
  EXPECT_EQ(second.find("Fehler bei Exec-SQL"), std::string::npos) << second;
}

// The limit applies from the line after the configuration is read: a log
// already beyond it moves aside at once. (The second start, which logs no
// database update.)
TEST_F(StartupTest, RotatesTheLogByTheConfiguredSize) {
  startServiceOnReadyDatabase();
  service_.stop();
  // A 35-byte prefix, 1100 x and CRLF make 1137 bytes, already over the 1024 bytes that
  // MaxGroesseKB=1 allows.
  const std::string earlier = "01.01.24 | 00:00:00 | Hinweis   | " + std::string(1100, 'x') + "\r\n";
  service_.folder().write("zirarivada.log", earlier);
  service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) +
                  "\r\n[Logdatei]\r\nMaxGroesseKB=1\r\nAlteDateien=2\r\n");
  startService();
  service_.stop();
  // The planted log must have moved to zirarivada.log.1; .2 is read too if present, so the joined
  // history can be checked to start with the planted line and to hold the shutdown line.
  ASSERT_TRUE(std::filesystem::exists(service_.folder().path() + "zirarivada.log.1"));
  std::string history; // the old files, the oldest first, then the log
  for (const char* name : {"zirarivada.log.2", "zirarivada.log.1", "zirarivada.log"})
    if (std::filesystem::exists(service_.folder().path() + name)) history += service_.folder().read(name);
  EXPECT_TRUE(history.starts_with(earlier)) << history;
  EXPECT_NE(history.find("DIVUduz beendet.\r\n"), std::string::npos) << history;
  // The current log stays within the configured 1024 bytes after the whole start and stop.
  EXPECT_LE(service_.log().size(), 1024u);
}

TEST_F(StartupTest, ADatabaseThatCannotBeOpenedStopsStartUp) {
  // A path under a folder that does not exist; start fails, and the process output carries the
  // start error.
  service_.setIni("[Database]\r\nDatabase=/nonexistent-folder/sub/VAZI.fdb\r\n");
  EXPECT_FALSE(service_.start());
  EXPECT_NE(service_.output().find("Fehler beim Starten von ZIRArivada: "), std::string::npos)
      << service_.output();
}

// A database the ini names is never made anew: a typing error or a share not
// mounted would otherwise put staff into an empty database.
TEST_F(StartupTest, AMissingConfiguredDatabaseIsRefusedAndNothingCreated) {
  const std::string missing = service_.folder().path() + "Einsatz/VAZI.fdb";
  // The folder exists but the file does not, so the refusal concerns only the missing file.
  std::filesystem::create_directory(service_.folder().path() + "Einsatz");
  service_.setIni("[Database]\r\nDatabase=" + missing + "\r\n[HTTP-Server]\r\nPort=" +
                  std::to_string(freeport()) + "\r\n");
  EXPECT_FALSE(service_.start());
  const std::string message = "Fehler beim Starten von ZIRArivada: Die in zirarivada.ini eingetragene Datenbank \"" +
                              missing + "\" ist nicht vorhanden.";
  EXPECT_NE(service_.output().find(message), std::string::npos) << service_.output();
  EXPECT_NE(service_.log().find(message), std::string::npos) << service_.log();
  // Start stops before the HTTP server is started, and neither the named path nor the default
  // VAZI.fdb in the folder is created.
  EXPECT_EQ(service_.log().find("HTTP-Server an Port"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(service_.folder().path() + "VAZI.fdb"));
  EXPECT_EQ(service_.output().find("Kennwort"), std::string::npos) << "no administrator made";
}

// The built-in port 80 and the fallback 112 need the right to bind them; one
// test covers both so that no two tests compete for them.
TEST_F(StartupTest, DefaultsAndTheFallbackPort) {
  asio::io_context io;
  // Binds an IPv4 acceptor on the port and returns it, or null when binding throws.
  auto reserve = [&io](std::uint16_t port) -> std::unique_ptr<asio::ip::tcp::acceptor> {
    try {
      return std::make_unique<asio::ip::tcp::acceptor>(
          io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port));
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  // The probe acceptors are temporaries released at the end of this statement, so both ports are
  // free again before the service starts.
  if (!reserve(112) || !reserve(80)) GTEST_SKIP() << "ports 80 and 112 cannot be bound here";

  // Without the ini every setting takes its default.
  std::filesystem::remove(service_.folder().path() + "zirarivada.ini");
  startServiceOnReadyDatabase(); // every default: port 80
  EXPECT_EQ(service_.port(), 80);
  service_.stop();

  const std::uint16_t taken = freeport();
  // The occupier holds the configured port to the end of the test, so the service cannot bind it
  // and must fall back to 112, where it still serves a file.
  auto occupier = reserve(taken);
  ASSERT_TRUE(occupier);
  service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(taken) + "\r\n");
  startService();
  EXPECT_EQ(service_.port(), 112);
  EXPECT_EQ(get("/css/style.css").status, 200);
  service_.stop();
  EXPECT_NE(service_.log().find("HTTP-Server an Port 112 gestartet."), std::string::npos);
}

TEST_F(StartupTest, HttpServerLimitsComeFromTheIni) {
  // FormularMaxKB=1 allows a form of 1024 bytes and answers one of 1025 with 413;
  // VerbindungenJeAdresse=2 keeps two connections from one address and closes a third within ten
  // seconds.
  service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) +
                  "\r\nFormularMaxKB=1\r\nVerbindungenJeAdresse=2\r\n");
  startService();
  HttpClient client(service_.port());
  HttpClient second(service_.port());
  HttpClient third(service_.port());
  EXPECT_TRUE(third.waitClosed(std::chrono::seconds(10)));

  EXPECT_EQ(client.postForm("/service.html", std::string(1024, 'a')).status, 200);
  EXPECT_EQ(client.postForm("/service.html", std::string(1025, 'a')).status, 413);
}

TEST_F(StartupTest, ServesHttpsWithTheFolderCertificate) {
  // Writes ssl.cer and ssl.key, the names the program looks for.
  makeSelfSignedCertificate(service_.folder().path());
  // With SSL=1 a TLS client on the configured port gets the style sheet with its content type.
  service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\nSSL=1\r\n");
  startServiceOnReadyDatabase();
  HttpClientOptions tls;
  tls.tls = true;
  HttpClient client(service_.port(), tls);
  const HttpReply reply = client.get("/css/style.css");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/css");
}

} // namespace
