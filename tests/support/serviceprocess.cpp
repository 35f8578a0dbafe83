/*
 * Supports tests that run the real program. freeport() asks the system for an unused loopback
 * port, and the database helpers build a first-start database once through copycacheddatabase.
 * ServiceProcess forks the program headless on its temporary folder. start() reads the child's
 * combined output through a pipe until the line naming the bound port appears. end() sends a
 * signal, reaps the child within a bounded wait and drains the rest of the pipe into output_.
 */
#include "support/serviceprocess.h"

#include "admin/mdldbcreate.h"
#include "admin/mdldbupdate.h"
#include "support/buildpaths.h"
#include "support/cacheddatabase.h"
#include "support/testdb.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <regex>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

std::string databasescripts() {
  std::string text = kDatabaseCharset; // what createdatabaseifmissing makes
  // Both the file name and the contents of each script go into the recipe, so a renamed, added or
  // edited script yields a new kept file. directory_iterator gives no fixed order.
  for (const auto& entry : fs::directory_iterator(fs::path(kSourceFolder) / "admin" / "sql")) {
    std::ifstream in(entry.path(), std::ios::binary);
    text += entry.path().filename().string();
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

void buildfirststartdatabase(const std::string& file, const std::string& charset) {
  // The update helpers work on the main connection; the caller's is put back.
  TFDConnection* previous = mainconnection();
  TFDConnection connection;
  connection.Params = TestDatabase::paramsFor(file);
  ::setenv("ZIRARIVADA_ADMIN_PASSWORD", ServiceProcess::kAdminPassword, 1);
  createdatabaseifmissing(connection.Params, false, charset);
  ::unsetenv("ZIRARIVADA_ADMIN_PASSWORD");
  // dodbupdate works on whatever connection is registered as the main one, so the local connection
  // is registered before it and replaced before it goes out of scope.
  registermainconnection(&connection);
  dodbupdate();
  registermainconnection(previous);
}

void copyfirststartdatabase(const std::string& target, const std::string& charset) {
  // The charset is part of the recipe, so each charset gets a kept file of its own.
  copycacheddatabase(
      "zira-firststart-db", databasescripts() + charset,
      [&charset](const std::string& file) { buildfirststartdatabase(file, charset); }, target);
}

std::uint16_t freeport() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  // The acceptor closes on return, which frees the port again for the caller to use.
  return acceptor.local_endpoint().port();
}

ServiceProcess::ServiceProcess() {
  // Engines of several processes sharing one lock folder stall each other at
  // their last detach; each program under test gets a folder of its own.
  std::string pattern = "/dev/shm/zira-locks-XXXXXX";
  // mkdtemp fills in XXXXXX in place. If it fails, lockFolder_ stays empty and the child gets no
  // FIREBIRD_LOCK from this code.
  if (::mkdtemp(pattern.data())) lockFolder_ = pattern;
  fs::copy(fs::path(kSourceFolder) / "html", fs::path(folder_.path()) / "html",
           fs::copy_options::recursive);
  // The default ini only sets the port. setIni replaces the whole file, so a test's own ini must
  // name a port itself.
  setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\n");
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) stop();
  std::error_code ec;
  if (!lockFolder_.empty()) fs::remove_all(lockFolder_, ec);
}

void ServiceProcess::setIni(const std::string& text) const { folder_.write("zirarivada.ini", text); }

bool ServiceProcess::start(std::chrono::seconds timeout) {
  output_.clear();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  pid_ = ::fork();
  // The child sends stdout and stderr to the pipe's write end and closes the read end. The parent
  // closes its write end below.
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::setenv("ZIRARIVADA_ADMIN_PASSWORD", kAdminPassword, 1);
    if (!lockFolder_.empty()) ::setenv("FIREBIRD_LOCK", lockFolder_.c_str(), 1);
    ::execl(kProgramBinary, kProgramBinary, "--headless", "--home",
            folder_.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // With the parent's write end closed, read returns 0 once the child and its descendants have let
  // go of the pipe.
  outFd_ = pipeFds[0];

  // The window's log box line tells the port actually bound.
  const std::regex bound(R"re(HTTP-Server erreichbar auf Port "(\d+)")re");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{outFd_, POLLIN, 0};
    // Waits at most 200 ms per pass, so the deadline is checked at least that often.
    if (::poll(&pfd, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
    if (n <= 0) break; // the program ended
    output_.append(buffer, static_cast<std::size_t>(n));
    std::smatch match;
    // The whole accumulated output is searched each time, so a line split across two reads still
    // matches. "HTTP-Server erreichbar auf Port "8123"" sets port_ to 8123.
    if (std::regex_search(output_, match, bound)) {
      port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
      return true;
    }
  }
  // On timeout the child may still run. pid_ stays set, so stop() or the destructor will end it.
  return false;
}

int ServiceProcess::stop() { return end(SIGTERM); }

void ServiceProcess::kill() { end(SIGKILL); }

int ServiceProcess::end(int signal) {
  // Shared by stop() and kill(). pid_ <= 0 means the program was never started or was already
  // reaped, and the result is then -1.
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  // Up to two minutes for the shutdown sequence: while other processes use
  // the embedded engine too, its last detach can take half a minute.
  for (int i = 0; i < 1200; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    // 1200 checks 100 ms apart make the two minutes. On the last one the child gets SIGKILL and a
    // blocking wait.
    if (i == 1199) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pid_ = -1;
  if (outFd_ >= 0) {
    char buffer[4096];
    // Drains what remains in the pipe after the child ended, so output() also holds the shutdown
    // messages.
    for (ssize_t n; (n = ::read(outFd_, buffer, sizeof buffer)) > 0;)
      output_.append(buffer, static_cast<std::size_t>(n));
    ::close(outFd_);
    outFd_ = -1;
  }
  // A death by signal, including the SIGKILL of kill(), yields -1 instead of an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
