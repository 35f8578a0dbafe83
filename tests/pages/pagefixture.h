#pragma once
// One program folder and one database for the whole test program: the base
// schema with a few incidents, resources and a status board, the host that
// pages read (program folder, version, status colours, a showsite.dat that
// gives the role "admin" the sites links lead to), and helpers to write
// templates into html/ and to read the log lines a step adds.
#include "host/vudided_ave.h"
#include "platform/httptypes.h"
#include "session/mdlsessions.h"
#include "support/requests.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PageEnvironment : public ::testing::Environment {
public:
  void SetUp() override;
  void TearDown() override;

  static TestDatabase& db();
  static Rizarudivudadoz& host();
};

class PageTest : public ::testing::Test {
protected:
  void SetUp() override;

  // Writes html/<name> (bytes as given) and returns its full path.
  static std::string writetemplate(const std::string& name, const std::string& bytes);
  static std::string folder() { return PageEnvironment::host().programFolder(); }

  // A request carrying the given parameters.
  static platform::RequestInfo request(ParamList params);
  static TSessionPtr session(const std::string& userlevel = "admin");

  // Log texts written since this test began.
  std::vector<std::string> newlog() const;
  // How many of the lines begin with prefix.
  static int count(const std::vector<std::string>& lines, const std::string& prefix);

private:
  std::size_t logmark_ = 0;
};
