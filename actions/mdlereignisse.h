#pragma once
// Event records (EREIGNISSE): each save creates a new event from the form,
// joins the date and time fields into its begin and end, and takes map
// coordinates from the street directory, replaced by the object
// directory's when the object is listed there too.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// Answers the site "ereignisse", or "Fehler: " + why; a failed save, and an
// event that ends before it begins, leaves no event.
void saveereignis(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
