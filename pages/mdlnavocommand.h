#pragma once
// Fragments of the situation command that the template engine asks for: the
// message list ({commandlist}), the unfinished-messages counter in the
// header, the start panel ({START}) and links for incident references in
// situation pages. Every stored value goes in escaped; ids and numbers that
// land in links and script calls only as whole numbers.
#include "session/mdlsessions.h"
#include "platform/httptypes.h"

#include <string>

// One page of 25 messages of the session's situation, newest first, from
// the request's "skip" on; each row with its recipients' states and the
// caller's own state button. Empty without messages; a failure is logged
// and the rows built so far stay.
std::string makecommandlist(const TSessionPtr& session, const platform::RequestInfo* request);
// The page with the counter and its 45-second reload in whichever header
// layout it carries; unchanged without a selected situation.
std::string makecommandinfo(const std::string& page, const TSessionPtr& session);
// The start panel: the caller's released section, else the selected
// situation, else the way to the situation choice. It holds SQL blocks the
// page's SQL pass runs.
std::string getstart(const TSessionPtr& session);
// "Einsatz #" and an incident number (up to ten digits, any case) as a link
// to that incident's page, in the text between tags only: tags, attribute
// values and the contents of script, style, textarea and title stay as they
// are. Every citation of an incident is linked, for the first 51 incidents
// the text cites.
std::string replaceensincommand(const std::string& text);
