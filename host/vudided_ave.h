#pragma once
// The service host: owner of everything that lives as long as the program
// (configuration, log, main database connection, HTTP server, session table,
// status colours), its start-up and shutdown sequences, and the router.
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/staticanswer.h"
#include "pages/documentfolders.h"
#include "platform/httpserver.h"
#include "platform/inifile.h"
#include "session/loginthrottle.h"
#include "session/mdlsessions.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class Rizarudivudadoz : public QObject {
  Q_OBJECT
public:
  // programFolder ends with "/".
  explicit Rizarudivudadoz(std::string programFolder, QObject* parent = nullptr);
  ~Rizarudivudadoz() override;

  static Rizarudivudadoz* instance(); // the single host, once constructed

  // Start-up sequence; throws std::runtime_error with the full German
  // message ("Fehler beim Starten von ZIRArivada: …") where it stops.
  void FormCreate();
  // Shutdown sequence.
  void FormClose();

  void databaseAfterConnect();
  void httpAfterBind(std::uint16_t port);
  void sessiontimerTimer();
  void sendtelegramm(const std::string& telegram);

  // The window's log box; the window connects to it, headless runs print it.
  std::function<void(const std::string&)> logmemoAppend;

  const std::string& programFolder() const { return programFolder_; }
  std::uint16_t port() const { return httpPort_; }

  // The router: the HTTP server's one request handler.
  void httpCommandGet(platform::RequestInfo& request, platform::ResponseInfo& response);

  // The main connection serves the main thread and the monitoring endpoint;
  // whoever uses it holds this lock.
  std::unique_lock<std::mutex> lockdatabase() { return std::unique_lock(databaseMutex_); }

  // Fields other units read; written on the main thread before the server runs.
  std::unique_ptr<platform::IniFile> ini;
  TLogFile* LogFileSys = nullptr;
  TFDConnection database;
  std::array<std::uint32_t, 10> statusfarben{};
  std::uint32_t einsatzklarcolor = 0, disponiertcolor = 0, undisponiertcolor = 0,
                nichteinsatzklarcolor = 0;
  std::string statusreihenfolge, nichteinsatzklarstatus;
  std::unique_ptr<TSessionList> sessions;
  std::uint32_t sessioncount = 0;
  // Failed logins per name and client address, shared by every kind of login; lives
  // as long as the host, so a request never finds it missing.
  LoginThrottle loginthrottle;
  std::string version;
  std::string organisation;
  // Background of the situation map ([Lagekarte] Kacheln, a URL template with
  // {z}/{x}/{y}, and Namensnennung, its attribution as plain text); without
  // a tile source the map draws on a plain background.
  std::string kartenkacheln, kartennamensnennung;
  bool pwhashed = false;
  // Files one multipart request may carry ([HTTP-Server] DateienJeAnfrage).
  static constexpr std::size_t kDefaultUploadFiles = 50;
  std::size_t maxUploadFiles = kDefaultUploadFiles;
  // Where files may lie that values name in file tags ([Dateilinks] Ordner).
  DocumentFolders documentFolders;
  bool secure = false; // listening with TLS
  bool demo = false;   // fill a newly created database with demo data

private:
  void route(platform::RequestInfo& request, platform::ResponseInfo& response);
  // The sign of life for monitoring: a statement on the main connection.
  void answerguardian(platform::ResponseInfo& response);
  void logmemo(const std::string& line);
  void announcepassword(const std::string& password);
  void startHttpServer();

  std::mutex databaseMutex_;
  std::string programFolder_;
  // The html folder and the tactical signs; its answerquick runs on the
  // server's network threads, before a request reaches the router.
  StaticFiles staticFiles_;
  std::unique_ptr<TLogFile> log_;
  std::unique_ptr<platform::HttpServer> http_;
  std::uint16_t httpPort_ = 0;
  QTimer sessiontimer_;
};
