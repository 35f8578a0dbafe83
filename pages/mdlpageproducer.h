#pragma once
// Pages from templates. makenewpage reads a template from html/ and runs the
// passes of the template language over it in a fixed order, so that a value
// inserted by an early pass (session, request parameter) can steer a later
// one (SQL block, condition), never the other way round. Each pass can also
// be run on its own.
#include "pages/templatetext.h"
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// path: the template's full file path. Never raises: a missing template
// gives "Seite <path> nicht vorhanden.", a failing pass is logged and the
// page goes on as far as it got. The request may be absent (no parameters).
std::string makenewpage(const std::string& path, const std::string& message,
                        const TSessionPtr& session, const platform::RequestInfo* request);

// A message for a page's {MELDUNG}, shown as a label.
std::string messagelabel(const std::string& text);

std::string includepage(const std::string& text, const std::string& message,
                        const TSessionPtr& session, const platform::RequestInfo* request);
std::string makemaster(const std::string& text, const std::string& message,
                       const TSessionPtr& session, const platform::RequestInfo* request);
std::string maketags(const std::string& text, const std::string& message, const TSessionPtr& session);
std::string makeparams(const std::string& text, const TSessionPtr& session,
                       const platform::RequestInfo* request);
std::string replacefromfile(const std::string& templatePath, const std::string& text);
