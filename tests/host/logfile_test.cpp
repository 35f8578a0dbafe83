/*
 * Tests TLogFile writing into a temporary folder per test. The cases cover the line layout of
 * date, time, a nine-character level name and the message, appending on reopen, filtering by the
 * sink's level, synchronous emergency lines from many threads, and size-based rotation into
 * numbered old files. The fixture clears the folder before and after each test. numberedlines
 * reads the old files back from the highest number down to the current log, so order and loss
 * across rotations can be checked.
 */
#include "host/mdlLogFile.h"
#include "platform/inifile.h"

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
    // The test name and process id keep the tests' files apart. Removing the folder first clears
    // what a crashed run left behind.
    folder_ = fs::temp_directory_path() / ("zira-log-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The "sub" folder never exists beforehand, so LogFileOpen must create it.
  std::string path() const { return (folder_ / "sub" / "zirarivada.log").string(); }

  std::string contents(const std::string& file) const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string contents() const { return contents(path()); }

  // The numbers of the lines "Zeile <n>" in the log and its kept files, the
  // oldest first; fails on any line that is not whole.
  std::vector<int> numberedlines(int kept) const {
    std::vector<int> numbers;
    // getline splits only on LF, so the CR of each "\r\n" stays on the line and is part of the
    // pattern. A line that fails the match is torn or mixed with another.
    const std::regex whole(R"(\d\d\.\d\d\.\d\d \| \d\d:\d\d:\d\d \| Hinweis   \| Zeile (\d+) x*\r)");
    for (int n = kept; n >= 0; --n) {
      std::istringstream lines(contents(n == 0 ? path() : path() + "." + std::to_string(n)));
      for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, whole)) << n << ": " << line;
        // A failed match leaves match empty; the line is reported above and skipped here.
        if (!match.empty()) numbers.push_back(std::stoi(match[1]));
      }
    }
    return numbers;
  }

  fs::path folder_;
};

TEST_F(LogFileTest, WritesTheLineLayoutIntoANewFolder) {
  TLogFile log;
  ASSERT_TRUE(log.LogFileOpen(path(), logDEBUG));
  log.Add(logNOTICE, "DIVUduz gestartet.");
  // CR, LF and tab are written as <CR>, <LF> and <HT>, so one message always stays one line.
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
  // The UTF-8 "ü" and "ß" of the source must land in the file as the single bytes FC and DF.
  EXPECT_NE(text.find("FEHLER    | Gr\xFC\xDF" "e\r\n"), std::string::npos);
}

TEST_F(LogFileTest, RespectsTheSinkLevelAndAClosedFile) {
  TLogFile log;
  // Add before LogFileOpen must write nothing and not fail.
  log.Add(logEMERG, "nirgends"); // not open: nothing happens
  log.LogFileOpen(path(), logWARNING);
  log.Add(logNOTICE, "zu leise");
  log.Add(logWARNING, "laut genug");
  EXPECT_EQ(contents().find("zu leise"), std::string::npos);
  EXPECT_NE(contents().find("Warnung   | laut genug"), std::string::npos);
  log.SetLevel(logDEBUG, {TLoggingSink::logFile});
  EXPECT_EQ(log.GetLevel(TLoggingSink::logFile), logDEBUG);
  // A sink number with no level gives -1.
  EXPECT_EQ(log.GetLevel(7), -1);
}

