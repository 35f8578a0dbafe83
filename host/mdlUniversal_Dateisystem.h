#pragma once
#include <string>

// True when the folder exists or could be created with every missing parent.
bool TryCreateDirectory(const std::string& folder);

// Accepts "\" and "/" as separators; returns the path with "/".
std::string normalizepath(const std::string& path);

// The content type of a file by its extension (any case);
// "application/octet-stream" for an unknown one.
std::string mimetypeforpath(const std::string& path);
