#pragma once
// File links: templates name files or folders anywhere on the server with
// {file"path"} and {laufkarte"path"}; the page shows buttons that carry only
// the path's number in files.dat, and "openfile" sends the file back by that
// number. Paths may use "\" or "/".
#include "pages/documentfolders.h"
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>
#include <vector>

// The file-link pass. The template's own tags link any path; a tag whose
// path a value filled in (see markfiletags) links only a path inside the
// document folders, and shows as text, with a log line, for any other.
std::string makefilelinks(const std::string& page, const DocumentFolders& folders);

// Template text as the file-link pass may see it: a file or run-card tag
// whose path holds a place for a value ("%...%" or a "{...}" tag) is marked
// as such, so the pass checks the path the values make; a tag that has no
// end is turned into plain text.
std::string markfiletags(const std::string& templatetext);

// A table row with a download button for the file.
std::string getfilelink(const std::string& path);
// A "Laufkarte" button for the file.
std::string getlklink(const std::string& path);
// One file button per visible file of the folder, each followed by a CR.
std::string getdirlink(const std::string& folder);
// The path's line number in files.dat, registering the path first when no
// line holds it. Safe to call from any number of threads.
std::string getfileid(const std::string& path);
// Adds the names of the visible plain files that match folder + "*.*",
// sorted by name.
void ListFileDir(const std::string& folder, std::vector<std::string>& list);

// The "openfile" endpoint: sends the file registered under the number in the
// parameter showfile; logs and leaves the response empty for any bad number.
void showfile(const platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
