/*
 * Builds and tears down the service host. FormCreate reads the ini, opens the log, connects the
 * database (creating the default one when it is missing), fills the session table and starts the
 * HTTP server, in that order. FormClose takes these down with the server first and the log last. A
 * file-level pointer records the last constructed host so that free functions such as the telegram
 * hand-over can reach it. The HTTP server gets two handlers: the router for full requests, and the
 * static-file quick path for its network threads.
 */
#include "host/vudided_ave.h"

#include "admin/mdldbcreate.h"
#include "admin/mdldbupdate.h"
#include "host/mdlgetsql.h"
#include "pages/mdlcorefunctions.h"

#include <cstdio>
#include <stdexcept>

namespace {

Rizarudivudadoz* gInstance = nullptr;

constexpr const char* kVersion = "2.7.0";
// Tried once when starting on the configured port fails.
constexpr int kFallbackPort = 112;

// The connection data line must not carry the password in the clear.
std::string connectiondataline(const std::vector<std::string>& params) {
  std::string text = "Verbindungsdaten: ";
  for (const std::string& line : params) {
    // The length test leaves a bare "Password=" (exactly 9 characters) unmasked, so the log shows
    // that no password was set.
    if (line.starts_with("Password=") && line.size() > 9) text += "Password=********";
    else text += line;
    text += "\r\n";
  }
  return text;
}

} // namespace

Rizarudivudadoz::Rizarudivudadoz(std::string programFolder, QObject* parent)
    : QObject(parent), programFolder_(std::move(programFolder)), staticFiles_(programFolder_ + "html") {
  gInstance = this;
  connect(&sessiontimer_, &QTimer::timeout, this, &Rizarudivudadoz::sessiontimerTimer);
}

Rizarudivudadoz::~Rizarudivudadoz() {
  FormClose();
  // Only clears the pointer if no later host has replaced it.
  if (gInstance == this) gInstance = nullptr;
}

Rizarudivudadoz* Rizarudivudadoz::instance() { return gInstance; }

void Rizarudivudadoz::FormCreate() {
  try {
    log_ = std::make_unique<TLogFile>();
    // A raw view of log_ for other units; FormClose clears it before log_ is released.
    LogFileSys = log_.get();
    // Trouble with the log file itself goes to the window or console, since the log cannot record
    // it.
    log_->onFileTrouble = [this](const std::string& line) { logmemo(line); };
    log_->LogFileOpen(programFolder_ + "zirarivada.log", logDEBUG);
    registerhostlog(LogFileSys);

    version = kVersion;
    addloglevel(logNOTICE, "ZIRArivada wird gestartet, bitte warten...");
    ini = std::make_unique<platform::IniFile>(programFolder_ + "zirarivada.ini");
    configurelogrotation(*log_, *ini);
    documentFolders = DocumentFolders::fromini(*ini, programFolder_);
    // Read here because servefullmetro must be set before the server runs.
    staticFiles_.servefullmetro(ini->readBool("Oberflaeche", "MetroVollstaendig", false));
    kartenkacheln = ini->readString("Lagekarte", "Kacheln", "");
    kartennamensnennung = ini->readString("Lagekarte", "Namensnennung", "");

    // Only the default file beside the program is created when missing; a
    // database the ini names must be there.
    const std::string configuredDatabase = ini->readString("Database", "Database", "");
    // Without a configured database, the file VAZI.fdb beside the program is used; the user
    // defaults to SYSDBA and the password to empty.
    database.Params = {
        "DriverID=FB",
        "Protocol=local",
        "Database=" + (configuredDatabase.empty() ? programFolder_ + "VAZI.fdb" : configuredDatabase),
        "User_Name=" + ini->readString("Database", "User", "SYSDBA"),
        "Password=" + ini->readString("Database", "Passwort", ""),
        "CharacterSet=win1252",
    };
    addloglevel(logNOTICE, connectiondataline(database.Params));

    if (configuredDatabase.empty()) {
      // A generated admin password is shown once through announcepassword and never reaches the
      // log.
      const DatabaseCreation created = createdatabaseifmissing(database.Params, demo);
      if (!created.generatedPassword.empty()) announcepassword(created.generatedPassword);
    } else {
      requireconfigureddatabase(configuredDatabase);
    }
    registermainconnection(&database);
    // Set before open so that the hook is in place when this connection is made.
    database.afterConnect = [this] { databaseAfterConnect(); };
    database.open();
    addloglevel(logNOTICE, "Mit Datenbank verbunden.");

    // The table is there before the first request can arrive: a login
    // answered in between would otherwise create no session.
    sessioncount = 1;
    sessions = std::make_unique<TSessionList>();
    // Only a positive AblaufSekunden replaces the table's default lifetime; the timer interval is
    // derived from whichever lifetime results.
    if (const long seconds = ini->readInteger("Sitzung", "AblaufSekunden", 0); seconds > 0)
      sessions->lifetime = std::chrono::seconds(seconds);
    sessiontimer_.setInterval(refreshinterval(sessions->lifetime));
    sessiontimer_.start(); // sweeps the table, so it runs while the table does
    startHttpServer();
    addloglevel(logNOTICE, "HTTP-Server an Port " + std::to_string(httpPort_) + " gestartet.");
    addloglevel(logNOTICE, "DIVUduz gestartet.");
  } catch (const std::exception& e) {
    const std::string message = std::string("Fehler beim Starten von ZIRArivada: ") + e.what();
    addloglevel(logCRITICAL, message); // nothing when the log itself failed
    // Rethrown as runtime_error carrying the full German message; the original exception type does
    // not reach the caller.
    throw std::runtime_error(message);
  }
}

