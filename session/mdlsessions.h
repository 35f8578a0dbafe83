#pragma once
// The in-memory session table: one record per logged-in user.
#include "platform/httptypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TSession {
  std::string ID;        // 96 lower-case hexadecimal characters; the cookie "session"
  std::string Benutzer;  // user name as stored (BENUTZER or UHS login)
  std::string Userlevel; // role checked against actions.dat and showsite.dat
  std::string Funktion;  // function the user logged in with
  std::string Rufname;
  std::string Filter;
  std::string IP;        // remote address of the login request
  // The situation choice changes it while other requests of the same session
  // read it. -1: no situation selected.
  std::atomic<int> LageID{-1};
  int Stufe = 0;         // administrative level
  // Read and written only under the table's lock.
  std::chrono::system_clock::time_point Lastmessage{};
};

// Records are shared: a request keeps using its record after a logout or the
// sweep has taken it out of the table.
using TSessionPtr = std::shared_ptr<TSession>;

struct TSessionList {
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  std::mutex lock; // serialises every operation on the records
  std::vector<TSessionPtr> records;
  // Activity times come from here; tests replace it to let time pass.
  Clock now = [] { return std::chrono::system_clock::now(); };
  // A record idle for longer ends with the next sweep (the ini's
  // [Sitzung] AblaufSekunden).
  std::chrono::seconds lifetime{std::chrono::minutes(15)};
};

// How often a session's activity is written back, and so how often the sweep
// needs to run: once a minute, more often for a lifetime shorter than four
// minutes, so that a session in use never looks idle.
std::chrono::milliseconds refreshinterval(std::chrono::seconds lifetime);

// The caller's session by the cookie "session", or none. A record whose last
// refresh is more than a minute old is refreshed (and its function marked as
// staffed) even when the request comes from another address and is refused.
TSessionPtr getsession(TSessionList& table, const platform::RequestInfo& request,
                       platform::ResponseInfo& response);
// The session with the given identifier (the export's "ssid"), or none; every
// lookup refreshes the activity time.
TSessionPtr getsessionfromstr(TSessionList& table, const std::string& id,
                              const platform::RequestInfo& request);
// Removes the first record with the identifier; nothing when there is none.
void deletesession(TSessionList& table, const std::string& id);
// Removes every record of the user (Benutzer, compared exactly) but the one
// with the identifier `keep`.
void deleteothersessions(TSessionList& table, const std::string& benutzer, const std::string& keep);
// Stamps the record's activity time and appends it to the table.
void addsession(TSessionList& table, const TSessionPtr& session);
// Advances the counter (safe from any thread; it counts the identifiers
// issued) and returns a new identifier of 96 random lower-case hexadecimal
// characters.
std::string createsessionid(std::uint32_t& counter);
// Removes every record idle for longer than the table's lifetime.
void clearsessions(TSessionList& table);

// The cookie "session" that carries an identifier: for scripts out of reach,
// not sent along by other sites' requests, and only over TLS when the
// service speaks it. maxAgeSeconds -1 keeps it for the browser's session, 0
// makes the browser forget it.
platform::ResponseCookie sessioncookie(const std::string& id, bool secure, long maxAgeSeconds = -1);
