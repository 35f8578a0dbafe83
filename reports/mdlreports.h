#pragma once
// Reports: a template of reports/ built into HTML and returned as PDF, and
// the finished incident report stored as PDF.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// The handler of report.pdf: parameters name, titel, format ("quer" for
// landscape). A report that cannot be made answers a German message as HTML.
void makereport(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);

// The HTML of reports/<name>.txt built by the template engine; empty (and
// logged) when it cannot be built. name must be a file name of reports/.
std::string getreport(const std::string& name, platform::RequestInfo& request,
                      platform::ResponseInfo& response, const TSessionPtr& session);

// Every "{STRIPPED}" resolved, alternately to nothing and to a grey background.
std::string checkstriped(std::string html);

// The PDF of html set as the response's content; false (logged) when it
// could not be made, and the response is left as it was.
bool doreport(const std::string& html, const std::string& header1, const std::string& header2,
              platform::ResponseInfo& response, const platform::RequestInfo& request);

// The finished incident report as PDF under [Einsatzbericht] Pfad +
// yyyy_mm_dd_<keyvalue>.pdf; false (logged) when it could not be written.
bool saveeinsatzbericht(const std::string& html, const platform::RequestInfo& request);
