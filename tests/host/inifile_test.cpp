/*
 * Tests platform::IniFile against one file in the temp directory, which each test writes before
 * reading. Missing files and values that are not whole numbers give the caller's default. Section
 * and key names match regardless of case, values are trimmed, and every read opens the file again.
 * Windows-1252 bytes come back as UTF-8.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
protected:
  void write(const std::string& text) {
    // Binary mode keeps the "\r\n" line ends of the test texts unchanged on every platform.
    std::ofstream(path_, std::ios::binary) << text;
  }
  void TearDown() override { fs::remove(path_); }

  // The process id keeps parallel test runs apart. ini_ is declared after path_ so that it is
  // built from an already initialised path.
  std::string path_ = (fs::temp_directory_path() / ("zira-ini-" + std::to_string(::getpid()) + ".ini")).string();
  platform::IniFile ini_{path_};
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(ini_.readString("Database", "User", "SYSDBA"), "SYSDBA");
  EXPECT_EQ(ini_.readInteger("HTTP-Server", "Port", 80), 80);
  EXPECT_FALSE(ini_.readBool("HTTP-Server", "SSL", false));
}

TEST_F(IniFileTest, NamesIgnoreCaseAndValuesAreTrimmed) {
  write("[database]\r\nUSER = admin \r\n[HTTP-SERVER]\r\nport=8080\r\nssl=2\r\n");
  EXPECT_EQ(ini_.readString("Database", "User", "SYSDBA"), "admin");
  EXPECT_EQ(ini_.readInteger("HTTP-Server", "Port", 80), 8080);
  // "ssl=2" reads as true, so readBool accepts more than 0 and 1.
  EXPECT_TRUE(ini_.readBool("HTTP-Server", "SSL", false));
}

TEST_F(IniFileTest, NumbersThatAreNotWholeGiveTheDefault) {
  for (const char* value : {"80a", "", "8.5", "achtzig"}) {
    write(std::string("[HTTP-Server]\nPort=") + value + "\nSSL=ja\n");
    EXPECT_EQ(ini_.readInteger("HTTP-Server", "Port", 80), 80) << value;
    // The default here is true, so this only shows that "ja" does not turn the flag off.
    EXPECT_TRUE(ini_.readBool("HTTP-Server", "SSL", true));
  }
  write("[HTTP-Server]\nSSL=0\n");
  EXPECT_FALSE(ini_.readBool("HTTP-Server", "SSL", true));
}

TEST_F(IniFileTest, ReadsAnewOnEveryAccess) {
  write("[Proxy]\nServer=a\n");
  EXPECT_EQ(ini_.readString("Proxy", "Server", ""), "a");
  // The second write comes after a read and its value is seen, so nothing from the first read is
  // reused.
  write("[Proxy]\nServer=b\n");
  EXPECT_EQ(ini_.readString("Proxy", "Server", ""), "b");
}

TEST_F(IniFileTest, ValuesFromWindows1252AreUtf8Inside) {
  // The single byte 0xFC is "ü" in Windows-1252 and must come back as the two UTF-8 bytes C3 BC.
  write("[Einsatzbericht]\nPfad=C:\\Berichte\\M\xFCnchen\n");
  EXPECT_EQ(ini_.readString("Einsatzbericht", "Pfad", ""), "C:\\Berichte\\M\xC3\xBCnchen");
}

} // namespace
