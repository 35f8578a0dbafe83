#pragma once
// Sends a stored attachment of a message back to a member of its situation.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// The attachment row named by the parameter "id", if it belongs to the
// session's situation and the session's function takes part in it; anything
// else answers a German message instead of a file.
void sendlageanhang(const platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
