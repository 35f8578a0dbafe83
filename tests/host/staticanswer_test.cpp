// The answer the network threads give for a public file never waits for a
// compression: until a handler has made the coded form once, it leaves the
// request to the handlers, and from then on answers it itself.
#include "host/staticanswer.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Patience = StaticFiles::Patience;

bool hasHeader(const platform::ResponseInfo& response, const std::string& name, const std::string& value) {
  for (const auto& [headerName, headerValue] : response.headers)
    if (headerName == name && headerValue == value) return true;
  return false;
}

TEST(StaticAnswer, TheNetworkThreadsAnswerOnlyWhatNeedsNoCompressing) {
  TempFolder folder;
  folder.write("html/css/gross.css", std::string(8000, 'a') + "{color:red}");
  StaticFiles files(folder.path() + "html");
  platform::RequestInfo request;
  request.method = "GET";
  request.document = "/css/gross.css";

  platform::ResponseInfo plain;
  EXPECT_TRUE(files.answerpublic(request, plain, Patience::OnlyWhatIsReady)) << "no coding asked for";

  for (const char* coding : {"br", "gzip"}) {
    SCOPED_TRACE(coding);
    request.acceptEncoding = coding;
    platform::ResponseInfo early;
    EXPECT_FALSE(files.answerpublic(request, early, Patience::OnlyWhatIsReady));
    platform::ResponseInfo byHandler;
    ASSERT_TRUE(files.answerpublic(request, byHandler, Patience::MayCompress));
    EXPECT_TRUE(hasHeader(byHandler, "Content-Encoding", coding));
    platform::ResponseInfo later;
    ASSERT_TRUE(files.answerpublic(request, later, Patience::OnlyWhatIsReady));
    EXPECT_TRUE(hasHeader(later, "Content-Encoding", coding));
    EXPECT_EQ(later.contentStream.shared, byHandler.contentStream.shared) << "the same coded bytes";
  }
}

} // namespace
