#pragma once
// One running program per test, reached through an HTTP client.
#include "host/mdlFirebird_FD.h"
#include "platform/textcodec.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// The program with the default installation, and a dispatcher logged in.
class DispatcherService : public RunningService {
protected:
  // geocoder: the [Koordinaten] URL that new incidents ask; by default
  // nobody answers there (the discard port).
  void startAsDispatcher(const std::string& charset,
                         const std::string& geocoder = "http://127.0.0.1:9/search?q=%STRASSE%") {
    namespace fs = std::filesystem;
    for (const char* file : {"actions.dat", "showsite.dat", "saveform.ini"})
      fs::copy_file(fs::path(ZIRA_SOURCE_DIR) / "installation" / file, fs::path(service_.folder().path()) / file);
    service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\n[Koordinaten]\r\nURL=" +
                    geocoder + "\r\n");
    const std::string database = service_.folder().path() + "VAZI.fdb";
    copyfirststartdatabase(database, charset);
    {
      TFDConnection connection;
      connection.Params = TestDatabase::paramsFor(database);
      ExecuteSQLp(connection, "INSERT INTO LF_FUNKTIONEN (FUNKTION, USERLEVEL) VALUES ('Disponent', 'dispo')");
    }
    clearconnectionpool(); // the program holds the file from now on
    startService();
    session_ = sessioncookie(post({{"action", "anmelden"},
                                   {"benutzer", "admin"},
                                   {"passwort", ServiceProcess::kAdminPassword},
                                   {"funktion", "Disponent"}}));
    ASSERT_FALSE(session_.empty());
  }

  // Sent as a browser sends the forms of pages in Windows-1252.
  HttpReply post(FormFields fields) {
    for (auto& [name, value] : fields) value = platform::utf8ToCp1252(value);
    return HttpClient(service_.port()).postForm("/service.html", formencode(fields), {{"session", session_}});
  }
  HttpReply get(const std::string& target) {
    return HttpClient(service_.port()).get(target, {{"session", session_}});
  }

  std::string session_;
};
