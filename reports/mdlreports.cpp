#include "reports/mdlreports.h"

#include "host/router.h"

void makereport(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session) {
  answerunknown(request, response, session);
}
