/*
 * Puts the message into the response's content text, changing nothing else.
 */
#include "host/mdlerror.h"

void makeerror(const std::string& message, platform::ResponseInfo& response) {
  response.contentText = message;
}
