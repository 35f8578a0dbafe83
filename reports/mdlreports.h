#pragma once
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// A report template rendered to PDF.
void makereport(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);
