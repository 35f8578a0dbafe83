#pragma once
#include "platform/httptypes.h"

#include <string>

// The response's content text becomes the message.
void makeerror(const std::string& message, platform::ResponseInfo& response);
