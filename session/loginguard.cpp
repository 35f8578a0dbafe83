/*
 * Turns the throttle's waits into German texts: loginrefusal runs before the credential check and
 * loginoutcome after it; loginoutcome also writes each failure to the log.
 */
#include "session/loginguard.h"

#include "host/mdlLogFile.h"

namespace {

std::string waittext(std::chrono::seconds wait) {
  const auto count = wait.count();
  // Under two minutes the wait is given in seconds, from there in minutes rounded up: 121 seconds
  // reads "3 Minuten", 900 reads "15 Minuten".
  if (count == 1) return "1 Sekunde";
  if (count < 120) return std::to_string(count) + " Sekunden";
  return std::to_string((count + 59) / 60) + " Minuten";
}

} // namespace

std::string loginrefusal(LoginThrottle& throttle, const std::string& benutzer, const std::string& address) {
  const LoginThrottle::Wait wait = throttle.waitfor(benutzer, address);
  if (!wait) return {};
  // waitat marks the whole address only when its wait is at least as long as the name's, so the
  // text names the longer lock.
  const char* whose = wait.wholeAddress ? "von Ihrer Adresse" : "mit diesem Benutzernamen";
  return std::string("Zu viele fehlgeschlagene Anmeldungen ") + whose + ". Bitte versuchen Sie es in " +
         waittext(wait.time) + " erneut.";
}

void loginoutcome(LoginThrottle& throttle, bool succeeded, const std::string& kind,
                  const std::string& benutzer, const std::string& address) {
  // A success is counted but not logged.
  if (succeeded) return throttle.recordsuccess(benutzer, address);
  const LoginThrottle::Wait wait = throttle.recordfailure(benutzer, address);
  std::string line = "Anmeldung fehlgeschlagen (" + kind + "): Benutzer \"" + benutzer + "\", Adresse " + address;
  // A failure that does not yet bring a wait is logged without the note about the lock.
  if (wait) {
    line += wait.wholeAddress ? "; alle Anmeldungen von dort für " : "; weitere Versuche dieses Benutzers von dort für ";
    line += waittext(wait.time) + " gesperrt";
  }
  addlogsync(line);
}
