/*
 * Writes log lines to a local file and to a syslog server, each with its own level threshold, and
 * keeps one process-wide log that free functions reach. Add cleans the text once and passes it to
 * each started sink whose level admits it. File lines get a local-time prefix and the level name,
 * are converted to Windows-1252, end in CRLF and go out whole or not at all. The file rotates by
 * size before a line would overflow it, and lost lines are reported through onFileTrouble.
 * registerhostlog and addloglevel share a mutex, so lines written through addloglevel are
 * serialized.
 */
#include "host/mdlLogFile.h"

#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "platform/inifile.h"
#include "platform/syslogsender.h"
#include "platform/textcodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

struct FacilityName {
  const char* name;
  int code;
};

// Syslog facility codes by name; a name not in the table yields the caller's default.
constexpr std::array<FacilityName, 23> kFacilities = {{
    {"Kernel", 0},        {"UserLevel", 1},     {"MailSystem", 2},   {"SystemDaemon", 3},
    {"Security1", 4},     {"SysLogInternal", 5}, {"LPR", 6},         {"NNTP", 7},
    {"ClockDaemon1", 9},  {"Security2", 10},    {"FTPDaemon", 11},   {"NTP", 12},
    {"LogAudit", 13},     {"LogAlert", 14},     {"ClockDaemon2", 15}, {"LocalUse0", 16},
    {"LocalUse1", 17},    {"LocalUse2", 18},    {"LocalUse3", 19},   {"LocalUse4", 20},
    {"LocalUse5", 21},    {"LocalUse6", 22},    {"LocalUse7", 23},
}};

// tm_mon counts from 0, hence the +1, and tm_year % 100 keeps two year digits, giving "dd.mm.yy |
// hh:nn:ss | ".
std::string fileLinePrefix() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%02d.%02d.%02d | %02d:%02d:%02d | ", tm.tm_mday,
                tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return prefix;
}

// A missing or unreadable file counts as 0 bytes, so a new file starts its size count at zero.
std::uintmax_t filesize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// O_APPEND puts every write at the current end, and O_CLOEXEC keeps child processes from
// inheriting the descriptor.
int openforappend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Only registerhostlog and addloglevel take this mutex; calls made directly on a TLogFile do not.
std::mutex gLogMutex;
std::atomic<TLogFile*> gHostLog{nullptr};

} // namespace

TLogFile::TLogFile() = default;

TLogFile::~TLogFile() {
  LogFileClose();
  SysLogSrvClose();
}

// The size is seeded from the existing file, so rotation also counts what earlier runs appended.
// Failures throw rather than return false.
bool TLogFile::LogFileOpen(const std::string& fileName, int level) {
  LogFileClose();
  const std::filesystem::path path(normalizepath(fileName));
  if (path.has_parent_path() && !TryCreateDirectory(path.parent_path().string()))
    throw std::runtime_error("Log-Datei konnte nicht erstellt werden.");
  const int fd = openforappend(path.string());
  if (fd < 0) throw std::runtime_error("Log-Datei konnte nicht erstellt werden.");
  KonfigLogFile_.fd = fd;
  KonfigLogFile_.path = path.string();
  KonfigLogFile_.size = filesize(KonfigLogFile_.path);
  KonfigLogFile_.level = level;
  KonfigLogFile_.started = true;
  return true;
}

// maxBytes 0 switches rotation off (WriteFileLine tests max > 0); a negative count is stored as 0.
void TLogFile::SetRotation(std::uintmax_t maxBytes, int keptFiles) {
  KonfigLogFile_.maxBytes = maxBytes;
  KonfigLogFile_.keptFiles = keptFiles < 0 ? 0 : keptFiles;
}

