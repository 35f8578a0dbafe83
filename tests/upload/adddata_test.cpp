// Form fields of an upload as request parameters, and client file names.
#include "situation/mdlfileupload.h"

#include "host/mdlhtmlfunktionen.h"
#include "platform/textcodec.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadFields, ValuesArriveWithTheClientsEscapesUndone) {
  const struct {
    std::string headers;
    std::string value;
    std::string line; // appended to the parameters; empty: none
  } cases[] = {
      {"Content-Disposition=form-data; name=\"text\"", "Stra#sse<br>Nord", "text=Straße\rNord"},
      {"Content-Disposition=form-data; name=\"t\"", "#ae#AE#oe#OE#ue#UE#ss", "t=äÄöÖüÜß"},
      {"Content-Disposition=form-data; name=\"t\"", "#Ae #SS <BR>", "t=#Ae #SS <BR>"},
      {"Content-Disposition=form-data; name=\"file1\"; filename=\"C:\\x\\Bü\"\r\nContent-Type=x/y", "",
       "file1=C:\\x\\Bü"},
      {"Content-Disposition=attachment; name=\"a\"", "1", ""},
      {"Content-Type=text/plain\r\nContent-Disposition=form-data; name=\"spät\"", "1", "spät=1"},
  };
  for (const auto& c : cases) {
    platform::RequestInfo request;
    adddata(request, platform::utf8ToCp1252(c.headers), c.value);
    if (c.line.empty()) {
      EXPECT_TRUE(request.params.empty()) << c.headers;
    } else {
      ASSERT_EQ(request.params.size(), 1u) << c.headers;
      EXPECT_EQ(request.params[0], c.line);
    }
  }
}

TEST(UploadFields, AFieldOfTheQueryStringIsFoundFirst) {
  platform::RequestInfo request;
  request.params = {"keyvalue=5"};
  adddata(request, "Content-Disposition=form-data; name=\"keyvalue\"", "6");
  EXPECT_EQ(getparam("keyvalue", request.paramText()), "5");
}

TEST(UploadFields, FileNamesSentInUtf8ComeOutRight) {
  const struct {
    std::string headerbytes; // as the client sent them
    std::string name;
  } cases[] = {
      {"Lagekarte S\xc3\xbc" "d.png", "Lagekarte Süd.png"},
      {"S\xfc" "d.png", "Süd.png"},                    // a client that sent Windows-1252
      // Beyond Windows-1252, which the database keeps: one stand-in each.
      {"\xf0\x9f\x9a\x92.jpg", "_.jpg"},
      {"\xc5\x81" "odz.txt", "_odz.txt"}, // a byte Windows-1252 leaves undefined
      {"\xe2\x82\xac \xe2\x80\x93 Lage.txt", "€ – Lage.txt"},
      {"Wer? Wo?.txt", "Wer Wo.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(makefilename(platform::cp1252ToUtf8(c.headerbytes)), c.name) << c.name;
}

} // namespace
