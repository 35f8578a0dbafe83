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
  HttpReply get(const std::string& target) { return HttpClient(service_.port()).get(target); }

  ServiceProcess service_;
};
