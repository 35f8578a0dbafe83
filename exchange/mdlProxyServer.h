#pragma once
// The proxy for outgoing HTTP, from zirarivada.ini [Proxy]: Server, Port
// (default 80), User, Passwort.
#include "platform/inifile.h"
#include "platform/webclient.h"

// Without a configuration, or with an empty Server, the client goes direct.
void sethttpproxy(platform::WebClient& client, const platform::IniFile* configuration);
