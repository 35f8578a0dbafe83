#pragma once
#include "platform/httptypes.h"

// The login (action "anmelden" without a session).
void doanmeldung(platform::RequestInfo& request, platform::ResponseInfo& response);
