#pragma once
// Named sites: showsite.dat maps a site name and the caller's role to a template.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// Whether a site of showsite.dat, of any role, names the template. Such a
// template is built only through its site, for a role that has it.
bool namedbysite(const std::string& templatefile);

// Whether a link to the site leads to a page for the session: the section
// that showsite reads for its role names a template other than leer.htm.
bool hassite(const TSessionPtr& session, const std::string& site);

void showsiteintern(const std::string& site, const std::string& message,
                    platform::RequestInfo& request, const TSessionPtr& session,
                    platform::ResponseInfo& response);
void showsite(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
void showlagesite(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
// The crew page (site "fahrzeug") when the session's function is a resource's
// call sign and its role has that site but not the incident site; false,
// with nothing answered, otherwise.
bool showcrewpage(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
// The incident of the caller's call sign; a crew gets its crew page.
void showmyeinsatz(platform::RequestInfo& request, platform::ResponseInfo& response,
                   const TSessionPtr& session);
// The export endpoint identifies its caller itself (ssid or user/password).
void doexport(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
