// A query string or form body as the server decodes it, and the parameter
// readers on the text the handlers get.
#include "check.h"

#include "host/mdlhtmlfunktionen.h"
#include "platform/httptypes.h"
#include "platform/urlcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);

  fuzz::require(platform::percentDecode(platform::percentEncode(input), false) == input,
                "percentDecode undoes percentEncode");
  platform::decodeUrlPath(input);

  platform::RequestInfo request;
  platform::appendFormParams(input, request.params);
  for (const std::string& entry : request.params)
    fuzz::require(entry.find('=') != std::string::npos, "every parameter entry has '='");

  const std::string text = request.paramText();
  // The decoded names themselves, and a few that the handlers read.
  std::vector<std::string> names = {"action", "id", "x", ""};
  for (std::size_t i = 0; i < request.params.size() && i < 4; ++i)
    names.push_back(request.params[i].substr(0, request.params[i].find('=')));
  for (const std::string& name : names) {
    const std::string value = getparam(name, text);
    fuzz::require(value.find("\r\n") == std::string::npos, "a value never spans a parameter line");
    getparamdefault(name, text, "vorgabe");
    getutfparam(name, text);
  }
  divuduzurldecode(text);

  // A parameter the server sets is what every reader finds, whatever the
  // client sent beside it.
  request.setparam("id", "7");
  fuzz::require(getparam("id", request.paramText()) == "7", "a value the server sets wins");
  return 0;
}
