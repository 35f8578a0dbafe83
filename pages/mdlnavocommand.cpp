#include "pages/mdlnavocommand.h"

#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "pages/htmltext.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "situation/mdllage.h"

#include <cctype>
#include <functional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kCrLf = "\r\n";

// ---- message list ----

struct Message {
  std::string id, nummer, vorrang, anlage, bezug, addtime, addfunktion, adduser, betreff, von, an, art, inhalt;
};

Message readmessage(const TFDQuery& query) {
  return {query.AsString("ID"),       query.AsString("NUMMER"),       query.AsString("VORRANG"),
          query.AsString("ANLAGE"),   query.AsString("BEZUG"),        query.AsString("ADD_TIME"),
          query.AsString("ADD_FUNKTION"), query.AsString("ADD_USER"), query.AsString("BETREFF"),
          query.AsString("VON"),      query.AsString("AN"),           query.AsString("ART"),
          query.AsString("INHALT")};
}

struct Recipient {
  std::string nachricht;
  std::string empfaenger;
  std::string status;
  std::string typ;
};

// The messages to leave out before the page: a whole number of at least 0;
// anything else is refused before it reaches the statement.
std::int64_t requestedskip(const platform::RequestInfo* request) {
  const std::string text = request ? getparam("skip", request->paramText()) : std::string();
  if (text.empty()) return 0;
  const auto skip = parsewholenumber(text);
  if (!skip || *skip < 0) throw std::invalid_argument("Ungültiger Wert für skip: '" + text + "'");
  return *skip;
}

// A message's priority colours its number's cell and is named in words
// below the number, so it does not rest on the colour alone.
struct Priority {
  std::string_view letter, colour, word;
};
constexpr Priority kPriorities[] = {{"S", "#FAD3A9", "Sofort"}, {"B", "#FE5C5C", "Blitz"}, {"A", "#E1C4FF", "Vorrang A"}};

const Priority* priorityof(const std::string& vorrang) {
  for (const Priority& priority : kPriorities)
    if (vorrang == priority.letter) return &priority;
  return nullptr;
}

std::string prioritystyle(const std::string& vorrang) {
  const Priority* priority = priorityof(vorrang);
  return priority ? " background:" + std::string(priority->colour) + ";" : std::string();
}

std::string priorityword(const std::string& vorrang) {
  const Priority* priority = priorityof(vorrang);
  return priority ? "<br><small class=\"vorrang\">" + std::string(priority->word) + "</small>" : std::string();
}

// The message text up to its first "###", with a mark that more follows.
std::string shortcontent(const std::string& inhalt) {
  const auto cut = inhalt.find("###");
  if (cut == std::string::npos) return fieldhtml(inhalt);
  return fieldhtml(inhalt.substr(0, cut)) + "<br><b>[...]</b>";
}

// The button that moves the caller's own row one step on. An information
// message goes straight to "Erledigt" when read.
std::string statebutton(const Recipient& own, const std::string& id) {
  std::string start, state, label;
  if (own.status == "Ungelesen" && own.typ == "E") {
    start = "<br><button class=\"button bg-darkRed bg-hover-red fg-white\" onclick=";
    state = "Gelesen";
    label = "Als gelesen markieren";
  } else if (own.status == "Gelesen" && own.typ == "E") {
    start = "<br><button class=\"button bg-yellow bg-hover-amber\" onclick=";
    state = "Erledigt";
    label = "Als erledigt markieren";
  } else if (own.status == "Ungelesen" && own.typ == "I") {
    start = "<br><button class=\"button bg-white fg-darkRed fg-hover-red\" onclick=";
    state = "Erledigt";
    label = "Als gelesen markieren";
  } else {
    return {};
  }
  return start + "\"setnrstat('" + state + "','" + id + "')\">" + label + "</button>";
}

// A recipient's state as an icon, named for screen readers and on hover,
// beside the badge's colour.
struct StateIcon {
  std::string_view status, icon, word;
};
constexpr StateIcon kStateIcons[] = {{"Ungelesen", "mif-mail", "ungelesen"},
                                     {"Gelesen", "mif-mail-read", "gelesen"},
                                     {"In Bearbeitung", "mif-hour-glass", "in Bearbeitung"},
                                     {"Erledigt", "mif-checkmark", "erledigt"}};

