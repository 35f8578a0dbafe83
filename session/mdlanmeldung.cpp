#include "session/mdlanmeldung.h"

#include "host/router.h"

void doanmeldung(platform::RequestInfo& request, platform::ResponseInfo& response) {
  answerunknown(request, response, nullptr);
}
