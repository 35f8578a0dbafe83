#include "session/mdlsessions.h"

#include <algorithm>

// The login that fills the table is not built yet: no request has a session.
TSessionPtr getsession(TSessionList&, const platform::RequestInfo&, platform::ResponseInfo&) {
  return nullptr;
}

void clearsessions(TSessionList& table) {
  const auto limit = std::chrono::system_clock::now() - std::chrono::minutes(15);
  std::lock_guard guard(table.lock);
  std::erase_if(table.records, [&](const TSessionPtr& s) { return limit > s->Lastmessage; });
}