std::string stateicon(const std::string& status) {
  for (const StateIcon& state : kStateIcons) {
    if (status != state.status) continue;
    const std::string word(state.word);
    return "<i class=\"" + std::string(state.icon) + " zustand\" role=\"img\" aria-label=\"" + word + "\" title=\"" +
           word + "\"></i>&nbsp;";
  }
  return {};
}

std::string badge(const Recipient& recipient) {
  std::string open;
  if (recipient.typ == "E" && recipient.status == "Ungelesen")
    open = "<span class=\"fg-white bg-red\" style=\"line-height: 26px\">&nbsp;";
  else if (recipient.typ == "E" && recipient.status == "Gelesen")
    open = "<span class=\"bg-yellow\" style=\"line-height: 26px\">&nbsp;";
  else if (recipient.typ == "E" && recipient.status == "Erledigt")
    open = "<span class=\"bg-green\" style=\"line-height: 26px\">&nbsp;";
  else if (recipient.typ == "I" && recipient.status == "Ungelesen")
    open = "<span class=\"fg-red\" style=\"line-height: 26px\">&nbsp;";
  else
    open = "<span style=\"line-height: 26px\">&nbsp;";
  return open + stateicon(recipient.status) + fieldhtml(recipient.empfaenger) + " </span>&nbsp;";
}

// From, to and means, each only when set.
std::string routing(const Message& message) {
  if (message.von.empty() && message.an.empty() && message.art.empty()) return {};
  std::string text = "<i>";
  if (!message.von.empty()) text += "von: " + fieldhtml(message.von);
  if (!message.an.empty()) text += " an: " + fieldhtml(message.an);
  if (!message.art.empty()) text += " über: " + fieldhtml(message.art);
  return text + "</i><br>";
}

// One row of the list. Ids and numbers go into script calls, so only whole
// numbers are written there; a reference that is no number shows as text.
std::string messagerow(const Message& message, const std::vector<Recipient>& recipients,
                       const std::string& funktion) {
  const std::string id = wholenumbertext(message.id);
  const std::string nummer = wholenumbertext(message.nummer);
  std::string row = "<tr id=\"eintrag" + id + "\">" + std::string(kCrLf) + "<td style=\"width: 50px;" +
                    prioritystyle(message.vorrang) + "\">" + nummer;
  if (message.anlage == "1")
    row += "<i class=\"mif-attachment\" role=\"img\" aria-label=\"mit Anhang\" title=\"mit Anhang\"></i>";
  row += priorityword(message.vorrang);
  if (const std::string reference = wholenumbertext(message.bezug); !reference.empty())
    row += "<br><small><a href=\"javascript:showlageeintrag(" + reference +
           ")\"><i class=\"mif-chevron-right\"></i> " + reference + "</a></small>";
  else if (!message.bezug.empty())
    row += "<br><small>" + fieldhtml(message.bezug) + "</small>";
  row += "<td style=\"width: 120px;\"><small>" + fieldhtml(message.addtime) + "</small></td>" +
         std::string(kCrLf) + "<td style=\"width: 120px\">" + fieldhtml(message.addfunktion) + "<br><small>" +
         fieldhtml(message.adduser) + "</small></td>";
  row += "<td><b>" + fieldhtml(message.betreff) + "</b>";
  if (!nummer.empty())
    row += "<button class=\"place-right button\" onclick=\"showlageeintrag(" + nummer + ")\" aria-label=\"Nachricht " +
           nummer + " öffnen\" title=\"Nachricht " + nummer + " öffnen\">...</button>";
  row += "<br>" + routing(message) + shortcontent(message.inhalt);

  std::string badges;
  bool ownfound = false;
  for (const Recipient& recipient : recipients) {
    if (recipient.nachricht != message.id) continue;
    if (!ownfound && recipient.empfaenger == funktion) {
      ownfound = true;
      row += statebutton(recipient, id);
    }
    badges += badge(recipient);
  }
  return row + "</td>" + std::string(kCrLf) + "<td style=\"width:20%\">" + badges + "</td></tr>";
}

// ---- header counter ----

constexpr std::string_view kUserMarker = "<i class=\"icon-user-3 fg-white on-left on-right\"></i>{BENUTZER}</span>";
constexpr std::string_view kListMarker = "<!--Commandinfo-->";

