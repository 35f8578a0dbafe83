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

constexpr std::string_view kFileWord = "file\"", kRunCardWord = "laufkarte\"", kTagEnd = "\"}";
constexpr std::string_view kNoFiles = "<tr><td>Keine Dateien vorhanden.</td></tr>";
// Stands for the "{" of a tag whose path a value fills in (U+E0F0). No value
// can bring it into a page (private-use characters come in as references,
// and raw values are spelled with others), and no pass but this one reads it.
constexpr std::string_view kValuePathMark = "\xEE\x83\xB0";

std::mutex gRegisterLock; // one read-extend-write of files.dat at a time

std::string registerpath() { return programfolder() + "files.dat"; }

std::string basename(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// File names come from the disk as well as from templates: escaped, and in
// the link encoded, so a "#" or "?" in a name cannot cut off the number.
std::string openfilelink(const std::string& path, const std::string& text) {
  return "<a href=\"openfile/" + platform::percentEncode(basename(path)) +
         "?showfile=" + getfileid(path) +
         "\" class=\"button inverse\" target=\"blank\">" + htmlescape(text) + "</a>";
}

// A tag whose path a value filled in, as the text it shows when it links
// nothing.
std::string inert(std::string_view text) { return replaceall(text, kValuePathMark, "&#123;"); }

// The paths one kind of tag may link. The template's own tags link their
// path as written. A path a value filled in is read back from the escaped
// page text and linked only inside the document folders, as its canonical
// form, so what files.dat keeps is what was checked.
class TagPaths {
public:
  explicit TagPaths(const DocumentFolders* checked) : checked_(checked) {}

  std::string open(std::string_view word) const {
    return (checked_ ? std::string(kValuePathMark) : std::string("{")) + std::string(word);
  }
  std::string named(const std::string& tag, std::string_view word) const {
    const std::size_t begin = open(word).size();
    const std::string text = tag.substr(begin, tag.size() - begin - kTagEnd.size());
    return checked_ ? typedvalue(text) : text;
  }
  bool checked() const { return checked_ != nullptr; }
  // The path to register, or nothing when it may not be linked.
  std::optional<std::string> admit(const std::string& path) const {
    if (!checked_) return path;
    if (auto inside = checked_->inside(path)) return inside;
    addlogsync("Dateilink außerhalb der Dokumentordner abgewiesen: " + path);
    return std::nullopt;
  }

private:
  const DocumentFolders* checked_;
};

std::string folderlinks(const std::string& folder, const TagPaths& paths) {
  std::vector<std::string> names;
  ListFileDir(folder, names);
  const bool closed = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  const std::string separator = closed ? "" : folder.find('\\') != std::string::npos ? "\\" : "/";
  std::string links;
  for (const auto& name : names) // a link in a checked folder may point out of it
    if (const auto path = paths.admit(folder + separator + name)) links += getfilelink(*path) + "\r";
  return links;
}

// A file tag's buttons; nothing for the empty tag, which ends the pass.
std::optional<std::string> filetag(const std::string& tag, const TagPaths& paths) {
  const std::string path = paths.named(tag, kFileWord);
  if (path.empty()) return std::nullopt;
  // The last "." or separator tells a file from a folder; a path with
  // neither names nothing and is dropped.
  const auto mark = path.find_last_of(".\\/");
  if (mark == std::string::npos) return std::string();
  const auto admitted = paths.admit(path);
  if (!admitted) return inert(tag);
  return path[mark] == '.' ? getfilelink(*admitted) : folderlinks(*admitted, paths);
}

std::string runcardtag(const std::string& tag, const TagPaths& paths) {
  const std::string path = paths.named(tag, kRunCardWord);
  if (path.empty() && paths.checked()) return std::string(); // a row without a run card
  const auto admitted = paths.admit(path);
  return admitted ? getlklink(*admitted) : inert(tag);
}

} // namespace

std::string makefilelinks(const std::string& text, const DocumentFolders& folders) {
  std::string page = text;
  const TagPaths kinds[] = {TagPaths(nullptr), TagPaths(&folders)};
  try {
    bool complete = true;
    for (const TagPaths& paths : kinds)
      complete = complete && expandblocks(page, paths.open(kFileWord), kTagEnd,
                                          [&](const std::string& tag) { return filetag(tag, paths); });
    if (complete) {
      for (const TagPaths& paths : kinds)
        expandblocks(page, paths.open(kRunCardWord), kTagEnd,
                     [&](const std::string& tag) { return runcardtag(tag, paths); });
    } else { // an empty file tag ends the pass
      for (const TagPaths& paths : kinds) page = replaceallci(page, paths.open(kFileWord) + "\"}", kNoFiles);
    }
  } catch (...) {
    // the page keeps the links made so far
  }
  return inert(page);
}

std::string markfiletags(const std::string& templatetext) {
  std::string text = templatetext;
  for (const std::string_view word : {kFileWord, kRunCardWord}) {
    const std::string open = "{" + std::string(word);
    for (auto at = findci(text, open); at != std::string::npos; at = findci(text, open, at + 1)) {
      const auto end = text.find(kTagEnd, at + open.size());
      if (end == std::string::npos) text.replace(at, 1, "&#123;");
      else if (text.find_first_of("%{}", at + open.size()) < end) text.replace(at, 1, kValuePathMark);
    }
  }
  return text;
}

std::string getfilelink(const std::string& path) {
  return "<tr><td>" + openfilelink(path, basename(path)) + "</td></tr>";
}

std::string getlklink(const std::string& path) { return openfilelink(path, "Laufkarte"); }

std::string getdirlink(const std::string& folder) { return folderlinks(folder, TagPaths(nullptr)); }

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