TEST_F(LogFileTest, AddLogSyncWritesEmergencyFromAnyThreadBeforeReturning) {
  TLogFile log;
  log.LogFileOpen(path(), logDEBUG);
  // addlogsync writes through the registered log. It is unregistered before the file is read.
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

// Lines of 50 bytes into files of at most 120: two lines a file, the current
// one and two old ones kept.
TEST_F(LogFileTest, RotatesBySizeKeepingWholeLinesAndTheNewest) {
  TLogFile log;
  log.LogFileOpen(path(), logDEBUG);
  log.SetRotation(120, 2);
  // Each line is 22 + 12 for "Hinweis   | " + 14 for the message + 2 for CR LF = 50 bytes. Three
  // lines would make 150, which is over 120, so each file holds two.
  for (int i = 10; i < 30; ++i) log.Add(logNOTICE, "Zeile " + std::to_string(i) + " xxxxx");
  for (const char* file : {"", ".1", ".2"}) {
    EXPECT_LE(fs::file_size(path() + file), 120u) << file;
    EXPECT_GT(fs::file_size(path() + file), 0u) << file;
  }
  EXPECT_FALSE(fs::exists(path() + ".3"));
  // Twenty lines, 10 to 29, fill ten files of two. Only the current file and two old ones survive,
  // holding 24 to 29 in order.
  EXPECT_EQ(numberedlines(2), (std::vector<int>{24, 25, 26, 27, 28, 29}));
}

TEST_F(LogFileTest, ALineLongerThanTheLimitStaysWhole) {
  TLogFile log;
  log.LogFileOpen(path(), logDEBUG);
  log.SetRotation(60, 1);
  log.Add(logNOTICE, "Zeile 1 x");
  log.Add(logNOTICE, "Zeile 2 " + std::string(100, 'x'));
  log.Add(logNOTICE, "Zeile 3 x");
  EXPECT_EQ(numberedlines(1), (std::vector<int>{2, 3}));
  EXPECT_EQ(contents(path() + ".1").find("Zeile 3"), std::string::npos);
}

// The rotation of zirarivada.ini: a limit in KB and the number of old files,
// 0 of them keeps none; without the section 10 MB and three.
TEST_F(LogFileTest, TheConfigurationSetsLimitAndKeptFiles) {
  // The first case allows one old file. The second uses lower-case names and keeps none. The empty
  // file falls back to 10 MB, so the roughly 4,990 bytes of 100 lines never rotate and only the
  // current file is read.
  const std::pair<std::string, int> cases[] = {
      {"[Logdatei]\r\nMaxGroesseKB=1\r\nAlteDateien=1\r\n", 1},
      {"[logdatei]\r\nmaxgroessekb=1\r\nAlteDateien=0\r\n", 0},
      {"", 0},
  };
  for (const auto& [text, kept] : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream((folder_ / "zirarivada.ini").string(), std::ios::binary) << text;
    TLogFile log;
    log.LogFileOpen(path(), logDEBUG);
    configurelogrotation(log, platform::IniFile((folder_ / "zirarivada.ini").string()));
    for (int i = 0; i < 100; ++i) log.Add(logNOTICE, "Zeile " + std::to_string(i) + " xxxxx");
    const bool limited = !text.empty();
    // With a 1 KB limit the current file stays at or under 1024 bytes. Unlimited, the 100 lines
    // exceed it.
    EXPECT_EQ(fs::file_size(path()) <= 1024, limited) << text;
    EXPECT_EQ(fs::exists(path() + ".1"), kept == 1) << text;
    EXPECT_FALSE(fs::exists(path() + ".2")) << text;
    const std::vector<int> numbers = numberedlines(kept);
    ASSERT_FALSE(numbers.empty()) << text;
    EXPECT_EQ(numbers.back(), 99) << text;
    // Consecutive numbers ending at 99 show that rotation drops only whole older files, never a
    // line in between.
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << text;
  }
}

TEST(LogLevels, NamesAndFacilities) {
  // Level names are padded to nine characters, and a level outside the named ones gives nine
  // spaces.
  EXPECT_EQ(TLogFile::GetLevelString(3), "FEHLER   ");
  EXPECT_EQ(TLogFile::GetLevelString(0), "EMERGENCY");
  EXPECT_EQ(TLogFile::GetLevelString(8), std::string(9, ' '));
  EXPECT_EQ(TLogFile::GetLevelString(-1), std::string(9, ' '));
  EXPECT_EQ(TLogFile::StringToSysLogFacility("localuse3", 1), 19);
  EXPECT_EQ(TLogFile::StringToSysLogFacility("UUCP", 1), 1);
  EXPECT_EQ(TLogFile::StringToSysLogFacility("ClockDaemon1", 1), 9);
  // Level 8 has no severity of its own and yields the given fallback 5, while 2 maps to itself.
  EXPECT_EQ(TLogFile::LogLevelToSysLogSeverity(8, 5), 5);
  EXPECT_EQ(TLogFile::LogLevelToSysLogSeverity(2, 5), 2);
}

} // namespace