// The script that reloads the counter every 45 s. elw.js is added only when
// the page does not load it already: a second copy would register its
// form and click handlers twice and post every form twice.
std::string reloadscripts(const std::string& page) {
  std::string scripts = "<script>var eminterval=setInterval(function(){loaddiv('commandinfo','commandinfo')},45000);</script>";
  if (!containsci(page, "js/elw.js")) scripts = "<script src=\"js/elw.js\"></script> " + scripts;
  return scripts;
}

void replacefirst(std::string& page, std::size_t at, std::size_t length, const std::string& with) {
  if (at != std::string::npos) page.replace(at, length, with);
}

// ---- start panel ----

std::string sectionpanel(const std::string& section) {
  return "<h5 class=\"mt-2\">Ihr Abschnitt</h5><p>Für Sie wurde ein Abschnitt zur Bearbeitung freigegeben.<br>"
         "{sql}SELECT FIRST 1 * FROM ABSCHNITTSVERWALTUNG WHERE ID = " + section +
         "|%BEZEICHNUNG% (%AL_RUFNAME% | %AL_KANAL%)</p>"
         "<p>{ifsite}as_einsatzliste{then}<a href=\"service.html?showsite=as_einsatzliste\" class=\"button "
         "bg-darkRed bg-dark-hover fg-white mr-2\">Zur Einsatzbearbeitung</a>&nbsp;{endifsite}"
         "{innersql}SELECT FIRST 1 EINSATZNUMMER FROM EINSAETZE WHERE ABSCHNITT_ID = " + section +
         " AND STATUS='Unwetter'|{ifsite}as_unwetterliste{then}<a href=\"service.html?showsite=as_unwetterliste\" "
         "class=\"button bg-darkRed bg-dark-hover fg-white mr-2\">Unwettereinsätze sichten</a>{endifsite}"
         "{/innersql}</p>{/sql}";
}

std::string lagepanel(int lageid) {
  return "<h5 class=\"mt-8\">Ihre Lage</h5>{sql}SELECT * FROM LF_LAGEN WHERE ID = " + std::to_string(lageid) +
         "|<p>%NAME% - %ORT%</p><p><a href=\"service.html?showlagesite=command&records=25&seite=1\" "
         "class=\"button bg-darkRed bg-dark-hover fg-white\">Lageführung öffnen</a></p>{/sql}";
}

constexpr std::string_view kNoLagePanel =
    "<h5 class=\"mt-8\">Keine Lage aktiv</h5><p>Aktuell wurde von Ihnen keine Lage ausgewählt.</p>"
    "<p><a href=\"service.html?showlagesite=lageselect\" class=\"button bg-darkRed bg-dark-hover "
    "fg-white\">Zur Lageverwaltung</a></p>";

// ---- incident references ----

constexpr std::string_view kReference = "Einsatz #";
constexpr std::size_t kNumberLength = 10;
constexpr std::size_t kMaxRounds = 51;

// The references of one stretch of text as links. Each round links every
// reference to one incident: linked holds the numbers of the rounds so far,
// and a number not yet linked starts a round while rounds are left.
std::string linkreferences(std::string_view text, std::set<std::string, std::less<>>& linked) {
  std::string result;
  std::size_t pos = 0;
  for (auto at = findci(text, kReference); at != std::string_view::npos; at = findci(text, kReference, pos)) {
    const std::size_t begin = at + kReference.size();
    std::size_t end = begin;
    while (end < text.size() && end - begin < kNumberLength && std::isdigit(static_cast<unsigned char>(text[end])))
      ++end;
    const std::string_view number = text.substr(begin, end - begin);
    const bool link = !number.empty() && (linked.contains(number) ||
                                          (linked.size() < kMaxRounds && linked.emplace(number).second));
    result.append(text.substr(pos, at - pos));
    if (link)
      result.append("<a href=\"service.html?showsite=einsatz&einsatznummer=")
          .append(number).append("\">Einsatz ").append(number).append("</a>");
    else
      result.append(text.substr(at, end - at));
    pos = end;
  }
  return result.append(text.substr(pos));
}

} // namespace

