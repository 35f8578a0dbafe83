#pragma once
// Guards that handlers ask before they act: installation-wide switches of
// the section "Rechte" in zirarivada.ini, and whether an incident is open.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// Whether this installation allows the request's action ("saveinsert",
// "saveupdate", "savebes", "saverm", "savemasn", "saveuwsichtung") and its
// export. A request naming neither is refused without a message; other
// refusals leave theirs as the response text.
bool checkoperation(const platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);

// The incident named by "einsatznummer" (or "param1") is not closed. An
// unknown number counts as open; a missing or non-numeric one does not.
bool einsatzaktiv(const platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
