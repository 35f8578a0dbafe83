// The text forms of values and the analysis of connection strings, on their own.
#include "platform/firebird.h"

#include <gtest/gtest.h>

#include <limits>

namespace fb = platform::fb;

// formatScaled puts a decimal comma the given number of digits from the right and pads with zeros:
// 5 at scale -3 becomes "0,005", and scale 0 adds no comma.
TEST(DbFormat, ScaledNumericsKeepTheirScaleDigits) {
  EXPECT_EQ(fb::formatScaled(1250, -2), "12,50");
  EXPECT_EQ(fb::formatScaled(-50, -2), "-0,50");
  EXPECT_EQ(fb::formatScaled(5, -3), "0,005");
  EXPECT_EQ(fb::formatScaled(0, -2), "0,00");
  EXPECT_EQ(fb::formatScaled(42, 0), "42");
  EXPECT_EQ(fb::formatScaled(-7, 0), "-7");
  // The most negative int64 is written in full, its digits split four from the right.
  EXPECT_EQ(fb::formatScaled(std::numeric_limits<std::int64_t>::min(), -4),
            "-922337203685477,5808");
}

// Doubles are written as the shortest text that reads back to the same value, with a comma;
// exponents with a capital E appear at 1e20 and 1.5e-7 but not at 1e14 or 0.00001.
TEST(DbFormat, FloatingPointIsShortestRoundTripWithComma) {
  EXPECT_EQ(fb::formatDouble(12.5), "12,5");
  EXPECT_EQ(fb::formatDouble(0.1), "0,1");
  EXPECT_EQ(fb::formatDouble(-3.0), "-3");
  EXPECT_EQ(fb::formatDouble(0.0), "0");
  EXPECT_EQ(fb::formatDouble(123456.789), "123456,789");
  EXPECT_EQ(fb::formatDouble(1e14), "100000000000000");
  EXPECT_EQ(fb::formatDouble(1e20), "1E20");
  EXPECT_EQ(fb::formatDouble(0.00001), "0,00001");
  EXPECT_EQ(fb::formatDouble(1.5e-7), "1,5E-7");
  // formatFloat works on the float's own shortest form, so 0.1f gives "0,1" and not the longer
  // double expansion.
  EXPECT_EQ(fb::formatFloat(12.5f), "12,5");
  EXPECT_EQ(fb::formatFloat(0.1f), "0,1");
}

// Local names get their backslashes turned into slashes, while remote names are passed on
// unchanged.
TEST(DbFormat, PathsAreLocalAndHostStringsRemote) {
  auto a = fb::analyzeDatabase("/srv/data/VAZI.fdb");
  EXPECT_FALSE(a.remote);
  EXPECT_EQ(a.name, "/srv/data/VAZI.fdb");

  // The doubled slash stays in, because only the backslash is replaced.
  a = fb::analyzeDatabase("/srv/zira/\\VAZI.fdb"); // program folder + "\VAZI.fdb"
  EXPECT_FALSE(a.remote);
  EXPECT_EQ(a.name, "/srv/zira//VAZI.fdb");

  a = fb::analyzeDatabase("C:\\Programme\\ZIRA\\VAZI.fdb"); // a drive letter is no host
  EXPECT_FALSE(a.remote);
  EXPECT_EQ(a.name, "C:/Programme/ZIRA/VAZI.fdb");

  a = fb::analyzeDatabase("dbserver:C:\\Daten\\VAZI.fdb");
  EXPECT_TRUE(a.remote);
  EXPECT_EQ(a.name, "dbserver:C:\\Daten\\VAZI.fdb"); // passed on unchanged

  a = fb::analyzeDatabase("10.0.0.5/3051:/data/vazi.fdb");
  EXPECT_TRUE(a.remote);
  EXPECT_EQ(a.name, "10.0.0.5/3051:/data/vazi.fdb");

  EXPECT_TRUE(fb::analyzeDatabase("[::1]:/data/vazi.fdb").remote);
  EXPECT_TRUE(fb::analyzeDatabase("inet://host/data/vazi.fdb").remote);
  EXPECT_FALSE(fb::analyzeDatabase("relative/dir/vazi.fdb").remote);
  EXPECT_FALSE(fb::analyzeDatabase("/odd:path/vazi.fdb").remote);
  EXPECT_FALSE(fb::analyzeDatabase("VAZI").remote); // an alias
}

// Only connection-level codes count: the network error and the shutdown code do, statement errors
// and key violations do not.
TEST(DbFormat, ConnectionLevelCodes) {
  EXPECT_TRUE(fb::isConnectionLevelCode(335544721L));  // isc_network_error
  EXPECT_TRUE(fb::isConnectionLevelCode(335544856L));  // isc_att_shutdown
  EXPECT_FALSE(fb::isConnectionLevelCode(335544569L)); // isc_dsql_error
  EXPECT_FALSE(fb::isConnectionLevelCode(335544665L)); // isc_unique_key_violation
}
