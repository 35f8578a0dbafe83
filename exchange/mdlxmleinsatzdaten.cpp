/*
 * Hands every export request on to answerunknown.
 */
#include "exchange/mdlxmleinsatzdaten.h"

#include "host/router.h"

void doxmlexport(platform::RequestInfo& request, platform::ResponseInfo& response,
                 const TSessionPtr& session) {
  answerunknown(request, response, session);
}
