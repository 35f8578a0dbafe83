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

// The caller's unfinished messages: the recipient rows of the session's
// function that are not done, in every open situation the function takes
// part in, so a message in another situation than the selected one is
// noticed too.
struct UnfinishedMessages {
  std::string all;   // as text; empty when the query fails
  long inlage = 0;   // of them in the session's selected situation
  long blitz = 0;    // of them of priority "B" (Blitz)
};
UnfinishedMessages unfinishedmessages(const TSessionPtr& session);

// The header link to the caller's unfinished messages; empty without a
// session or when there are none.
std::string getcommandinfohtml(const TSessionPtr& session);
// The same link for counts already read, with the classes of its header
// layout: to the selected situation's messages when some lie there,
// otherwise to the situation list, which shows them per situation.
std::string commandinfolink(const UnfinishedMessages& counts, const std::string& classes);
// The classes of the link in a header list (and of the reloaded link).
inline constexpr const char* kCommandinfoListClasses = "bg-dark-hover bg-darkRed fg-white";

// The user may create, edit, fill and close situations (BENUTZER.LAGEADMIN).
bool islageadmin(const TSessionPtr& session);
