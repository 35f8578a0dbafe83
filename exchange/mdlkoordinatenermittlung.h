#pragma once
// Map coordinates of an incident from its address: the object at the
// address, else the geocoding web service (zirarivada.ini [Koordinaten] URL),
// else the street. Runs on the caller's thread; the web request waits at most
// 2000 ms to connect and 2000 ms for data, 4000 ms in all.
#include "host/mdlFirebird_FD.h"
#include "platform/httphandlerqueue.h"
#include "platform/inifile.h"

#include <string>

// Whose wait the web request is. Inside the HTTP server the handler lends its
// place for it (platform::RequestInfo::handlers), counted against the user's
// share; with no place free at once the service is passed over, as after a
// timeout. Outside the server (handlers null) no place is held.
struct WebServiceWait {
  platform::HandlerQueue* handlers = nullptr;
  std::string user;
};

// Fills EINSAETZE.KOORDX/KOORDY of the incident and announces it with
// "MAP|EINSATZ|" + einsatznummer. Never raises; writes nothing when
// einsatznummer is not a whole number, no source gives coordinates or
// anything fails.
void dokoordinate(TFDConnection& connection, const std::string& einsatznummer,
                  const platform::IniFile& config, const WebServiceWait& wait);

// The small umlauts and ß become their two-letter forms, then every character
// but A-Z, a-z, 0-9 and "-._~" is percent-encoded as UTF-8 (a blank as %20).
std::string HTTPEncode(const std::string& text);
// "lat|lon" of the first place in the service's reply (decimal commas turned
// into points), or empty.
std::string getlatlon(const std::string& reply);
