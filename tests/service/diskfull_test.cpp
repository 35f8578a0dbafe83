// The log on a small file system that fills up: the program keeps answering,
// says so once on its console, and writes its log again once there is room,
// with no line split by the full disk.
#include "servicefixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class DiskFullTest : public RunningService {
protected:
  void SetUp() override {
    mountPoint_ = logFolder_.path();
    if (std::system(("mount -t tmpfs -o size=64k zira-log '" + mountPoint_ + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "mounting a tmpfs needs root";
    mounted_ = true;
    fs::create_symlink(mountPoint_ + "zirarivada.log", service_.folder().path() + "zirarivada.log");
    startServiceOnReadyDatabase();
  }
  void TearDown() override {
    if (!mounted_) return;
    service_.stop();
    std::system(("umount '" + mountPoint_ + "'").c_str());
  }

  // Fills the file system to the last byte.
  void fill() {
    std::FILE* filler = std::fopen((mountPoint_ + "fueller").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(512, 'x');
    for (int i = 0; i < 1024 && std::fwrite(block.data(), 1, block.size(), filler) == block.size(); ++i) {
    }
    std::fclose(filler);
  }

  // A request the program refuses and logs: a login started by another site.
  HttpReply refusedlogin() {
    HttpCall call;
    call.method = "POST";
    call.target = "/service.html";
    call.contentType = "application/x-www-form-urlencoded";
    call.body = "action=anmelden&benutzer=admin&passwort=x";
    call.headers = {{"Origin", "http://fremd.example"}};
    return HttpClient(service_.port()).request(call);
  }

  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempFolder logFolder_{"zira-logfs"};
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(DiskFullTest, TheServiceAnswersSaysSoOnceAndLogsAgainWithRoom) {
  fill();
  // More lines than the last page the log holds can take.
  for (int i = 0; i < 100; ++i) {
    const HttpReply reply = refusedlogin();
    ASSERT_EQ(reply.status, 200);
    ASSERT_NE(reply.body.find("Aufruf abgewiesen"), std::string::npos) << reply.body;
  }
  fs::remove(mountPoint_ + "fueller");
  ASSERT_EQ(refusedlogin().status, 200);
  ASSERT_EQ(service_.stop(), 0);

  const std::string console = service_.output();
  EXPECT_EQ(count(console, "kann nicht geschrieben werden"), 1) << console;
  EXPECT_EQ(count(console, "Die Logdatei wird wieder geschrieben"), 1) << console;

  const std::string log = service_.log();
  EXPECT_NE(log.find("Zeilen konnten nicht geschrieben werden."), std::string::npos) << log;
  EXPECT_NE(log.find("DIVUduz beendet."), std::string::npos) << log;
  std::istringstream lines(log);
  const std::regex whole(R"(\d\d\.\d\d\.\d\d \| \d\d:\d\d:\d\d \| .*\r)");
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

} // namespace
