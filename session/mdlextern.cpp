#include "session/mdlextern.h"

#include "host/router.h"

void makeextern(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session) {
  answerunknown(request, response, session);
}
