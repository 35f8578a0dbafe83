#pragma once
// What the network threads answer themselves: a GET or HEAD whose answer
// lies ready in memory (a static file), head lines included, so that it goes
// out without the handler's request and response being built.
#include "platform/httpcompression.h"

#include <memory>
#include <string_view>

namespace platform {

// Views into the request head; valid while the quick handler runs.
struct QuickRequest {
  std::string_view target; // as sent: path and query, percent-encoded
  std::string_view ifNoneMatch, ifModifiedSince, range, ifRange;
  ContentEncoding accepted = ContentEncoding::Identity; // chooseEncoding of Accept-Encoding
  bool secure = false;
};

// An answer ready to go out: the server puts the status line before the
// head lines and the connection's line and the blank line after them.
struct QuickAnswer {
  unsigned status = 200;    // 200 or 304
  std::string_view fields;  // head lines, each ending in CR LF
  std::string_view body;    // empty for 304; left out for HEAD
  std::shared_ptr<const void> owner; // holds fields and body until the answer is out
};

} // namespace platform
