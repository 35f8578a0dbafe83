#pragma once
// Requests and sessions built by hand, for tests that call handlers directly.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <initializer_list>
#include <string>
#include <utility>

using ParamList = std::initializer_list<std::pair<std::string, std::string>>;

// A request for /service.html from 127.0.0.1 with the given parameters.
platform::RequestInfo makerequest(ParamList params);

// A session of user "mueller" in the function "Einsatzleitung" from 127.0.0.1.
TSessionPtr makesession(const std::string& userlevel);