std::string makecommandlist(const TSessionPtr& session, const platform::RequestInfo* request) {
  std::string result;
  if (!session) return result;
  try {
    const std::int64_t skip = requestedskip(request);
    const std::string lage = std::to_string(session->LageID);
    auto connection = createconnection();
    auto messages = createquery(*connection);
    messages->SQL = "SELECT FIRST 25 SKIP " + std::to_string(skip) +
                    " LF_NACHRICHTEN.* FROM LF_NACHRICHTEN WHERE LF_NACHRICHTEN.LAGE = " + lage +
                    " ORDER BY LF_NACHRICHTEN.ID DESC";
    messages->Open();
    std::vector<Message> page;
    for (; !messages->Eof(); messages->Next()) page.push_back(readmessage(*messages));
    messages->Close();
    if (page.empty()) return result;

    // One statement reads the recipients of the whole page, by the page's
    // own numbers: a range from its oldest to its newest would span every
    // other situation's messages written in between. "LAGE + 0" keeps the
    // optimizer from the situation's index, which for a page of numbers it
    // would rather walk, reading every recipient of the situation.
    std::string numbers;
    for (const Message& message : page) numbers += (numbers.empty() ? "" : ",") + wholenumbertext(message.id);
    auto recipientquery = createquery(*connection);
    recipientquery->SQL = "SELECT STATUS,EMPFAENGER,TYP,NACHRICHT FROM LF_NACHRICHTEN_EMPF WHERE NACHRICHT IN (" +
                          numbers + ") AND LAGE + 0 = " + lage + " ORDER BY TYP, ID";
    recipientquery->Open();
    std::vector<Recipient> recipients;
    for (; !recipientquery->Eof(); recipientquery->Next())
      recipients.push_back({recipientquery->AsString("NACHRICHT"), recipientquery->AsString("EMPFAENGER"),
                            recipientquery->AsString("STATUS"), recipientquery->AsString("TYP")});
    recipientquery->Close();

    for (const Message& message : page) result += messagerow(message, recipients, session->Funktion);
  } catch (...) {
    addlogsync("Fehler bei Makecommandlist: " + failuremessage());
  }
  return result;
}

// The counter covers every open situation of the function, so it shows
// also while none is selected.
std::string makecommandinfo(const std::string& page, const TSessionPtr& session) {
  if (!session) return page;
  std::string result = page;
  try {
    const bool userlayout = result.find(kUserMarker) != std::string::npos;
    const bool listlayout = result.find(kListMarker) != std::string::npos;
    if (!userlayout && !listlayout) return result;
    // Read once for both layouts.
    const UnfinishedMessages counts = unfinishedmessages(session);
    if (userlayout) {
      replacefirst(result, findci(result, "</head>"), 7, "</head>" + std::string(kCrLf) + reloadscripts(result));
      std::string counter = std::string(kUserMarker) + std::string(kCrLf) +
                            " <span class=\"element-divider place-right\"></span><div id=\"commandinfo\">" +
                            std::string(kCrLf);
      if (counts.all != "0")
        counter += " " + commandinfolink(counts, "element place-right input-element no-tablet no-tablet-portrait "
                                                 "no-phone bg-darkRed bg-hover-red") + "</div>";
      else
        counter += " </div>";
      replacefirst(result, result.find(kUserMarker), kUserMarker.size(), counter);
    }
    if (listlayout) {
      if (result.find("var eminterval=") == std::string::npos)
        replacefirst(result, findci(result, "</head>"), 7, reloadscripts(result) + "</head>");
      replacefirst(result, result.find(kListMarker), kListMarker.size(),
                   "<li id=\"commandinfo\">" + commandinfolink(counts, kCommandinfoListClasses) + "</li>");
    }
  } catch (...) {
    // the counter is an extra; the page goes on as far as it got
  }
  return result;
}

std::string getstart(const TSessionPtr& session) {
  const std::string section = wholenumbertext(getsqlfield(
      "SELECT ID FROM ABSCHNITTSVERWALTUNG WHERE CLOSE_TIME IS NULL AND DIVUDUZ_FUNKTION = " +
      sqlquote(session->Funktion)));
  if (!section.empty()) return sectionpanel(section);
  const int lage = session->LageID;
  if (lage == -1) return std::string(kNoLagePanel);
  return lagepanel(lage);
}

std::string replaceensincommand(const std::string& text) {
  std::set<std::string, std::less<>> linked;
  return rewritetext(text, [&](std::string_view part) { return linkreferences(part, linked); });
}
