#pragma once
// The real program, started headless on a temporary program folder that holds
// the repository's html/ folder and a zirarivada.ini of the test's choosing.
#include "host/mdlFirebird_FD.h"
#include "support/tempfolder.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeport();

// The text of the database scripts the program carries: a recipe part for
// databases built from them (support/cacheddatabase.h).
std::string databasescripts();
// Builds into file a database as the program leaves it after its first start:
// created with ServiceProcess::kAdminPassword for "admin", the update
// scripts applied. charset: that of its text columns ("ISO8859_1" for the
// database of an older installation).
void buildfirststartdatabase(const std::string& file, const std::string& charset = kDatabaseCharset);
// Copies such a database, built once and kept, to target: a program placed on
// it starts in a moment instead of creating its database.
void copyfirststartdatabase(const std::string& target, const std::string& charset = kDatabaseCharset);

class ServiceProcess {
public:
  static constexpr const char* kAdminPassword = "Test-Kennwort-1";

  ServiceProcess();
  ~ServiceProcess(); // stops the program if it still runs

  const TempFolder& folder() const { return folder_; }
  // Replaces zirarivada.ini (written before start(); by default it only sets
  // a free port).
  void setIni(const std::string& text) const;

  // Starts the program and waits until it listens or gives up. Returns false
  // when it ended or did not listen in time; output() then says why.
  bool start(std::chrono::seconds timeout = std::chrono::seconds(60));
  // SIGTERM, then waits for the shutdown sequence; returns the exit code.
  int stop();
  // SIGKILL: the program ends wherever it is, as in a crash.
  void kill();

  std::uint16_t port() const { return port_; }
  // The engine's lock folder (FIREBIRD_LOCK) of this program: another
  // process that opens its database while it runs must use the same.
  const std::string& lockFolder() const { return lockFolder_; }
  const std::string& output() const { return output_; } // everything it printed
  std::string log() const { return folder_.read("zirarivada.log"); }

private:
  int end(int signal); // sends signal, reaps the program, collects its output

  TempFolder folder_{"zira-service"};
  std::string lockFolder_; // the engine's lock files, on tmpfs, of this program alone
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::uint16_t port_ = 0;
  std::string output_;
};
