#pragma once
// The in-memory session table: one record per logged-in user.
#include "platform/httptypes.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TSession {
  std::string ID;        // 96 lower-case hexadecimal characters; the cookie "session"
  std::string Benutzer;  // user name
  std::string Userlevel; // role checked against actions.dat
  std::string Funktion;  // function the user logged in with
  std::string Rufname;
  std::string Filter;
  std::string IP;
  int LageID = -1;       // -1: no situation selected
  int Stufe = 0;         // administrative level
  std::chrono::system_clock::time_point Lastmessage{};
};

// Records are shared: a request keeps using its record after a logout or the
// sweep has taken it out of the table.
using TSessionPtr = std::shared_ptr<TSession>;

struct TSessionList {
  std::mutex lock;
  std::vector<TSessionPtr> records;
};

TSessionPtr getsession(TSessionList& table, const platform::RequestInfo& request,
                       platform::ResponseInfo& response);
void clearsessions(TSessionList& table);
