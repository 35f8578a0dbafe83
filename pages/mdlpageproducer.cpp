#include "pages/mdlpageproducer.h"

#include "host/failuremessage.h"
#include "host/mdlLogFile.h"
#include "host/mdlUniversal_Dateisystem.h"
#include "host/mdlUniversal_Datenverarbeitung.h"
#include "host/vudided_ave.h"
#include "pages/mdlfilelinks.h"
#include "pages/mdlnavocommand.h"
#include "pages/mdlshowsite.h"
#include "pages/mdlsqltohtml.h"
#include "pages/mdltableau.h"
#include "pages/tagtext.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Includes and masters build further templates from inside a pass. A chain
// that leads back to the same file would recurse without end: past this
// nesting depth every include and master pass of the page fails (and is
// logged) until the outermost call returns.
constexpr int kMaxNesting = 24;

struct Nesting {
  int depth = 0;
  bool exceeded = false;
};
thread_local Nesting tNesting;

class NestingScope {
public:
  NestingScope() { ++tNesting.depth; }
  ~NestingScope() {
    if (--tNesting.depth == 0) tNesting.exceeded = false;
  }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
};

void checknesting() {
  if (tNesting.exceeded || tNesting.depth >= kMaxNesting) {
    tNesting.exceeded = true;
    throw std::runtime_error("Vorlagen zu tief verschachtelt (Kreisverweis?)");
  }
}

// makenewpage of a template named inside a pass; fails once the nesting
// bound is hit anywhere below, so every pass on the way up fails as well.
std::string buildnested(const std::string& path, const std::string& message, const TSessionPtr& session,
                        const platform::RequestInfo* request) {
  checknesting();
  std::string page = makenewpage(path, message, session, request);
  checknesting();
  return page;
}

// The template as lines, each followed by CR LF. File tags whose path a
// value fills in are marked here, while the page is still the template's
// own text.
std::optional<std::string> readtemplate(const std::string& path) {
  const auto text = readtextfile(path);
  if (!text) return std::nullopt;
  std::string joined;
  for (const auto& line : splitlines(*text)) joined.append(line).append("\r\n");
  return markfiletags(joined);
}

DocumentFolders documentfolders() {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  return host ? host->documentFolders : DocumentFolders();
}

std::string htmlfolder() { return programfolder() + "html/"; }

// Runs one guarded group of passes; a failure ends the group and is logged.
void guarded(const std::string& path, const char* group, const std::function<void()>& steps) {
  try {
    steps();
  } catch (...) {
    addlogsync("Fehler bei Erstellung der Seite \"" + path + "\"" + group + failuremessage() + ")");
  }
}

std::string maketitle(const std::string& page) {
  constexpr std::string_view marker = "<!-- Titel:";
  const auto begin = page.find(marker);
  if (begin == std::string::npos) return page;
  const auto end = page.find("-->", begin + marker.size());
  if (end == std::string::npos) return page;
  const std::string title = page.substr(begin + marker.size(), end - begin - marker.size());
  return replacetag("{SEITENTITEL}", title, page);
}

struct ValueTag {
  std::string_view tag; // in braces, matched in any case
  std::string value;
  ValueForm form;
};

// Puts the values of the tags into the page in one scan from left to right,
// so that no value is ever read again as a tag.
std::string placetags(const std::string& page, const std::vector<ValueTag>& tags) {
  const ValuePlacer placer(page, sqlstatementspans(page));
  std::string result;
  std::size_t pos = 0;
  for (auto open = page.find('{'); open != std::string::npos; open = page.find('{', open + 1)) {
    const auto tag = std::find_if(tags.begin(), tags.end(), [&](const ValueTag& t) {
      return findci(std::string_view(page).substr(open, t.tag.size()), t.tag) == 0;
    });
    if (tag == tags.end()) continue;
    const std::string name(tag->tag.substr(1, tag->tag.size() - 2));
    result.append(page, pos, open - pos);
    result += placer.place(open, name, tag->value, tag->form);
    pos = open + tag->tag.size();
    open = pos - 1;
  }
  return result.append(page, pos, std::string::npos);
}

} // namespace

std::string messagelabel(const std::string& text) { return "<span class=\"label\">" + text + "</span>"; }

std::string makenewpage(const std::string& path, const std::string& message,
                        const TSessionPtr& session, const platform::RequestInfo* request) {
  const NestingScope scope;
  const auto source = readtemplate(path);
  if (!source) {
    addlogsync("Fehler bei Laden der Vorlage \"" + path + "\"!");
    return "Seite " + path + " nicht vorhanden.";
  }
  std::string page = *source;
  guarded(path, " (1) ! (", [&] {
    if (path.find("start") != std::string::npos || path.find("header.htm") != std::string::npos)
      page = replacefromfile(path, page);
    page = includepage(page, message, session, request);
    page = makemaster(page, message, session, request);
    page = maketags(page, message, session);
    page = makeparams(page, session, request);
  });
  guarded(path, " (SQL) ! (", [&] { page = replacesql(page, nullptr, request); });
  guarded(path, "!  2  (", [&] {
    constexpr std::string_view commandlist = "{commandlist}";
    if (const auto at = findci(page, commandlist); at != std::string::npos)
      page.replace(at, commandlist.size(), makecommandlist(session, request));
    // "Einsatz #n" becomes a link only for a role that has the incident site.
    const bool lage = path.find("\\lage") != std::string::npos || path.find("/lage") != std::string::npos;
    if (lage && hassite(session, "einsatz")) page = replaceensincommand(page);
  });
  guarded(path, "!  2  (", [&] {
    page = maketitle(page);
    page = makefilelinks(page, documentfolders());
    page = replacefromfile(path, page);
    if (containsci(page, "{if") && containsci(page, "{endif")) page = makeif(page);
    if (page.find("{----HIDE##}") != std::string::npos) page = "<h1>Diese Seite ist für Sie gesperrt.</h1>";
    page = replacetableau(page);
    page = replacenobr(page);
  });
  return page;
}

