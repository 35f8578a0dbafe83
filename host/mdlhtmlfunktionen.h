#pragma once
// Request parameters, read from the parameter text: "name=value" lines, each
// followed by CR LF.
#include <string>

std::string getparam(const std::string& name, const std::string& paramText);
std::string getparamdefault(const std::string& name, const std::string& paramText,
                            const std::string& defaultValue);
std::string getutfparam(const std::string& name, const std::string& paramText);
std::string divuduzurldecode(const std::string& text);
