// The network threads answer a public file themselves only in the common
// case, and then exactly as the full answer would: the rest (a coding not
// made yet, ranges, dates alone) is left to the handlers.
#include "host/staticanswer.h"
#include "platform/httpanswer.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ContentEncoding;

struct Asked {
  const char* name;
  ContentEncoding accepted;
  std::string ifNoneMatch; // "=": the ETag the full answer gave
  bool secure;
};

TEST(StaticAnswer, TheQuickAnswerEqualsTheFullOneOnceItsCodingIsMade) {
  TempFolder folder;
  folder.write("html/css/gross.css", std::string(8000, 'a') + "{color:red}");
  StaticFiles files(folder.path() + "html");

  for (const Asked& asked : {Asked{"plain", ContentEncoding::Identity, "", false},
                             Asked{"gzip", ContentEncoding::Gzip, "", false},
                             Asked{"brotli over TLS", ContentEncoding::Brotli, "", true},
                             Asked{"gzip, revalidated", ContentEncoding::Gzip, "=", false},
                             Asked{"another tag", ContentEncoding::Identity, "\"alt\"", false}}) {
    SCOPED_TRACE(asked.name);
    platform::RequestInfo request;
    request.method = "GET";
    request.document = "/css/gross.css";
    request.acceptEncoding = platform::encodingToken(asked.accepted);
    request.secure = asked.secure;
    platform::QuickRequest quick{"/css/gross.css", "", "", "", "", asked.accepted, asked.secure};
    platform::QuickAnswer answer;
    const bool codingMade = asked.accepted == ContentEncoding::Identity || asked.ifNoneMatch == "=";
    EXPECT_EQ(files.answerquick(quick, answer), codingMade) << "never waits for a compression";

    platform::ResponseInfo full;
    ASSERT_TRUE(files.answerpublic(request, full));
    if (asked.ifNoneMatch == "=") {
      for (const auto& [name, value] : full.headers)
        if (name == "ETag") request.ifNoneMatch = value;
      full = {};
      ASSERT_TRUE(files.answerpublic(request, full));
      EXPECT_EQ(full.status, 304u);
    } else {
      request.ifNoneMatch = asked.ifNoneMatch;
    }
    quick.ifNoneMatch = request.ifNoneMatch;
    ASSERT_TRUE(files.answerquick(quick, answer));
    EXPECT_EQ(answer.status, full.status);
    const std::string body = full.contentStream.shared ? *full.contentStream.shared : std::string();
    EXPECT_EQ(answer.body, full.status == 304 ? std::string() : body);
    EXPECT_EQ(answer.fields, platform::quickFields(full, asked.secure));
  }
}

TEST(StaticAnswer, RangesDatesAndSignsGoTheFullWay) {
  TempFolder folder;
  folder.write("html/css/klein.css", "a{color:red}");
  StaticFiles files(folder.path() + "html");
  const platform::QuickRequest plain{"/css/klein.css", "", "", "", "", ContentEncoding::Identity, false};
  platform::QuickAnswer answer;
  ASSERT_TRUE(files.answerquick(plain, answer));

  platform::QuickRequest ranged = plain;
  ranged.range = "bytes=0-3";
  platform::QuickRequest dated = plain;
  dated.ifModifiedSince = "Mon, 14 Dec 2026 10:00:00 GMT";
  platform::QuickRequest sign = plain;
  sign.target = "/tz_einsatzleitung.png";
  platform::QuickRequest missing = plain;
  missing.target = "/css/fehlt.css";
  platform::QuickRequest outside = plain;
  outside.target = "/css/%2e%2e/%2e%2e/klein.css";
  for (const auto& request : {ranged, dated, sign, missing, outside})
    EXPECT_FALSE(files.answerquick(request, answer)) << request.target;
}

} // namespace
