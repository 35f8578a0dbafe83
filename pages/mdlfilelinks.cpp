#include "pages/mdlfilelinks.h"

#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "host/mdlhtmlfunktionen.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"
#include "platform/textcodec.h"
#include "platform/urlcodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileTag = "{file\"", kRunCardTag = "{laufkarte\"", kTagEnd = "\"}";

std::mutex gRegisterLock; // one read-extend-write of files.dat at a time

std::string registerpath() { return programfolder() + "files.dat"; }

std::string basename(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string tagpath(const std::string& tag, std::string_view open) {
  return tag.substr(open.size(), tag.size() - open.size() - kTagEnd.size());
}

// File names come from the disk as well as from templates: escaped, and in
// the link encoded, so a "#" or "?" in a name cannot cut off the number.
std::string openfilelink(const std::string& path, const std::string& text) {
  return "<a href=\"openfile/" + platform::percentEncode(basename(path)) +
         "?showfile=" + getfileid(path) +
         "\" class=\"button inverse\" target=\"blank\">" + htmlescape(text) + "</a>";
}

} // namespace

std::string makefilelinks(const std::string& text) {
  std::string page = text;
  try {
    const bool complete = expandblocks(page, kFileTag, kTagEnd, [](const std::string& tag) -> std::optional<std::string> {
      const std::string path = tagpath(tag, kFileTag);
      if (path.empty()) return std::nullopt;
      // The last "." or separator tells a file from a folder; a path with
      // neither names nothing and is dropped.
      const auto mark = path.find_last_of(".\\/");
      if (mark == std::string::npos) return std::string();
      return path[mark] == '.' ? getfilelink(path) : getdirlink(path);
    });
    if (!complete) // an empty file tag ends the pass
      return replaceallci(page, "{file\"\"}", "<tr><td>Keine Dateien vorhanden.</td></tr>");
    expandblocks(page, kRunCardTag, kTagEnd,
                 [](const std::string& tag) { return getlklink(tagpath(tag, kRunCardTag)); });
  } catch (...) {
    // the page keeps the links made so far
  }
  return page;
}

std::string literalfiletagsonly(const std::string& templatetext) {
  std::string text = templatetext;
  for (const std::string_view open : {kFileTag, kRunCardTag}) {
    for (auto at = findci(text, open); at != std::string::npos; at = findci(text, open, at + 1)) {
      const auto end = text.find(kTagEnd, at + open.size());
      const bool literal =
          end != std::string::npos &&
          std::string_view(text).substr(at + open.size(), end - at - open.size()).find_first_of("%{}") ==
              std::string_view::npos;
      if (!literal) text.replace(at, 1, "&#123;");
    }
  }
  return text;
}

std::string getfilelink(const std::string& path) {
  return "<tr><td>" + openfilelink(path, basename(path)) + "</td></tr>";
}

std::string getlklink(const std::string& path) { return openfilelink(path, "Laufkarte"); }

std::string getdirlink(const std::string& folder) {
  std::vector<std::string> names;
  ListFileDir(folder, names);
  const bool closed = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  const std::string separator = closed ? "" : folder.find('\\') != std::string::npos ? "\\" : "/";
  std::string links;
  for (const auto& name : names) links += getfilelink(folder + separator + name) + "\r";
  return links;
}

std::string getfileid(const std::string& path) {
  if (path.empty()) return "-1";
  const std::lock_guard guard(gRegisterLock);
  const std::string file = registerpath();
  const std::string text = readtextfile(file).value_or("");
  const std::vector<std::string> lines = splitlines(text);
  const auto known = std::find(lines.begin(), lines.end(), path);
  if (known != lines.end()) return std::to_string(known - lines.begin());
  // Appending keeps every earlier number valid, and a reader never sees the
  // file shorter than it was.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') out << "\r\n";
  out << platform::utf8ToCp1252(path) << "\r\n";
  out.flush();
  if (!out) throw std::runtime_error("files.dat kann nicht geschrieben werden");
  return std::to_string(lines.size());
}

void ListFileDir(const std::string& folder, std::vector<std::string>& list) {
  const std::string pattern = normalizepath(folder);
  const auto slash = pattern.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string prefix = platform::asciiLower(pattern.substr(slash + 1)); // "*.*" matches any name
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.') || !platform::asciiLower(name).starts_with(prefix)) continue;
    std::error_code kind;
    if (it->is_regular_file(kind)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  list.insert(list.end(), names.begin(), names.end());
}

void showfile(const platform::RequestInfo& request, platform::ResponseInfo& response, const TSessionPtr&) {
  response.contentText.clear();
  try {
    const std::vector<std::string> lines = splitlines(readtextfile(registerpath()).value_or(""));
    const std::string number = getparam("showfile", request.paramText());
    const std::int64_t index = requirewholenumber(number);
    if (index < 0 || index >= static_cast<std::int64_t>(lines.size()))
      throw std::runtime_error("Listenindex überschreitet das Maximum (" + number + ")");
    const std::string path = normalizepath(lines[static_cast<std::size_t>(index)]);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !std::ifstream(path, std::ios::binary))
      throw std::runtime_error("Datei " + path + " kann nicht geöffnet werden");
    response.contentType = mimetypeforpath(path);
    response.contentStream = platform::ContentStream::fromFile(path);
  } catch (const std::exception& e) {
    addlogsync("Fehler showfile (" + std::string(e.what()) + ")");
  }
}
