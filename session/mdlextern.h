#pragma once
// The interface for outside devices (parameter "extern"): vehicle terminals
// and apps report a resource's position or status, or fetch a wiki file.
// Each request carries its own credentials: a password, or a one-time login
// key that serves once and only before its end; a key sent along must be
// valid even with a correct password. Failed attempts count in the login
// throttle (the name at the address, and the address) like every other
// login. Call signs match exactly.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

void makeextern(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);

// Stores the reported position (decimal commas accepted, an empty value as 0)
// and answers the coordinates of the resource's incident as "x|y", "-1|-1"
// without them.
void setemkoord(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);

// The file "category:name" of the wiki folder as a download. A name that
// leads out of that folder, or a file that cannot be read, leaves the answer
// empty.
void externwikifile(platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