void Rizarudivudadoz::databaseAfterConnect() {
  loadstatusfarben();
  dodbupdate();
  // The update may just have hashed the stored passwords; the flag read with
  // the colours would then still say "plain" and refuse every password change.
  pwhashed = getoption("PASSENC", "0") == "1";
  organisation = getoption("ORGANISATION", "");
}

void Rizarudivudadoz::startHttpServer() {
  platform::HttpServerConfig config;
  // The port defaults to 80 and TLS to off; the certificate and key are always looked for beside
  // the program.
  config.port = static_cast<std::uint16_t>(ini->readInteger("HTTP-Server", "Port", 80));
  config.tls = ini->readBool("HTTP-Server", "SSL", false);
  config.certificateFile = programFolder_ + "ssl.cer";
  config.privateKeyFile = programFolder_ + "ssl.key";
  // Limits against clients that would hold the service; a value below 1 keeps the default.
  const auto positive = [this](const char* key, std::size_t defaultValue) {
    const long value = ini->readInteger("HTTP-Server", key, 0);
    return value > 0 ? static_cast<std::size_t>(value) : defaultValue;
  };
  const auto seconds = [&positive](const char* key, std::chrono::seconds defaultValue) {
    return std::chrono::seconds(positive(key, static_cast<std::size_t>(defaultValue.count())));
  };
  // Byte limits are configured in KB or MB: the default is divided down for the lookup and the
  // result multiplied back, so a default that is not a whole number of KB loses its remainder.
  config.maxBodyBytes = positive("FormularMaxKB", config.maxBodyBytes / 1024) * 1024;
  config.maxUploadBytes =
      positive("UploadMaxMB", config.maxUploadBytes / (1024 * 1024)) * 1024 * 1024;
  config.maxConnectionsPerAddress =
      positive("VerbindungenJeAdresse", config.maxConnectionsPerAddress);
  config.maxRequestsPerAddress = positive("AnfragenJeAdresse", config.maxRequestsPerAddress);
  config.maxConnections = positive("VerbindungenGesamt", config.maxConnections);
  // Thread counts fall back to 0 rather than to the config's own value, unlike the other limits.
  config.workerThreads = positive("Arbeitsthreads", 0);
  config.networkThreads = positive("Netzwerkthreads", 0);
  config.headerTimeout = seconds("KopfSekunden", config.headerTimeout);
  config.idleTimeout = seconds("LeerlaufSekunden", config.idleTimeout);
  config.transferGrace = seconds("SchonfristSekunden", config.transferGrace);
  config.minTransferRate = positive("MindestrateKB", config.minTransferRate / 1024) * 1024;
  // A host field rather than a server setting; it keeps kDefaultUploadFiles (50) unless a positive
  // value is configured.
  maxUploadFiles = positive("DateienJeAnfrage", maxUploadFiles);
  secure = config.tls;
  // The second handler runs on the network threads before routing; when answerquick returns false,
  // the request goes on to the router.
  http_ = std::make_unique<platform::HttpServer>(
      [this](platform::RequestInfo& request, platform::ResponseInfo& response) {
        httpCommandGet(request, response);
      },
      [this](const platform::QuickRequest& request, platform::QuickAnswer& answer) {
        return staticFiles_.answerquick(request, answer);
      });
  // If the configured port cannot be started, one retry on kFallbackPort follows; should that also
  // fail, the exception leaves FormCreate.
  try {
    http_->start(config);
  } catch (const std::exception&) {
    config.port = kFallbackPort;
    http_->start(config);
  }
  // Read back from the server rather than from config, since the fallback may have changed the
  // port.
  httpPort_ = http_->port();
  httpAfterBind(httpPort_);
}

void Rizarudivudadoz::httpAfterBind(std::uint16_t port) {
  logmemo("HTTP-Server erreichbar auf Port \"" + std::to_string(port) + "\"");
}

void Rizarudivudadoz::FormClose() {
  // Without a log, FormCreate never got past its first step; this check also makes the
  // destructor's call return at once after an earlier FormClose.
  if (!log_) return;
  addloglevel(logNOTICE, "DIVUduz wird heruntergefahren.");
  // The server stops before the sessions, ini and database its handlers use are released.
  if (http_) http_->stop();
  http_.reset();
  addloglevel(logNOTICE, "DIVUduz beendet.");
  sessiontimer_.stop();
  sessions.reset();
  ini.reset();
  database.close();
  // The log goes last, after every step that may still write to it.
  registerhostlog(nullptr);
  LogFileSys = nullptr;
  log_.reset();
}

void Rizarudivudadoz::sessiontimerTimer() {
  // The timer may fire only between FormCreate and FormClose, but the null check covers any tick
  // outside that span.
  if (sessions) clearsessions(*sessions);
}

void Rizarudivudadoz::sendtelegramm(const std::string&) {
  // The single delivery point for change telegrams; nothing is delivered yet.
}

// Shown once on the console and in the window, never written to the log file.
void Rizarudivudadoz::announcepassword(const std::string& password) {
  const std::string line =
      "Neue Datenbank angelegt. Anmeldung als \"admin\" mit dem Kennwort: " + password;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (logmemoAppend) logmemoAppend(line);
}

void Rizarudivudadoz::logmemo(const std::string& line) {
  // Without a window callback the line goes to stdout; flushing in both cases keeps console output
  // in step.
  if (logmemoAppend) logmemoAppend(line);
  else std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}
