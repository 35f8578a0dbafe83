#pragma once
// Situations (Lagen): whether one is open, whether the caller's function may
// take part in it, which functions are staffed, and the header link to the
// caller's unfinished messages.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// The situation with the id (decimal digits, checked by the caller) is open.
bool lageopen(const std::string& id);
// The situation named by the parameter "lageid" is open; otherwise the
// response says "Die Lage ist nicht aktiv.".
bool islageaktiv(const platform::RequestInfo& request, platform::ResponseInfo& response,
                 const TSessionPtr& session);
// The session's selected situation is open.
bool sessionlageaktiv(const TSessionPtr& session);
// The session's function may take part in the situation named by "lageid";
// otherwise the response says "Keine Berechtigung für diese Lage.".
bool lageallowed(const platform::RequestInfo& request, platform::ResponseInfo& response,
                 const TSessionPtr& session);
// The session's function may take part in the session's selected situation.
bool sessionlageallowed(const TSessionPtr& session);

// Marks the function as staffed by the user (at most one write of its row a
// minute) and every function idle for more than five minutes as unstaffed.
// Failures are only logged.
void funktionaktiv(const std::string& funktion, const std::string& benutzer);

// How many recipient rows of the session's function in its selected
// situation are not done, as text; empty when the query fails.
std::string unfinishedmessagecount(const TSessionPtr& session);

// The link to the function's unfinished messages in the selected situation;
// empty without a session or when there are none.
std::string getcommandinfohtml(const TSessionPtr& session);
// The same link for a count already read (unfinishedmessagecount).
std::string commandinfolink(const std::string& count);

// The user may create, edit, fill and close situations (BENUTZER.LAGEADMIN).
bool islageadmin(const TSessionPtr& session);