std::string includepage(const std::string& text, const std::string& message,
                        const TSessionPtr& session, const platform::RequestInfo* request) {
  const NestingScope scope;
  std::string page = text;
  try {
    expandblocks(page, "{inc}", "{/inc}", [&](const std::string& block) {
      const std::string path = htmlfolder() + normalizepath(gettagvalue(block, "{inc}", "{/inc}"));
      const auto content = readtemplate(path);
      if (!content) throw std::runtime_error("Datei " + path + " kann nicht gelesen werden");
      // A file without includes is expanded with the including page; one
      // with includes arrives as a page of its own.
      if (!containsci(*content, "{inc}")) return *content;
      return buildnested(path, message, session, request);
    });
  } catch (...) {
    addlogsync("Fehler bei Includepage: " + failuremessage());
    return text;
  }
  return page;
}

std::string makemaster(const std::string& text, const std::string& message,
                       const TSessionPtr& session, const platform::RequestInfo* request) {
  const NestingScope scope;
  std::string page = text;
  try {
    for (int round = 0; containsci(page, "{master}") && page.find("{/master}") != std::string::npos; ++round) {
      if (round == kMaxNesting) throw std::runtime_error("Zu viele Mastervorlagen");
      const std::string block = gettagfromtext(page, "{master}", "{/master}");
      if (block.empty()) break;
      const std::string name = gettagvalue(block, "{master}", "{/master}");
      const std::string content = replaceallci(page, block, "");
      const std::string master = buildnested(htmlfolder() + normalizepath(name), message, session, request);
      page = replacetag("{content}", content, master);
    }
  } catch (...) {
    addlogsync("Fehler bei Integration in Mastervorlage: " + failuremessage());
    return text;
  }
  return page;
}

std::string maketags(const std::string& text, const std::string& message, const TSessionPtr& session) {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  std::vector<ValueTag> hostvalues;
  if (session) {
    hostvalues.push_back({"{LAGEID}", std::to_string(session->LageID), ValueForm::Text});
    hostvalues.push_back({"{FILTER}", session->Filter, ValueForm::Text});
  }
  hostvalues.push_back({"{VERSION}", host ? host->version : std::string(), ValueForm::Text});
  // The message is markup its caller built (with its own values escaped).
  hostvalues.push_back({"{MELDUNG}", message, ValueForm::Raw});
  hostvalues.push_back({"{DATUM}", localtimetext("%d.%m.%Y"), ValueForm::Text});
  hostvalues.push_back({"{UHRZEIT}", localtimetext("%H:%M:%S"), ValueForm::Text});
  hostvalues.push_back({"{ORGANISATION}", host ? host->organisation : std::string(), ValueForm::Text});
  hostvalues.push_back({"{KARTENKACHELN}", host ? host->kartenkacheln : std::string(), ValueForm::Text});
  hostvalues.push_back({"{KARTENNAMENSNENNUNG}", host ? host->kartennamensnennung : std::string(), ValueForm::Text});
  // Pages keep an open form's session alive at a fraction of this.
  if (host && host->sessions)
    hostvalues.push_back({"{SITZUNGSDAUER}", std::to_string(host->sessions->lifetime.count()), ValueForm::Text});
  // "1" when the program was started with --demo (the login page then points to the demo accounts).
  hostvalues.push_back({"{DEMO}", host && host->demo ? "1" : "", ValueForm::Text});
  std::string page = placetags(text, hostvalues);
  try {
    page = makecommandinfo(page, session);
  } catch (...) {
    // the counter is an extra; the page goes on without it
  }
  page = placetags(page, {
      {"{FUNKTION}", session ? session->Funktion : "", ValueForm::Text},
      {"{BENUTZER}", session ? session->Benutzer : "Nicht angemeldet.", ValueForm::Text},
      {"{ADMIN}", session ? session->Userlevel : "0", ValueForm::Text},
      {"{SSID}", session ? session->ID : "0", ValueForm::Text},
      {"{USERLEVEL}", session ? session->Userlevel : "0", ValueForm::Text},
  });
  page = replacetag("{HIDE}", "{----HIDE##}", page);
  // The start panel is a template fragment of the program's own, with SQL
  // blocks for the later passes. It needs a session; without one the tag goes.
  if (const auto at = page.find("{START}"); at != std::string::npos)
    page.replace(at, std::string_view("{START}").size(), session ? getstart(session) : std::string());
  // After the start panel, whose links ask too.
  if (page.find("{ifsite}") != std::string::npos)
    page = makeifsite(page, [&](const std::string& site) { return hassite(session, site); });
  return page;
}

std::string makeparams(const std::string& text, const TSessionPtr&, const platform::RequestInfo* request) {
  try {
    return placeparams(text, request ? request->paramText() : std::string());
  } catch (...) {
    addlogsync("Fehler bei MakeParams: " + failuremessage());
    return text;
  }
}

std::string replacefromfile(const std::string& templatePath, const std::string& text) {
  std::string page = text;
  try {
    const auto list = readtextfile(templatePath + ".rep");
    if (!list) return page;
    for (const auto& line : splitlines(*list)) {
      const auto separator = line.find(":=");
      if (separator != std::string::npos)
        page = replaceall(page, line.substr(0, separator), line.substr(separator + 2));
    }
  } catch (...) {
    // the page keeps the replacements made so far
  }
  return page;
}
