#pragma once
// A crew reports the status of its own resource. A crew logs in with its
// resource's call sign as the function, so the session names the resource;
// a request never does: a call sign sent along that is not the session's own
// is refused.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// The action setfahrzeugstatus (parameter status, one digit 0 to 9):
// answers "OK" or a German refusal or failure text.
void crewstatusaction(platform::RequestInfo& request, platform::ResponseInfo& response,
                      const TSessionPtr& session);
