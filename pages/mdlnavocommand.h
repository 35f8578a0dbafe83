#pragma once
// Fragments of the situation command that the template engine asks for: the
// message list ({commandlist}), the unread-messages counter in the header,
// the start panel ({START}) and links for incident references in situation
// pages. Until situations are served they yield what a page without a
// selected situation shows.
#include "session/mdlsessions.h"
#include "platform/httptypes.h"

#include <string>

std::string makecommandlist(const TSessionPtr& session, const platform::RequestInfo* request);
std::string makecommandinfo(const std::string& page, const TSessionPtr& session);
std::string getstart(const TSessionPtr& session);
std::string replaceensincommand(const std::string& text);
