#pragma once
// Templates and control files as the pages read them: decoded to UTF-8 (a
// byte-order mark decides, otherwise Windows-1252) and taken line by line.
#include <optional>
#include <string>
#include <vector>

// The host's program folder (ending with "/"); throws when there is no host.
std::string programfolder();

// The decoded text of a regular file ("\" accepted as separator); nullopt
// when it cannot be read.
std::optional<std::string> readtextfile(const std::string& path);

// Lines separated by CR LF, LF or CR; a final line break ends the last line
// without starting another.
std::vector<std::string> splitlines(const std::string& text);
