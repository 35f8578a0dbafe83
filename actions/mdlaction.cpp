#include "actions/mdlaction.h"

#include "host/router.h"

void doaction(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session) {
  answerunknown(request, response, session);
}