// Failures are ignored like those of a write: a name that cannot be moved
// leaves the file in place, and it is tried again with the next line.
void TLogFile::RotateLogFile() {
  ::close(KonfigLogFile_.fd);
  const std::string& name = KonfigLogFile_.path;
  const auto numbered = [&name](int n) { return name + "." + std::to_string(n); };
  std::error_code ignored;
  const int kept = KonfigLogFile_.keptFiles;
  // With keptFiles 0 the current file itself is deleted and reopened empty. With 3, name.3 is
  // removed, .2 becomes .3, .1 becomes .2 and the file becomes .1.
  std::filesystem::remove(kept > 0 ? numbered(kept) : name, ignored);
  for (int n = kept - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ignored);
  if (kept > 0) std::filesystem::rename(name, numbered(1), ignored);
  KonfigLogFile_.fd = openforappend(name);
  // If the reopen fails, started turns false and file logging stops until LogFileOpen succeeds
  // again.
  KonfigLogFile_.started = KonfigLogFile_.fd >= 0;
  KonfigLogFile_.size = filesize(name);
}

bool TLogFile::LogFileClose() {
  // Closing twice is harmless because fd is reset to -1.
  if (KonfigLogFile_.fd < 0) return true;
  const bool ok = ::close(KonfigLogFile_.fd) == 0;
  KonfigLogFile_.fd = -1;
  KonfigLogFile_.started = false;
  return ok;
}

bool TLogFile::SysLogSrvOpen(const std::string& server, int port, int level,
                             const std::string& facilityName) {
  SysLogSrvClose();
  KonfigSyslogServer_.sender = std::make_unique<platform::SyslogSender>(server, port);
  // An unknown facility name falls back to code 1.
  KonfigSyslogServer_.facility = StringToSysLogFacility(facilityName, 1);
  KonfigSyslogServer_.level = level;
  KonfigSyslogServer_.started = true;
  return true;
}

bool TLogFile::SysLogSrvOpen(const TKonfigSyslog& config) {
  return SysLogSrvOpen(config.Server, config.Port, config.LogLevel, config.Facility);
}

bool TLogFile::SysLogSrvClose() {
  KonfigSyslogServer_.sender.reset();
  KonfigSyslogServer_.started = false;
  return true;
}

void TLogFile::SetLevel(int level, const TLoggingSinks& sinks) {
  if (sinks.contains(TLoggingSink::logFile)) KonfigLogFile_.level = level;
  if (sinks.contains(TLoggingSink::logSyslogServer)) KonfigSyslogServer_.level = level;
}

int TLogFile::GetLevel(TLoggingSink sink) const {
  return sink == TLoggingSink::logFile ? KonfigLogFile_.level : KonfigSyslogServer_.level;
}

int TLogFile::GetLevel(int sink) const {
  switch (sink) {
  case static_cast<int>(TLoggingSink::logFile): return GetLevel(TLoggingSink::logFile);
  case static_cast<int>(TLoggingSink::logSyslogServer): return GetLevel(TLoggingSink::logSyslogServer);
  default: return -1;
  }
}

// A sink takes a line when its level is at least the line's level. With a sink level of 4, levels
// 0 to 4 pass and 5 to 7 are dropped.
void TLogFile::Add(int level, const std::string& text) {
  const std::string clean = ReplaceNonPrintableChars(text);
  if (KonfigLogFile_.started && KonfigLogFile_.level >= level) WriteFileLine(level, clean);
  if (KonfigSyslogServer_.started && KonfigSyslogServer_.level >= level)
    KonfigSyslogServer_.sender->send(KonfigSyslogServer_.facility,
                                     LogLevelToSysLogSeverity(level, logNOTICE), clean);
}

