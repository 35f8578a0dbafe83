#pragma once
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// Runs the action named by the parameter "action" after the role check.
void doaction(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
