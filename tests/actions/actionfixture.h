#pragma once
// One program folder and one database for the whole test program: the
// schema as the program leaves it after its update scripts, a few incidents,
// resources, assignments and a login (see actionfixture.cpp), and the host that handlers read (program
// folder, zirarivada.ini, session table). Each test starts without control
// files, writes the ones it needs and sees the telegrams and log lines its
// steps add.
#include "host/vudided_ave.h"
#include "platform/httptypes.h"
#include "session/mdlsessions.h"
#include "support/requests.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Copies the fixture database (built once, see support/cacheddatabase.h) to
// target.
void copyactiondatabase(const std::string& target);

// The dispatcher's answer to a forbidden action.
std::string refusalpage(const std::string& action);

class ActionEnvironment : public ::testing::Environment {
public:
  void SetUp() override;
  void TearDown() override;

  static TestDatabase& db();
  static Rizarudivudadoz& host();
};

class ActionTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file below the program folder.
  static void writefile(const std::string& name, const std::string& text);
  static platform::RequestInfo request(ParamList params);
  static TSessionPtr session(const std::string& userlevel = "");
  // The first column of the first row, or throws.
  static std::string value(const std::string& sql) { return ActionEnvironment::db().value(sql); }
  // What the site dispatch answers for the site, to compare a handler's answer with.
  static std::string site(const std::string& name, const std::string& message,
                          platform::RequestInfo request, const TSessionPtr& session);

  std::vector<std::string> newlog() const;
  std::vector<std::string> telegrams() const;

private:
  std::size_t logmark_ = 0;
  int observer_ = 0;
  mutable std::mutex lock_;
  std::vector<std::string> telegrams_;
};
