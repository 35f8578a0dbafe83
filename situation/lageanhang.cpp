/*
 * Sends a message attachment only when the parameter id is a whole number and the row belongs to
 * the session's selected situation, which sessionlageallowed must admit. The file is streamed from
 * its stored path under its stored name.
 */
#include "situation/lageanhang.h"

#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "pages/numbers.h"
#include "platform/urlcodec.h"
#include "situation/mdllage.h"

#include <filesystem>
#include <string>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// A file name as a header value: its exact UTF-8 form, which browsers
// prefer, and an ASCII form for those that read only the plain one.
std::string dispositionheader(const std::string& name) {
  std::string plain;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Control characters, quotes and backslashes would break the quoted value, so they become "_".
    // Continuation bytes are skipped, so "ä" gives a single "_".
    if (byte < 0x80) plain += (byte < 0x20 || c == '"' || c == '\\') ? '_' : c;
    else if (byte >= 0xC0) plain += '_'; // one for each character beyond ASCII
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + platform::percentEncode(name);
}

void refuse(ResponseInfo& response, const char* text) {
  response.contentType = platform::kDefaultContentType;
  response.contentText = std::string("<h1>Anhang</h1><p>") + text + "</p>";
}

} // namespace

void sendlageanhang(const RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const auto id = parsewholenumber(getparam("id", request.paramText()));
  if (!id || !session || session->LageID == -1 || !sessionlageallowed(session)) {
    return refuse(response, "Dieser Anhang kann nicht gezeigt werden.");
  }
  // Filtering by LAGE as well as ID makes an attachment of another situation look absent instead
  // of revealing it.
  const std::string row = " FROM LF_NACHRICHTEN_ANLAGEN WHERE ID = " + std::to_string(*id) +
                          " AND LAGE = " + std::to_string(session->LageID);
  const std::string path = normalizepath(getsqlfield("SELECT PFAD" + row));
  std::error_code failed;
  // A path that is empty or is no longer a regular file gets the message rather than an empty
  // download.
  if (path.empty() || !std::filesystem::is_regular_file(path, failed)) {
    return refuse(response, "Der Anhang ist nicht mehr vorhanden.");
  }
  response.contentType = mimetypeforpath(path);
  response.headers.emplace_back("Content-Disposition", dispositionheader(getsqlfield("SELECT FILENAME" + row)));
  response.contentStream = platform::ContentStream::fromFile(path);
}
