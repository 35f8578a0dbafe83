#include "host/autologin.h"

#include "host/mdlgetsql.h"
#include "host/vudided_ave.h"
#include "platform/md5.h"
#include "platform/securerandom.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"

std::string makedivuduz(Rizarudivudadoz& host, const std::string& username) {
  // The key opens an account, so its digits come from a cryptographic source.
  const std::string digits = platform::secureRandomString(13, "0123456789");
  const std::string key = platform::md5hex(digits).substr(0, 30);
  ExecuteSQLp(host.database, "UPDATE BENUTZER SET LOGINKEY='" + key +
                                 "',LOGINKEY_ENDE=DATEADD(2 minute to current_timestamp) "
                                 "WHERE BENUTZERNAME = " + sqlquote(username));
  return key;
}

std::string autologinurl(Rizarudivudadoz& host) {
  const auto lock = host.lockdatabase();
  if (!host.database.connected()) host.database.open();
  const std::string base = "http://localhost:" + std::to_string(host.port());
  auto query = ExecuteSQL(host.database, "SELECT * FROM BENUTZER WHERE DIVUDUZ=2");
  if (query->Eof()) return base;
  const std::string username = query->AsString("BENUTZERNAME");
  query.reset();
  const std::string key = makedivuduz(host, username);
  // The server reads percent-encoded bytes as Windows-1252, so the user name
  // travels in that code page.
  const std::string benutzer = platform::percentEncode(platform::utf8ToCp1252(username));
  return base + "/service.html?action=anmelden&benutzer=" + benutzer + "&loginkey=" + key + "&funktion=Fernmelder";
}
