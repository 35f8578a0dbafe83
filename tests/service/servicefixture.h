#pragma once
// One running program per test, reached through an HTTP client.
#include "support/httpclient.h"
#include "support/serviceprocess.h"

#include <gtest/gtest.h>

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
