#include "serverfixture.h"

#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

using platform::HttpServer;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

// What sslscan reports of a port: its whole output, the protocols it found
// enabled and the cipher suites accepted, as "TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256".
struct TlsScan {
  std::string output;
  std::set<std::string> protocols;
  std::set<std::string> suites;
};

TlsScan scanTls(std::uint16_t port) {
  // timeout(1) keeps a hanging scan bounded.
  const std::string command =
      "timeout 120 sslscan --no-colour 127.0.0.1:" + std::to_string(port) + " 2>&1";
  TlsScan scan;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return scan;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    scan.output.append(buffer.data(), n);
  ::pclose(pipe);
  std::istringstream lines(scan.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second, bits, unit, suite;
    words >> first >> second;
    if (second == "enabled") scan.protocols.insert(first);
    if ((first == "Accepted" || first == "Preferred") && words >> bits >> unit >> suite)
      scan.suites.insert(second + ' ' + suite);
  }
  return scan;
}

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
  const HttpReply again = tls12.get("/"); // keep-alive over TLS
  EXPECT_EQ(again.body, "sicher");
  expectSecurityHeaders(again, true);
}

// Only forward secrecy and authenticated encryption, whatever the key.
TEST_F(HttpsTest, OffersOnlyTls12WithEcdheAndAeadAndTls13) {
  const std::set<std::string> allowed = {
      "TLSv1.3 TLS_AES_128_GCM_SHA256",       "TLSv1.3 TLS_AES_256_GCM_SHA384",
      "TLSv1.3 TLS_CHACHA20_POLY1305_SHA256", "TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256",
      "TLSv1.2 ECDHE-RSA-AES256-GCM-SHA384",  "TLSv1.2 ECDHE-RSA-CHACHA20-POLY1305",
      "TLSv1.2 ECDHE-ECDSA-AES128-GCM-SHA256", "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384",
      "TLSv1.2 ECDHE-ECDSA-CHACHA20-POLY1305"};
  const std::set<std::string> bothVersions = {"TLSv1.2", "TLSv1.3"};
  // An RSA key is where RSA key exchange and the old suites would show.
  for (const KeyKind kind : {KeyKind::Rsa2048, KeyKind::EcP256}) {
    std::filesystem::create_directory(folder_.path() + "scan");
    const auto [certificate, key] = makeSelfSignedCertificate(folder_.path() + "scan", kind);
    HttpServerConfig config = config_;
    config.certificateFile = certificate;
    config.privateKeyFile = key;
    server_.start(config);
    const TlsScan scan = scanTls(server_.port());
    server_.stop();
    EXPECT_EQ(scan.protocols, bothVersions) << scan.output;
    std::set<std::string> versionsWithSuites;
    for (const std::string& suite : scan.suites) {
      EXPECT_TRUE(allowed.contains(suite)) << suite << '\n' << scan.output;
      versionsWithSuites.insert(suite.substr(0, suite.find(' ')));
    }
    EXPECT_EQ(versionsWithSuites, bothVersions) << scan.output;
  }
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
