// The sign of life that monitoring asks for: answered only while the
// database answers, so that an outage shows as one.
#include "host/vudided_ave.h"

#include <utility>

void Rizarudivudadoz::answerguardian(platform::ResponseInfo& response) {
  const auto lock = lockdatabase();
  try {
    if (!database.connected()) {
      // Attaching again after an outage is no start-up: the update scripts
      // do not run again, and the host's fields stay as they are.
      auto afterConnectHook = std::exchange(database.afterConnect, nullptr);
      try {
        database.open();
      } catch (...) {
        database.afterConnect = std::move(afterConnectHook);
        throw;
      }
      database.afterConnect = std::move(afterConnectHook);
    }
    ExecuteSQL(database, "SELECT FIRST 1 1 AS TEST FROM OPTIONEN");
    response.contentText = "SELECT FIRST 1  1 AS TEST     FROM OPTIONEN";
  } catch (...) {
    database.close(); // a dead attachment goes; the next call attaches anew
    response.status = 503;
    response.contentText = "Die Datenbank ist nicht erreichbar.";
  }
}
