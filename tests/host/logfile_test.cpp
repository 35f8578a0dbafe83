#include "host/mdlLogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zira-log-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path() const { return (folder_ / "sub" / "zirarivada.log").string(); }

  std::string contents() const {
    std::ifstream in(path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(LogFileTest, WritesTheLineLayoutIntoANewFolder) {
  TLogFile log;
  ASSERT_TRUE(log.LogFileOpen(path(), logDEBUG));
  log.Add(logNOTICE, "DIVUduz gestartet.");
  log.Add(logDEBUG, "Zeile\r\nmit\tTab");
  const std::regex layout(
      R"(\d\d\.\d\d\.\d\d \| \d\d:\d\d:\d\d \| Hinweis   \| DIVUduz gestartet\.\r\n)"
      R"(\d\d\.\d\d\.\d\d \| \d\d:\d\d:\d\d \| Debug     \| Zeile<CR><LF>mit<HT>Tab\r\n)");
  EXPECT_TRUE(std::regex_match(contents(), layout)) << contents();
}

TEST_F(LogFileTest, AppendsOnReopenAndWritesWindows1252) {
  {
    TLogFile log;
    log.LogFileOpen(path(), logDEBUG);
    log.Add(logERROR, "erste");
  }
  TLogFile log;
  log.LogFileOpen(path(), logDEBUG);
  log.Add(logERROR, "Grüße");
  const std::string text = contents();
  EXPECT_NE(text.find("FEHLER    | erste\r\n"), std::string::npos);
  EXPECT_NE(text.find("FEHLER    | Gr\xFC\xDF" "e\r\n"), std::string::npos);
}

TEST_F(LogFileTest, RespectsTheSinkLevelAndAClosedFile) {
  TLogFile log;
  log.Add(logEMERG, "nirgends"); // not open: nothing happens
  log.LogFileOpen(path(), logWARNING);
  log.Add(logNOTICE, "zu leise");
  log.Add(logWARNING, "laut genug");
  EXPECT_EQ(contents().find("zu leise"), std::string::npos);
  EXPECT_NE(contents().find("Warnung   | laut genug"), std::string::npos);
  log.SetLevel(logDEBUG, {TLoggingSink::logFile});
  EXPECT_EQ(log.GetLevel(TLoggingSink::logFile), logDEBUG);
  EXPECT_EQ(log.GetLevel(7), -1);
}

TEST_F(LogFileTest, AddLogSyncWritesEmergencyFromAnyThreadBeforeReturning) {
  TLogFile log;
  log.LogFileOpen(path(), logDEBUG);
  registerhostlog(&log);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) addlogsync("Faden " + std::to_string(t) + " Zeile " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  addlogsync("zuletzt");
  EXPECT_NE(contents().find("EMERGENCY | zuletzt\r\n"), std::string::npos);
  registerhostlog(nullptr);
  std::istringstream lines(contents());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(.{22}EMERGENCY \| (Faden \d Zeile \d+|zuletzt)\r)"))) << line;
  EXPECT_EQ(count, 8 * 25 + 1);
}

TEST(LogLevels, NamesAndFacilities) {
  EXPECT_EQ(TLogFile::GetLevelString(3), "FEHLER   ");
  EXPECT_EQ(TLogFile::GetLevelString(0), "EMERGENCY");
  EXPECT_EQ(TLogFile::GetLevelString(8), std::string(9, ' '));
  EXPECT_EQ(TLogFile::GetLevelString(-1), std::string(9, ' '));
  EXPECT_EQ(TLogFile::StringToSysLogFacility("localuse3", 1), 19);
  EXPECT_EQ(TLogFile::StringToSysLogFacility("UUCP", 1), 1);
  EXPECT_EQ(TLogFile::StringToSysLogFacility("ClockDaemon1", 1), 9);
  EXPECT_EQ(TLogFile::LogLevelToSysLogSeverity(8, 5), 5);
  EXPECT_EQ(TLogFile::LogLevelToSysLogSeverity(2, 5), 2);
}

} // namespace
