#pragma once
// One running program per test, reached through an HTTP client.
#include "host/mdlFirebird_FD.h"
#include "platform/textcodec.h"
#include "support/buildpaths.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class RunningService : public testing::Test {
protected:
  void startService() {
    ASSERT_TRUE(service_.start()) << service_.output();
  }
  // Starts on a database as a first start leaves it, instead of creating one.
  void startServiceOnReadyDatabase() {
    copyfirststartdatabase(service_.folder().path() + "VAZI.fdb");
    startService();
  }
  HttpReply get(const std::string& target) { return HttpClient(service_.port()).get(target); }

  ServiceProcess service_;
};

// The control files of the default installation, into the program folder.
inline void installcontrolfiles(const ServiceProcess& service) {
  namespace fs = std::filesystem;
  for (const char* file : {"actions.dat", "showsite.dat", "saveform.ini"})
    fs::copy_file(fs::path(kSourceFolder) / "installation" / file, fs::path(service.folder().path()) / file);
}

// Statements run on a database file before a program opens it; the test
// process lets go of the file afterwards.
inline void preparedatabase(const std::string& file, const std::vector<std::string>& statements) {
  {
    TFDConnection connection;
    connection.Params = TestDatabase::paramsFor(file);
    for (const std::string& sql : statements) ExecuteSQLp(connection, sql);
  }
  clearconnectionpool();
}

// The first column of the first row of sql on a program's database, read by
// the test process (which lets go of the file afterwards).
inline std::string databasevalue(const std::string& file, const std::string& sql) {
  std::string value;
  {
    TFDConnection connection;
    connection.Params = TestDatabase::paramsFor(file);
    value = ExecuteSQL(connection, sql)->AsString(0);
  }
  clearconnectionpool();
  return value;
}

inline const char* const kAddDispatcherFunction =
    "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Disponent', 'dispo')";

// Posts a form to a program as a browser sends the forms of its pages (Windows-1252).
inline HttpReply postform(std::uint16_t port, const std::string& session, FormFields fields) {
  for (auto& [name, value] : fields) value = platform::utf8ToCp1252(value);
  return HttpClient(port).postForm("/service.html", formencode(fields), {{"session", session}});
}

// The session of the administrator logged in as dispatcher; empty on failure.
inline std::string dispatchersession(std::uint16_t port) {
  return sessioncookie(postform(port, "", {{"action", "anmelden"},
                                           {"benutzer", "admin"},
                                           {"passwort", ServiceProcess::kAdminPassword},
                                           {"funktion", "Disponent"}}));
}

// The program with the default installation, and a dispatcher logged in.
class DispatcherService : public RunningService {
protected:
  // geocoder: the [Koordinaten] URL that new incidents ask; by default
  // nobody answers there (the discard port).
  // moreIni: further sections of zirarivada.ini; statements: data of the test.
  void startAsDispatcher(const std::string& charset,
                         const std::string& geocoder = "http://127.0.0.1:9/search?q=%STRASSE%",
                         const std::string& moreIni = "", std::vector<std::string> statements = {}) {
    installcontrolfiles(service_);
    service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\n[Koordinaten]\r\nURL=" +
                    geocoder + "\r\n" + moreIni);
    const std::string database = service_.folder().path() + "VAZI.fdb";
    copyfirststartdatabase(database, charset);
    statements.insert(statements.begin(), kAddDispatcherFunction);
    preparedatabase(database, statements);
    startService();
    session_ = dispatchersession(service_.port());
    ASSERT_FALSE(session_.empty());
  }

  HttpReply post(FormFields fields) { return postform(service_.port(), session_, std::move(fields)); }
  HttpReply get(const std::string& target) {
    return HttpClient(service_.port()).get(target, {{"session", session_}});
  }

  std::string session_;
};
