#pragma once
#include <string>

// The message of the exception being handled, for the log lines of the
// passes; call it only inside a catch block.
std::string failuremessage();