// The size > 0 test lets a single line longer than maxBytes go into an empty file instead of
// rotating on every line. With maxBytes 1000, size 980 and a 30-byte line, the file rotates first.
void TLogFile::WriteFileLine(int level, const std::string& clean) {
  const std::string line =
      platform::utf8ToCp1252(fileLinePrefix() + GetLevelString(level) + " | " + clean) + "\r\n";
  const std::uintmax_t max = KonfigLogFile_.maxBytes;
  if (max > 0 && KonfigLogFile_.size > 0 && KonfigLogFile_.size + line.size() > max) {
    RotateLogFile();
    if (!KonfigLogFile_.started) return;
  }
  if (!WriteWholeLine(line)) {
    // Only the first lost line raises onFileTrouble; later losses are just counted.
    if (lostLines_++ == 0 && onFileTrouble)
      onFileTrouble("Die Logdatei " + KonfigLogFile_.path + " kann nicht geschrieben werden (" + std::strerror(errno) +
                    "); der Dienst läuft weiter, Logzeilen gehen verloren.");
    return;
  }
  if (lostLines_ == 0) return;
  const std::string notice = "Die Logdatei wird wieder geschrieben; " + std::to_string(lostLines_) +
                             " Zeilen konnten nicht geschrieben werden.";
  // The counter is cleared before the notice is written, so the recursive call ends after one
  // line.
  lostLines_ = 0;
  if (onFileTrouble) onFileTrouble(notice);
  WriteFileLine(logNOTICE, notice);
}

// The line goes out whole (and counts towards the file's size) or not at
// all: what a full disk let through is cut off again, so a line is never
// split and the next one starts cleanly.
bool TLogFile::WriteWholeLine(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(KonfigLogFile_.fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written == line.size()) {
    KonfigLogFile_.size += written;
    return true;
  }
  // errno is taken before ftruncate can change it. A write that returned 0 leaves errno unset and
  // is reported as ENOSPC, and the caller's strerror then shows this error.
  const int error = errno == 0 ? ENOSPC : errno;
  if (written > 0 && ::ftruncate(KonfigLogFile_.fd, static_cast<off_t>(KonfigLogFile_.size)) != 0) {
    // The part stays; the file's size is what it is now.
    KonfigLogFile_.size += written;
  }
  errno = error;
  return false;
}

void TLogFile::Add(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass with a null buffer only measures the text; the copy is needed because that pass
  // consumes the va_list. The +1 leaves room for the terminator that std::string already provides.
  // A format error logs empty text.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  Add(level, text);
}

std::string TLogFile::GetLevelString(int level) {
  static constexpr std::array<const char*, 8> kNames = {
      "EMERGENCY", "ALERT    ", "CRITICAL ", "FEHLER   ",
      "Warnung  ", "Hinweis  ", "Info     ", "Debug    "};
  // Names are padded to nine characters so the columns line up; an unknown level gets nine blanks.
  return level >= 0 && level < 8 ? kNames[level] : std::string(9, ' ');
}

int TLogFile::StringToSysLogFacility(const std::string& name, int defaultFacility) {
  for (const auto& f : kFacilities)
    if (strcmpi(name, f.name)) return f.code;
  return defaultFacility;
}

int TLogFile::LogLevelToSysLogSeverity(int level, int defaultSeverity) {
  // Levels 0 to 7 serve directly as severities; any other value maps to the default.
  return level >= 0 && level <= 7 ? level : defaultSeverity;
}

void registerhostlog(TLogFile* log) {
  std::lock_guard lock(gLogMutex);
  gHostLog = log;
}

TLogFile* hostlog() { return gHostLog; }

void addloglevel(int level, const std::string& text) {
  std::lock_guard lock(gLogMutex);
  // Holding the lock across Add keeps concurrent lines from interleaving and stops the log from
  // being swapped in mid-line.
  if (TLogFile* log = gHostLog) log->Add(level, text);
}

// logEMERG is the most severe level, so the text reaches every started sink.
void addlogsync(const std::string& text) { addloglevel(logEMERG, text); }

void configurelogrotation(TLogFile& log, const platform::IniFile& ini) {
  // The values are in kilobytes: MaxGroesseKB 2048 gives 2097152 bytes, and 0 or less turns
  // rotation off.
  const long kilobytes = ini.readInteger("Logdatei", "MaxGroesseKB", TLogFile::kDefaultMaxBytes / 1024);
  const long kept = ini.readInteger("Logdatei", "AlteDateien", TLogFile::kDefaultKeptFiles);
  log.SetRotation(kilobytes > 0 ? static_cast<std::uintmax_t>(kilobytes) * 1024 : 0, static_cast<int>(kept));
}
