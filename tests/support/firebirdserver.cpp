/*
 * Runs a private Firebird server for one test. The constructor lays out a root folder under a
 * temporary folder: the character-set library, a copy of the installed security database, and a
 * firebird.conf that names a free port. It then sets SYSDBA's password with isql-fb and keeps any
 * failure in why_. start() forks the server with FIREBIRD and FIREBIRD_LOCK pointing into that
 * folder and polls the loopback port until it accepts, the child ends, or about 30 seconds pass.
 * stop() and the destructor end the child, and database() builds connection strings for files this
 * server opens.
 */
#include "support/firebirdserver.h"

#include "support/buildpaths.h"
#include "support/serviceprocess.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "/usr/sbin/firebird";
// The security database the package installs, with a SYSDBA of its own.
constexpr const char* kSecurityTemplate = "/var/lib/firebird/3.0/system/security3.fdb";

// Probes with a plain TCP connect to the loopback address, so true only means something accepts on
// the port. The socket is closed whether or not the connect worked.
bool listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

} // namespace

// root_ can use folder_.path() because folder_ is declared before root_ in the class and is built
// first. The port is fixed here and written into firebird.conf below.
FirebirdServer::FirebirdServer() : root_(folder_.path() + "root"), port_(freeport()) {
  // The engine loads its character sets from below its root folder; a copy,
  // as the program's engine folder holds it (cmake/CopyInstallation.cmake).
  fs::create_directories(root_ + "/intl");
  // The lock folder is handed as FIREBIRD_LOCK both to isql-fb below and to the server in start().
  fs::create_directories(folder_.path() + "lock");
  fs::copy_file(fs::path(kProgramBinary).parent_path() / "firebird" / "intl" / "libfbintl.so",
                root_ + "/intl/libfbintl.so");
  // A missing security template does not throw. The error code is kept and turned into why_ below,
  // so start() returns false with that reason.
  std::error_code missing;
  fs::copy_file(kSecurityTemplate, root_ + "/security3.fdb", missing);
  // The server binds only to localhost on port_ and uses the copied security database, not the
  // system's.
  folder_.write("root/firebird.conf", "RemoteServicePort = " + std::to_string(port_) +
                                          "\nRemoteBindAddress = localhost\nSecurityDatabase = " + root_ +
                                          "/security3.fdb\nServerMode = Super\n");
  // The script gives SYSDBA the password kPassword under the Srp plugin and commits it.
  folder_.write("password.sql", std::string("CREATE OR ALTER USER SYSDBA PASSWORD '") + kPassword +
                                    "' USING PLUGIN Srp;\nCOMMIT;\n");
  // isql-fb opens the security database as a local file, with the same root and lock folder the
  // server will use. It runs under a 60-second limit, and its output goes to password.out so why_
  // can quote it.
  const std::string command = "FIREBIRD='" + root_ + "' FIREBIRD_LOCK='" + folder_.path() +
                              "lock' timeout 60 isql-fb -q -user SYSDBA -i '" + folder_.path() +
                              "password.sql' '" + root_ + "/security3.fdb' > '" + folder_.path() +
                              "password.out' 2>&1";
  if (missing) why_ = std::string(kSecurityTemplate) + " fehlt: firebird3.0-server ist nicht installiert";
  else if (std::system(command.c_str()) != 0) why_ = folder_.read("password.out");
}

FirebirdServer::~FirebirdServer() { stop(); }

// Once preparation has failed, why_ is set and no process is ever forked.
bool FirebirdServer::start() {
  if (!why_.empty()) return false;
  // The child gets the private root and lock folder and sends stdout and stderr to server.out. It
  // exits with 127 if the exec fails.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("FIREBIRD", root_.c_str(), 1);
    ::setenv("FIREBIRD_LOCK", (folder_.path() + "lock").c_str(), 1);
    const int out = ::open((folder_.path() + "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execl(kServer, kServer, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Each pass checks the port first and then whether the child has already exited, so a server
  // that dies at start ends the wait early.
  for (int i = 0; i < 300; ++i) { // up to 30 s
    if (listening(port_)) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // server.out holds whatever the child printed, usually the reason it did not come up.
  why_ = "Der Firebird-Server lauscht nicht: " + folder_.read("server.out");
  stop();
  return false;
}

void FirebirdServer::stop() {
  // pid_ is set to -1 at the end, so a second call, such as the destructor's after an explicit
  // stop(), returns at once.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Up to 100 non-blocking checks 100 ms apart, about 10 seconds. On the last one the child gets
  // SIGKILL and a blocking wait reaps it.
  for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
    if (i == 99) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pid_ = -1;
}

std::string FirebirdServer::database(const std::string& file) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + file;
}
