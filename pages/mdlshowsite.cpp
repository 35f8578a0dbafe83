#include "pages/mdlshowsite.h"

#include "host/router.h"

void showsiteintern(const std::string&, const std::string&, platform::RequestInfo& request,
                    const TSessionPtr& session, platform::ResponseInfo& response) {
  answerunknown(request, response, session);
}

void showsite(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session) {
  answerunknown(request, response, session);
}

void showlagesite(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session) {
  answerunknown(request, response, session);
}

void showmyeinsatz(platform::RequestInfo& request, platform::ResponseInfo& response,
                   const TSessionPtr& session) {
  answerunknown(request, response, session);
}

void doexport(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session) {
  answerunknown(request, response, session);
}
