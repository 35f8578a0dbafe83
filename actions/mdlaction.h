#pragma once
// The action dispatcher: every change a user makes arrives as /service.html
// with the parameter "action". The caller's role (the session's Userlevel,
// "default" when empty) must allow the action in actions.dat, read anew on
// every call; then the configured save of saveform.ini runs, then the login
// and logout actions or the built-in handler of that name.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

void doaction(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
