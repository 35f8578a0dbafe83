#pragma once
// Files of the html folder and the tactical-sign pictures as answers, with
// the validators, ranges and codings of HTTP:
// - ETag (strong: size, modification time and inode of the file; a sign's
//   content hash; a coded form has a tag of its own) and Last-Modified;
//   If-None-Match (weak comparison, "*"), else If-Modified-Since, answer
//   304 without a body;
// - Cache-Control: kept for a year unasked ("immutable") when the address
//   carries "v=" with the file's current content tag (pages link their
//   style sheets and scripts so: host/assetlinks), else "no-cache" (the
//   browser asks again each time and mostly gets a 304);
// - one byte range (Range, If-Range) of the uncoded bytes: 206, or 416 when
//   it lies beyond the end; several ranges get the whole file;
// - small text files go out compressed (brotli, gzip) as the client accepts,
//   compressed once per version by the small-file cache.
#include "platform/httpquick.h"
#include "platform/httptypes.h"
#include "platform/smallfilecache.h"

#include <string>

// True when a path leaves html/: a ".." segment, or a NUL that would cut the
// file name short.
bool leavesHtmlFolder(const std::string& document);

class StaticFiles {
public:
  explicit StaticFiles(std::string htmlFolder); // without the closing "/"

  // [Oberflaeche] MetroVollstaendig: the full Metro UI style sheets instead
  // of the lean ones. Set before the server runs.
  void servefullmetro(bool full) { fullMetro_ = full; }

  // A file every client may fetch without a session (style sheets,
  // pictures, fonts, sound, the tactical signs): fills the answer and
  // returns true; false when the request names none that exists. May wait
  // for a compression (once per version and coding; the full Metro style
  // sheet takes more than a second).
  bool answerpublic(const platform::RequestInfo& request, platform::ResponseInfo& response);
  // The same answer for the server's network threads, in the common case
  // only: a small public file, whole, asked for plainly or with its ETag,
  // in a coding made already. Its head lines are made once per file version
  // and kind of answer. False for everything else (ranges, dates, the
  // tactical signs, a coding still to make), which answerpublic then serves.
  // Reads no more than a stat and a small file.
  bool answerquick(const platform::QuickRequest& request, platform::QuickAnswer& answer);
  // Any other file below html/ (scripts, documents) for a logged-in user,
  // typed by its extension; false when none lies there.
  bool answersessionfile(const platform::RequestInfo& request, platform::ResponseInfo& response);

  // The file an address names: below html/, where /metro/metro.css and
  // /metro/icons.css come from html/metro/vollstaendig/ when the full Metro
  // UI is switched on and that folder holds them.
  std::string servedpath(const std::string& document) const;
  // The content tag of the small file an address (as a page writes it,
  // percent-encoded) names; empty when none lies there.
  std::string contenttag(const std::string& address);

private:
  enum class Audience { Everyone, Session };
  void answerfile(const platform::RequestInfo& request, platform::ResponseInfo& response,
                  const std::string& path, const std::shared_ptr<const platform::CachedFile>& file,
                  std::string contentType, Audience audience);

  const std::string htmlFolder_;
  bool fullMetro_ = false;
  platform::SmallFileCache cache_;
};
