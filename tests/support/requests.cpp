/*
 * Fills request and session records directly, without HTTP. Each parameter becomes one
 * "name=value" string in info.params.
 */
#include "support/requests.h"

platform::RequestInfo makerequest(ParamList params) {
  platform::RequestInfo info;
  info.document = "/service.html";
  info.remoteIP = "127.0.0.1";
  for (const auto& [name, value] : params) info.params.push_back(name + "=" + value);
  return info;
}

TSessionPtr makesession(const std::string& userlevel) {
  auto record = std::make_shared<TSession>();
  // The session ID is 96 'a' characters.
  record->ID = std::string(96, 'a');
  record->Benutzer = "mueller";
  record->Userlevel = userlevel;
  record->Funktion = "Einsatzleitung";
  record->IP = "127.0.0.1";
  return record;
}
