/*
 * Keeps the session table consistent across request threads. Every lookup, insertion and removal
 * holds the table's mutex, and the function's staffing update runs only after the mutex is
 * released. Lookups refresh a record's Lastmessage, addsession stamps it, and clearsessions
 * removes records whose stamp is older than the lifetime, so refreshinterval has to stay well
 * below that lifetime.
 */
#include "session/mdlsessions.h"

#include "host/mdlLogFile.h"
#include "platform/securerandom.h"
#include "situation/mdllage.h"

#include <algorithm>
#include <exception>

namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshAfter = 60s;

// The identifier is a credential: the log shows only enough of it to tell
// sessions apart.
constexpr std::size_t kLoggedIdLength = 8;

// The identifier is the only credential of a session: every one of its 96
// hexadecimal characters comes from the operating system's cryptographic
// source (384 bits), none from the clock or the counter.
constexpr std::size_t kIdLength = 96;

// The first record with the identifier, in table order; call under the lock.
std::vector<TSessionPtr>::iterator findrecord(TSessionList& table, const std::string& id) {
  return std::find_if(table.records.begin(), table.records.end(),
                      [&](const TSessionPtr& s) { return s->ID == id; });
}

// An empty pointer stands for an unknown identifier, and callers check it before they use the
// record.
TSessionPtr findlocked(TSessionList& table, const std::string& id) {
  const auto it = findrecord(table, id);
  return it == table.records.end() ? nullptr : *it;
}

} // namespace

std::chrono::milliseconds refreshinterval(std::chrono::seconds lifetime) {
  // Example: a 15-minute lifetime gives min(60 s, 225 s) = 60 s, and a 2-minute lifetime gives 30
  // s.
  return std::min<std::chrono::milliseconds>(kRefreshAfter, std::chrono::milliseconds(lifetime) / 4);
}

TSessionPtr getsession(TSessionList& table, const platform::RequestInfo& request,
                       platform::ResponseInfo&) {
  try {
    const std::string id = request.cookie("session");
    if (id.empty()) return nullptr;
    addlogsync("Session: " + id.substr(0, kLoggedIdLength) + "...");

    TSessionPtr session;
    bool refreshed = false;
    {
      std::lock_guard guard(table.lock);
      session = findlocked(table, id);
      if (!session) return nullptr;
      const auto now = table.now();
      // Writing only once per interval keeps both the stamp update and the database write behind
      // funktionaktiv rare.
      if (session->Lastmessage < now - refreshinterval(table.lifetime)) {
        session->Lastmessage = now;
        refreshed = true;
      }
    }
    // The database writes run outside the lock, so requests of other
    // sessions do not wait for them.
    if (refreshed && !session->Funktion.empty()) funktionaktiv(session->Funktion, session->Benutzer);

    if (session->IP != request.remoteIP) {
      addlogsync("Zugriff auf Session wegen anderer IP-Adresse nicht zugelassen (Eigene: " +
                 request.remoteIP + " Session: " + session->IP);
      return nullptr;
    }
    return session;
  } catch (const std::exception& e) {
    addlogsync(std::string("Error Checkession: ") + e.what());
    return nullptr;
  }
}

TSessionPtr getsessionfromstr(TSessionList& table, const std::string& id,
                              const platform::RequestInfo& request) {
  try {
    if (id.empty()) return nullptr;
    TSessionPtr session;
    {
      std::lock_guard guard(table.lock);
      session = findlocked(table, id);
      if (!session) return nullptr;
      // Unlike getsession, this writes the stamp on every lookup and logs no identifier.
      session->Lastmessage = table.now();
    }
    if (session->IP != request.remoteIP) {
      addlogsync("Zugriff auf Session wegen anderer IP-Adresse nicht zugelassen!");
      return nullptr;
    }
    return session;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void deletesession(TSessionList& table, const std::string& id) {
  std::lock_guard guard(table.lock);
  const auto it = findrecord(table, id);
  if (it != table.records.end()) table.records.erase(it);
}

void deleteothersessions(TSessionList& table, const std::string& benutzer, const std::string& keep) {
  std::lock_guard guard(table.lock);
  // Comparing identifiers keeps the caller's own session while the user's other sessions end, for
  // example after a password change.
  std::erase_if(table.records, [&](const TSessionPtr& s) { return s->Benutzer == benutzer && s->ID != keep; });
}

void addsession(TSessionList& table, const TSessionPtr& session) {
  std::lock_guard guard(table.lock);
  session->Lastmessage = table.now();
  table.records.push_back(session);
}

std::string createsessionid(std::uint32_t& counter) {
  // atomic_ref lets concurrent logins advance the shared counter without taking the table's lock.
  std::atomic_ref(counter).fetch_add(1);
  return platform::secureRandomString(kIdLength, "0123456789abcdef");
}

void clearsessions(TSessionList& table) {
  try {
    std::lock_guard guard(table.lock);
    // Example: at 12:00 with a 15-minute lifetime, records last stamped before 11:45 are removed,
    // and one stamped exactly at 11:45 stays.
    const auto limit = table.now() - table.lifetime;
    // Failures are swallowed so the sweep never throws to its caller.
    std::erase_if(table.records, [&](const TSessionPtr& s) { return limit > s->Lastmessage; });
  } catch (const std::exception&) {
  }
}

platform::ResponseCookie sessioncookie(const std::string& id, bool secure, long maxAgeSeconds) {
  platform::ResponseCookie cookie;
  cookie.name = "session";
  cookie.value = id;
  cookie.httpOnly = true;
  cookie.sameSite = "Lax";
  cookie.secure = secure;
  cookie.maxAgeSeconds = maxAgeSeconds;
  return cookie;
}
