#pragma once
// A Firebird server of the test's own (Debian's firebird3.0-server): its own
// root folder, port on 127.0.0.1, lock folder, security database and SYSDBA
// password. Stopped when the object goes.
#include "support/tempfolder.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

class FirebirdServer {
public:
  static constexpr const char* kPassword = "Server-Kennwort-13";

  FirebirdServer(); // prepares the folder; the server is not running yet
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  // Starts the server and waits until it listens; false with why() otherwise.
  bool start();
  void stop(); // SIGTERM, a bounded wait, then SIGKILL

  // The Database= value of a file this server opens: "127.0.0.1/PORT:file".
  std::string database(const std::string& file) const;
  const TempFolder& folder() const { return folder_; }
  const std::string& why() const { return why_; }

private:
  TempFolder folder_{"zira-fbserver"};
  std::string root_; // FIREBIRD of the server
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string why_;
};
