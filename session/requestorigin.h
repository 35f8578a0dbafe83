#pragma once
// Requests that a browser marks as started by another site: a page elsewhere
// must not make a logged-in browser change data here. Programs that send
// neither header (devices, scripts) are not affected.
#include "platform/httptypes.h"

#include <string>

// True for "Sec-Fetch-Site: cross-site", or an Origin that is not this
// service's own scheme and host.
bool fromanothersite(const platform::RequestInfo& request);

// Refuses a state-changing request from another site: logs it and fills the
// answer. False when the request may go ahead.
bool refuseforeignsite(const platform::RequestInfo& request, platform::ResponseInfo& response,
                       const std::string& action);
