#pragma once
// What the login, session and site tests share.
//
// The database (built once, see support/cacheddatabase.h): schema and update
// scripts as on a first start (so the password flag PASSENC is set and
// passwords are stored as their hashes), administrator "admin" with
// ServiceProcess::kAdminPassword, then
//   users     "Klar" ("klartext-1", ADMINRECHTE 2), "Hash" ("geheim-2"),
//             "O'Neil" ("o-4"), "Kaputt" ("kaputt-5", ADMINRECHTE "viel"),
//             "Fahrer" (key "key-gueltig" until 2999), "Geraet" (key
//             "key-ohne-ende" without end), "Alt" (key "key-abgelaufen",
//             ended 2001), "Leer" (the empty password);
//   functions "Leitstelle" (level "admin"), "Stab" (level "stab"),
//             "Fernmelder" (no level);
//   posts     (plain passwords) "UHS Nord" (login "nord", "uhs-5", open
//             until 2999), "UHS Alt" (login "alt", "uhs-6", closed since
//             2001), "UHS Leer" (login "leer", empty password, open);
//   situations 7 standing and open, admitting only "Stab", with two
//             unfinished messages for "Stab" (a third is done); 8 open to all
//             functions; 9 closed;
//   incidents 17 open with "Florian 1" on it, 18 "Geschlossen" that
//             "Florian 2" has left.
//
// The program folder: small templates that show the session's values
// (start "START|user|function|level|situation|", the login page
// "ANMELDUNG|message|"), showsite.dat with the roles "default", "stab" and
// "UHS" ("admin" has no section), and the export "zustand" that lists
// logins, staffed functions and stored keys.
#include "support/httpclient.h"
#include "support/serviceprocess.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>


// Copies the shared database to `target`.
void copylogindatabase(const std::string& target);



// 127.0.0.n: failed logins are throttled per name at a client address, so
// cases that fail on purpose each come from an address of their own.
std::string loopback(int n);

// The shared database as the main connection of the test process.
class SessionDbTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override { db.reset(); }
  std::unique_ptr<TestDatabase> db;
};

// The real program on the shared database and the small templates. Replies
// labelled ISO-8859-1 come back with their body in UTF-8.
class SessionService : public ::testing::Test {
protected:
  void SetUp() override;

  // Statements run on the program's database before it starts.
  virtual std::vector<std::string> preparation() const { return {}; }

  HttpReply get(const std::string& target, const std::string& session = {},
                const std::string& from = "127.0.0.1");
  // A form body posted to the target, which may carry a query of its own.
  HttpReply post(const std::string& target, const std::string& body, const std::string& from = "127.0.0.1");
  HttpReply login(const FormFields& fields, const std::string& from = "127.0.0.1");
  // Logs in and returns the session identifier; fails the test without one.
  std::string loggedin(const FormFields& fields, const std::string& from = "127.0.0.1");
  // The export "zustand", fetched with the administrator's password.
  std::string zustand();

  static constexpr const char* kLoginPage = "ANMELDUNG|";

  ServiceProcess service_;
};
