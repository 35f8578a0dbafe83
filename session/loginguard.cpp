#include "session/loginguard.h"

#include "host/mdlLogFile.h"

namespace {

std::string waittext(std::chrono::seconds wait) {
  const auto count = wait.count();
  if (count == 1) return "1 Sekunde";
  if (count < 120) return std::to_string(count) + " Sekunden";
  return std::to_string((count + 59) / 60) + " Minuten";
}

} // namespace

std::string loginrefusal(LoginThrottle& throttle, const std::string& address) {
  const std::chrono::seconds wait = throttle.waitfor(address);
  if (wait == std::chrono::seconds::zero()) return {};
  return "Zu viele fehlgeschlagene Anmeldungen von Ihrer Adresse. Bitte versuchen Sie es in " +
         waittext(wait) + " erneut.";
}

void loginoutcome(LoginThrottle& throttle, bool succeeded, const std::string& kind,
                  const std::string& benutzer, const std::string& address) {
  if (succeeded) return throttle.recordsuccess(address);
  const std::chrono::seconds wait = throttle.recordfailure(address);
  std::string line = "Anmeldung fehlgeschlagen (" + kind + "): Benutzer \"" + benutzer + "\", Adresse " + address;
  if (wait > std::chrono::seconds::zero()) line += "; weitere Versuche von dort für " + waittext(wait) + " gesperrt";
  addlogsync(line);
}
