#pragma once
// Turns a parsed HTTP request into the RequestInfo every handler receives.
#include "platform/httptypes.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Takes the body over; the caller keeps only the head.
RequestInfo toRequestInfo(boost::beast::http::request<boost::beast::http::string_body>& request,
                          std::string remoteIP, bool secure);

// "a=1; b=2" → {a,1}, {b,2}; appended in header order.
void appendCookies(std::string_view header,
                   std::vector<std::pair<std::string, std::string>>& cookies);

} // namespace platform
