#pragma once
// The window's first button: the web interface, logged in automatically as
// the account marked for it (BENUTZER.DIVUDUZ = 2) through a one-time key.
#include <string>

class Rizarudivudadoz;

// Stores a fresh one-time key for the user (valid two minutes) and returns it.
std::string makedivuduz(Rizarudivudadoz& host, const std::string& username);
// The address to open in the browser. Database failures propagate.
std::string autologinurl(Rizarudivudadoz& host);
