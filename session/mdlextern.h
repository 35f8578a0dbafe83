#pragma once
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// The interface for outside devices (parameter "extern").
void makeextern(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);
