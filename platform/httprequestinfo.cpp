#include "platform/httprequestinfo.h"

#include "platform/textcodec.h"
#include "platform/urlcodec.h"

namespace platform {
namespace http = boost::beast::http;
namespace {

std::string_view trimBlanks(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool isFormBody(std::string_view contentType) {
  static constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  return asciiLower(contentType.substr(0, kForm.size())) == kForm;
}

} // namespace

void appendCookies(std::string_view header,
                   std::vector<std::pair<std::string, std::string>>& cookies) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view item = trimBlanks(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      cookies.emplace_back(std::string(item), std::string());
    } else {
      cookies.emplace_back(std::string(trimBlanks(item.substr(0, eq))),
                           std::string(trimBlanks(item.substr(eq + 1))));
    }
  }
}

RequestInfo toRequestInfo(http::request<http::string_body>& request, std::string remoteIP,
                          bool secure) {
  RequestInfo info;
  info.method = std::string(request.method_string());
  const std::string_view target = request.target();
  const std::size_t question = target.find('?');
  info.document = decodeUrlPath(target.substr(0, question));
  if (question != std::string_view::npos) info.query = std::string(target.substr(question + 1));

  info.contentType = std::string(request[http::field::content_type]);
  info.body = std::move(request.body());
  appendFormParams(info.query, info.params);
  if (isFormBody(info.contentType)) appendFormParams(info.body, info.params);

  for (auto [it, end] = request.equal_range(http::field::cookie); it != end; ++it)
    appendCookies(it->value(), info.cookies);
  info.remoteIP = std::move(remoteIP);
  info.host = std::string(request[http::field::host]);
  info.userAgent = std::string(request[http::field::user_agent]);
  info.origin = std::string(request[http::field::origin]);
  info.secFetchSite = std::string(request["Sec-Fetch-Site"]);
  info.secure = secure;
  return info;
}

} // namespace platform
