#include "support/cacheddatabase.h"

#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "support/tempfolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

class FileLock {
public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("Sperrdatei " + path);
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

private:
  int fd_;
};

// Building writes the lines of the update scripts to the host's log; they
// belong to no test, so the log of whichever test happens to build does not
// get them.
class LogSilence {
public:
  LogSilence() : previous_(hostlog()) { registerhostlog(nullptr); }
  ~LogSilence() { registerhostlog(previous_); }
  LogSilence(const LogSilence&) = delete;
  LogSilence& operator=(const LogSilence&) = delete;

private:
  TLogFile* previous_;
};

} // namespace

void copycacheddatabase(const std::string& name, const std::string& recipe,
                        const std::function<void(const std::string& file)>& build,
                        const std::string& target) {
  const fs::path kept =
      fs::temp_directory_path() / (name + "-" + std::to_string(std::hash<std::string>{}(recipe)) + ".fdb");
  if (!fs::exists(kept)) {
    const FileLock lock(kept.string() + ".lock");
    if (!fs::exists(kept)) {
      const TempFolder work(name);
      const std::string file = work.path() + "build.fdb";
      {
        const LogSilence silence;
        build(file);
      }
      clearconnectionpool(); // no idle attachment may keep the file open
      const fs::path part = kept.string() + "." + std::to_string(::getpid());
      fs::copy_file(file, part);
      fs::rename(part, kept); // whole or not at all
    }
  }
  fs::copy_file(kept, target, fs::copy_options::overwrite_existing);
}
