/*
 * Builds a RequestInfo by copying the needed head fields. It splits the target into a decoded path
 * and a raw query, and gathers form parameters from the query and from form-encoded bodies.
 * Cookies come from every Cookie line.
 */
#include "platform/httprequestinfo.h"

#include "platform/httpvalidators.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"

namespace platform {
namespace http = boost::beast::http;
void appendCookies(std::string_view header,
                   std::vector<std::pair<std::string, std::string>>& cookies) {
  for (const std::string_view item : headerItems(header, ';')) {
    const std::size_t eq = item.find('=');
    // An item without '=' becomes a name with an empty value, as "b" in "a=1; b".
    if (eq == std::string_view::npos) {
      cookies.emplace_back(std::string(item), std::string());
    } else {
      cookies.emplace_back(std::string(trimBlanks(item.substr(0, eq))),
                           std::string(trimBlanks(item.substr(eq + 1))));
    }
  }
}

RequestInfo toRequestInfo(const http::request_header<>& head, std::string body,
                          std::string bodyFile, std::string remoteIP, bool secure) {
  RequestInfo info;
  info.method = std::string(head.method_string());
  const std::string_view target = head.target();
  // Without '?', substr(0, npos) keeps the whole target: "/x?y=1" gives document "/x" and query
  // "y=1", while "/x" gives "/x" and no query.
  const std::size_t question = target.find('?');
  info.document = decodeUrlPath(target.substr(0, question));
  if (question != std::string_view::npos) info.query = std::string(target.substr(question + 1));

  info.contentType = std::string(head[http::field::content_type]);
  info.body = std::move(body);
  info.bodyFile = std::move(bodyFile);
  // Query parameters go first, so they precede any body parameter of the same name in params.
  appendFormParams(info.query, info.params);
  if (mediaType(info.contentType) == "application/x-www-form-urlencoded")
    appendFormParams(info.body, info.params);

  // Several Cookie lines are all read, in header order.
  for (auto [it, end] = head.equal_range(http::field::cookie); it != end; ++it)
    appendCookies(it->value(), info.cookies);
  info.remoteIP = std::move(remoteIP);
  // A field the client left out reads as an empty string, since the head's operator[] yields an
  // empty value for it.
  info.host = std::string(head[http::field::host]);
  info.userAgent = std::string(head[http::field::user_agent]);
  info.origin = std::string(head[http::field::origin]);
  info.secFetchSite = std::string(head["Sec-Fetch-Site"]);
  info.ifNoneMatch = std::string(head[http::field::if_none_match]);
  info.ifModifiedSince = std::string(head[http::field::if_modified_since]);
  info.range = std::string(head[http::field::range]);
  info.ifRange = std::string(head[http::field::if_range]);
  info.acceptEncoding = std::string(head[http::field::accept_encoding]);
  info.secure = secure;
  return info;
}

} // namespace platform
