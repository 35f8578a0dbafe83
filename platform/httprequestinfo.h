#pragma once
// Turns a parsed HTTP request into the RequestInfo every handler receives.
#include "platform/httptypes.h"

#include <boost/beast/http/message.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A body held in memory comes as body; a body streamed to a file as the
// file's path, bodyFile, with body empty.
RequestInfo toRequestInfo(const boost::beast::http::request_header<>& head, std::string body,
                          std::string bodyFile, std::string remoteIP, bool secure);

// "a=1; b=2" → {a,1}, {b,2}; appended in header order.
void appendCookies(std::string_view header,
                   std::vector<std::pair<std::string, std::string>>& cookies);

} // namespace platform
