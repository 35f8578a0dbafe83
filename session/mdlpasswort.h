#pragma once
#include <string>

// The stored form of a password: MD5, as 32 lower-case hexadecimal
// characters, of "w7#" + the user name with A-Z lowered + ":" + the password
// + "~^6", one byte per character and "?" for every character above 127.
// Both arguments are UTF-8.
std::string getHashString(const std::string& benutzername, const std::string& passwort);
