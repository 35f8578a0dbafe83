#include "platform/httpserver.h"
#include "support/httpclient.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <filesystem>

namespace {

using platform::HttpServer;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

HttpClientOptions overTls(int maxTlsVersion = 0) {
  HttpClientOptions options;
  options.tls = true;
  options.maxTlsVersion = maxTlsVersion;
  return options;
}

class HttpsTest : public testing::Test {
protected:
  HttpsTest() {
    const auto [certificate, key] = makeSelfSignedCertificate(folder_.path());
    config_.address = "127.0.0.1";
    config_.port = 0;
    config_.tls = true;
    config_.certificateFile = certificate;
    config_.privateKeyFile = key;
  }

  TempFolder folder_{"zira-https"};
  HttpServerConfig config_;
  std::atomic<bool> sawSecure_ = false;
  HttpServer server_{[this](RequestInfo& request, ResponseInfo& response) {
    sawSecure_ = request.secure;
    response.contentText = "sicher";
  }};
};

TEST_F(HttpsTest, ServesTls12AndNewer) {
  server_.start(config_);
  HttpClient newest(server_.port(), overTls());
  EXPECT_EQ(newest.get("/").body, "sicher");
  EXPECT_TRUE(sawSecure_);

  HttpClient tls12(server_.port(), overTls(TLS1_2_VERSION));
  EXPECT_EQ(tls12.get("/").body, "sicher");
  EXPECT_EQ(tls12.get("/").body, "sicher"); // keep-alive over TLS
}

TEST_F(HttpsTest, RefusesOlderProtocolsAndPlainHttp) {
  server_.start(config_);
  for (int version : {TLS1_VERSION, TLS1_1_VERSION})
    EXPECT_THROW(HttpClient(server_.port(), overTls(version)),
                 std::runtime_error)
        << version;
  HttpClient plain(server_.port());
  EXPECT_THROW(plain.get("/"), std::runtime_error);
  EXPECT_FALSE(sawSecure_);
}

TEST_F(HttpsTest, CertificateThatCannotBeLoadedFailsTheStart) {
  std::filesystem::create_directory(folder_.path() + "other");
  const std::string foreignKey = makeSelfSignedCertificate(folder_.path() + "other").second;
  const std::pair<std::string, std::string> broken[] = {
      {folder_.path() + "fehlt.cer", config_.privateKeyFile},
      {config_.certificateFile, folder_.write("garbage.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n")},
      {config_.certificateFile, foreignKey},
  };
  for (const auto& [certificate, key] : broken) {
    HttpServerConfig config = config_;
    config.certificateFile = certificate;
    config.privateKeyFile = key;
    EXPECT_THROW(server_.start(config), std::runtime_error) << certificate << ' ' << key;
    EXPECT_FALSE(server_.active());
  }
  server_.start(config_);
  EXPECT_EQ(HttpClient(server_.port(), overTls()).get("/").body, "sicher");
}

} // namespace
