#pragma once
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// The incident exchange document.
void doxmlexport(platform::RequestInfo& request, platform::ResponseInfo& response,
                 const TSessionPtr& session);
