/*
 * Fills a web client's proxy from the [Proxy] section of the configuration.
 */
#include "exchange/mdlProxyServer.h"

void sethttpproxy(platform::WebClient& client, const platform::IniFile* configuration) {
  // Cleared first, so a client reused without a Server setting goes direct.
  client.proxy = {};
  if (!configuration) return;
  const std::string server = configuration->readString("Proxy", "Server", "");
  if (server.empty()) return;
  client.proxy.host = server;
  client.proxy.port = configuration->readInteger("Proxy", "Port", 80);
  client.proxy.user = configuration->readString("Proxy", "User", "");
  client.proxy.password = configuration->readString("Proxy", "Passwort", "");
}
