#pragma once
// What every login does around its credential check — the login page, the
// export and the device interface alike: a name that failed too often at an
// address, or an address that failed too often with any names, is refused
// before the credentials are looked at, and every failure is logged and
// counted.
#include "session/loginthrottle.h"

#include <string>

// The German refusal while the name or the address must still wait; empty
// when it may try.
std::string loginrefusal(LoginThrottle& throttle, const std::string& benutzer, const std::string& address);

// After the check. A failure is logged with the user name, the kind of login
// and the address (never the password) and counted; a success clears the
// name at the address.
void loginoutcome(LoginThrottle& throttle, bool succeeded, const std::string& kind,
                  const std::string& benutzer, const std::string& address);
