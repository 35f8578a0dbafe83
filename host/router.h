#pragma once
// Answers shared by the router and the handlers it calls.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// "<h1>HTTP 404 Error</h1><br>Seite "<doc>" nicht gefunden.", with the status 404.
void answernotfound(const platform::RequestInfo& request, platform::ResponseInfo& response);

// The answer to a request nobody handles: the not-found text with a session,
// the login page without one.
void answerunknown(const platform::RequestInfo& request, platform::ResponseInfo& response,
                   const TSessionPtr& session);
