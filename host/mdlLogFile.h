#pragma once
// The log: zirarivada.log (Windows-1252, CR LF, flushed per line, rotated by
// size) and an optional UDP syslog sink.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

enum TLogLevel : int {
  logEMERG = 0,
  logALERT = 1,
  logCRITICAL = 2,
  logERROR = 3,
  logWARNING = 4,
  logNOTICE = 5,
  logINFO = 6,
  logDEBUG = 7,
};

enum class TLoggingSink { logFile, logSyslogServer };
using TLoggingSinks = std::set<TLoggingSink>;

struct TKonfigSyslog {
  std::string Server;
  int Port = 514;
  std::string Facility;
  int LogLevel = logDEBUG;
};

namespace platform {
class IniFile;
class SyslogSender;
} // namespace platform

class TLogFile {
public:
  TLogFile();
  ~TLogFile(); // closes both sinks

  bool LogFileOpen(const std::string& fileName, int level); // throws std::runtime_error
  bool LogFileClose();
  // A line that would take the file beyond maxBytes first moves it to
  // name.1 (older ones to .2 … .keptFiles, the oldest is dropped) and begins
  // a new file, so no line is split. maxBytes 0: no limit.
  void SetRotation(std::uintmax_t maxBytes, int keptFiles);
  static constexpr std::uintmax_t kDefaultMaxBytes = 10 * 1024 * 1024;
  static constexpr int kDefaultKeptFiles = 3;
  bool SysLogSrvOpen(const std::string& server, int port, int level, const std::string& facilityName);
  bool SysLogSrvOpen(const TKonfigSyslog& config);
  bool SysLogSrvClose();

  void SetLevel(int level, const TLoggingSinks& sinks);
  int GetLevel(TLoggingSink sink) const;
  int GetLevel(int sink) const; // -1 for a value that is no sink

  void Add(int level, const std::string& text);
  void Add(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Told once when lines can no longer be written to the file (a full disk)
  // and once when they can again; the lines in between are lost, each line
  // is written whole or not at all. Called with the log's lock held: it must
  // not log.
  std::function<void(const std::string&)> onFileTrouble;

  static std::string GetLevelString(int level);
  static int StringToSysLogFacility(const std::string& name, int defaultFacility);
  static int LogLevelToSysLogSeverity(int level, int defaultSeverity);

private:
  struct KonfigLogFile {
    bool started = false;
    int level = logDEBUG;
    int fd = -1;
    std::string path;
    std::uintmax_t size = 0; // bytes in the file
    std::uintmax_t maxBytes = kDefaultMaxBytes;
    int keptFiles = kDefaultKeptFiles;
  };
  void WriteFileLine(int level, const std::string& clean);
  bool WriteWholeLine(const std::string& line);
  std::uintmax_t lostLines_ = 0; // since the file last took a line
  void RotateLogFile();
  struct KonfigSyslogServer { bool started = false; int level = logDEBUG; int facility = 1;
                              std::unique_ptr<platform::SyslogSender> sender; };
  KonfigLogFile KonfigLogFile_;
  KonfigSyslogServer KonfigSyslogServer_;
};

// The log object every thread writes through (the host's LogFileSys). Lines
// are serialised by one lock, which stands in for the hand-off to the main
// thread: the call returns once the line is on disk.
void registerhostlog(TLogFile* log);
TLogFile* hostlog();

// Writes at level 0 ("EMERGENCY") from any thread.
void addlogsync(const std::string& text);
// Writes at the given level from any thread (start-up and shutdown lines).
void addloglevel(int level, const std::string& text);

// The rotation of the section [Logdatei] of zirarivada.ini: MaxGroesseKB
// (10240, 0 for no limit) and AlteDateien (3).
void configurelogrotation(TLogFile& log, const platform::IniFile& ini);
