#pragma once
// Versioned addresses of a page's style sheets and scripts. A complete page
// gets "?v=<content tag>" behind the address in each <link href="…"> and
// <script src="…">, so the browser keeps those files for a year and asks
// again only when their content changed (host/staticanswer). Templates an
// installation wrote keep working unchanged. Only local paths ("/…", not
// "//…") without a query or fragment are touched, and only where tagof
// knows the file; everything else stays as it is, so do comments and what
// a browser does not read as markup (pages/htmltext: the content of
// scripts, styles, text areas and titles).
#include <functional>
#include <string>
#include <string_view>

// tagof: the content tag of the file an address names, empty for none.
std::string versionassetlinks(std::string_view page,
                              const std::function<std::string(const std::string& address)>& tagof);
