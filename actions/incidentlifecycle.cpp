#include "actions/incidentchecks.h"
#include "actions/mdlactions.h"
#include "actions/mdlsavedata.h"
#include "actions/mdluhs.h"
#include "exchange/mdlkoordinatenermittlung.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "host/vudided_ave.h"
#include "host/writetransaction.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

// Opens an incident in status "Erfasst"; the statement yields its number.
std::string newincidentsql(const std::string& user) {
  return "INSERT INTO EINSAETZE (EROEFF,EROEFF_BENUTZER,MELDUNGSEINGANG,MELDUNGSEINGANG_BENUTZER,STATUS) "
         "VALUES (CURRENT_TIMESTAMP," +
         sqlquote(user) + ",CURRENT_TIMESTAMP," + sqlquote(user) + ",'Erfasst') RETURNING EINSATZNUMMER";
}

const platform::IniFile& hostconfig() {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  if (!host || !host->ini) throw std::runtime_error("Keine Konfiguration geladen");
  return *host->ini;
}

bool identifierstart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool identifierpart(char c) { return identifierstart(c) || (c >= '0' && c <= '9') || c == '_'; }

// The transport form sends its keyword columns as SQL assignments
// COLUMN='value', separated by commas. They are taken apart and put together
// again with plain column names and freshly quoted values, so nothing else
// can reach the statement; nullopt for any other text.
std::optional<std::string> keywordassignments(std::string_view text) {
  std::size_t pos = 0;
  const auto at = [&](char c) { return pos < text.size() && text[pos] == c; };
  const auto skipblanks = [&] {
    while (at(' ')) ++pos;
  };
  std::string assignments;
  while (true) {
    skipblanks();
    const std::size_t start = pos;
    if (pos >= text.size() || !identifierstart(text[pos])) return std::nullopt;
    while (pos < text.size() && identifierpart(text[pos])) ++pos;
    const std::string column(text.substr(start, pos - start));
    skipblanks();
    if (!at('=')) return std::nullopt;
    ++pos;
    skipblanks();
    if (!at('\'')) return std::nullopt;
    std::string value;
    for (++pos;; ++pos) {
      if (pos >= text.size()) return std::nullopt;
      if (text[pos] != '\'') {
        value += text[pos];
      } else if (pos + 1 < text.size() && text[pos + 1] == '\'') {
        value += '\'';
        ++pos;
      } else {
        break;
      }
    }
    ++pos;
    if (!assignments.empty()) assignments += ',';
    assignments += column + "=" + sqlquote(value);
    skipblanks();
    if (pos == text.size()) return assignments;
    if (!at(',')) return std::nullopt;
    ++pos;
  }
}

// What closing an incident releases: its resources, their assignments, its
// checklists and patient forms, the options that show it on a display, and
// its reminders, acknowledged.
std::vector<std::string> closingstatements(const std::string& incident, const std::string& user) {
  return {
      "UPDATE EINSAETZE SET STATUS='Geschlossen',ENDE=CURRENT_TIMESTAMP,ENDE_BENUTZER=" + user +
          " WHERE EINSATZNUMMER = " + incident,
      "UPDATE EINSATZMITTEL SET EINSATZNUMMER=NULL WHERE EINSATZNUMMER = " + incident,
      "UPDATE EM_EINSAETZE SET AKTIV=0 WHERE EINSATZNUMMER = " + incident,
      "UPDATE CHECKLISTEN SET AKTIV=0 WHERE EINSATZNUMMER = " + incident,
      "UPDATE PATEINGABE SET AKTIV=0 WHERE EINSATZNUMMER = " + incident,
      "DELETE FROM OPTIONEN WHERE NAME LIKE 'EINSATZANZEIGE%' AND WERT LIKE  " + incident,
      "UPDATE ERINNERUNGEN SET QUITTUNG_TIMESTAMP=CURRENT_TIMESTAMP,QUITTUNG_USER=" + user +
          ",AKTIVIERUNG_SERVER=CURRENT_TIMESTAMP WHERE EINSATZNUMMER = " + incident,
  };
}

// Why an edit of the incident is refused: it is closed or unknown; nullptr
// when it is open. Its row stays held until the edit commits, so a close at
// the same moment comes wholly before or after the edit.
const char* editrefusal(WriteTransaction& transaction, const std::string& number) {
  const auto status = transaction.row("SELECT STATUS FROM EINSAETZE WHERE EINSATZNUMMER = " + number + " WITH LOCK");
  if (status.empty()) return "Fehler: Diesen Einsatz gibt es nicht. Die Änderungen wurden nicht gespeichert.";
  if (status[0] == "Geschlossen")
    return "Fehler: Dieser Einsatz ist abgeschlossen. Die Änderungen wurden nicht gespeichert.";
  return nullptr;
}

} // namespace

// A number that is no whole number counts as none, so the form opens a new
// incident instead of editing one. A new incident and its form are one
// write: a form the database refuses leaves no incident behind. An edit of a
// closed or unknown incident is refused and says so.
void createeinsatz(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    std::string number = wholenumbertext(getparam("einsatznummer", params));
    const bool edit = !number.empty();
    bool opened = edit;
    const char* refusal = nullptr;
    const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
      opened = edit;
      refusal = edit ? editrefusal(transaction, number) : nullptr;
      if (refusal) return false;
      if (!edit) {
        number = wholenumbertext(transaction.value(newincidentsql(session->Benutzer)));
        opened = !number.empty();
        if (!opened) return false;
      }
      request.setparam("keyvalue", number);
      return updatesql(transaction, request, "EINSAETZE", "EINSATZNUMMER", " AND (STATUS<>'Geschlossen')");
    });
    if (refusal) {
      response.contentText = refusal;
      return;
    }
    if (!opened) throw std::runtime_error("Der Einsatz wurde nicht angelegt.");
    if (!saved) {
      response.contentText = "<h1>Fehler</h1><p>Der Einsatz konnte wegen einer fehlerhaften Dateneingabe nicht "
                             "erstellt werden.</p>";
      return;
    }
    {
      const auto connection = createconnection();
      dokoordinate(*connection, number, hostconfig(), {request.handlers, session->Benutzer});
    }
    sendtelegramm((edit ? "EINSATZ|UPDATE|" : "EINSATZ|NEW|") + number);
    showsiteintern(getparam("target", params), "", request, session, response);
  } catch (...) {
    const std::string message = failuremessage();
    addlogsync("Fehler Createeinsatz: " + message);
    response.contentText = "<h1>Fehler bei der Einsatzerstellung</h1><p>" + htmlescape(message) + "</p>";
  }
}

// Everything is closed in one transaction, which also reads whether the
// incident is still open, so two closes at once close it once. A failed
// close changes nothing.
void closeeinsatz(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string number = wholenumbertext(getparam("einsatznummer", request.paramText()));
  if (number.empty()) {
    response.contentText = "Keine Einsatznummer";
    return;
  }
  const std::string n = sqlquote(number);
  const char* refusal = nullptr;
  const bool closed = runwritetransaction([&](WriteTransaction& transaction) {
    refusal = nullptr;
    if (transaction.row(openincidentsql(number)).empty())
      refusal = kIncidentClosed;
    else if (!transaction.row("SELECT RUFNAME FROM EINSATZMITTEL WHERE EINSATZ = " + n).empty())
      refusal = "In diesem Einsatz sind noch Fahrzeuge aktiv!";
    if (refusal) return false;
    for (const std::string& sql : closingstatements(n, sqlquote(session->Benutzer))) transaction.exec(sql);
    return true;
  });
  if (refusal) {
    response.contentText = refusal;
    return;
  }
  if (!closed) {
    response.contentText = "Fehler: Der Einsatz konnte nicht geschlossen werden.";
    return;
  }
  sendtelegramm("EINSATZ|UPDATE|" + number);
  sendtelegramm("UPDATE|CHECKLIST|-1");
  response.contentText = "OK";
}

// The caller is a first-aid post: the session's function is the post.
void transportanforderung(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    const auto formpage = [&](const std::string& message) {
      response.contentText =
          makenewpage(programfolder() + "html/uhs/transportanf.htm", messagelabel(message), session, &request);
    };
    const std::string keyword = getparam("STICHWORT", params);
    if (keyword.empty()) return formpage("Kein Stichwort gewählt!");
    const auto keywordcolumns = keywordassignments(keyword);
    if (!keywordcolumns) return formpage("Das gewählte Stichwort ist ungültig.");

    const std::string post = sqllikequote(session->Funktion);
    const std::string u = wholenumbertext(getsqlfield("SELECT ID FROM UHS WHERE BEZEICHNUNG LIKE " + post +
                                                      " AND CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE"));
    if (u.empty()) return formpage("Keine Berechtigung zum Erstellen einer Transportanforderung.");

    // The incident, its address and coordinates, and the patient's mark,
    // transport data and history line are one write. Whether the patient is
    // here and not yet requested is read inside it, so a request sent twice
    // opens one incident.
    const std::string patient = wholenumbertext(getparam("ID", params));
    bool doubled = false; // not at this post, or requested before
    std::string s;
    const bool saved = runwritetransaction([&](WriteTransaction& transaction) {
      doubled = patient.empty() ||
                transaction.row("SELECT ID FROM PATIENTEN WHERE ID = " + patient + " AND UHS_NAME LIKE " + post +
                                " AND UHS_TRANSPORT IS NULL")
                    .empty();
      if (doubled) return false;
      s = wholenumbertext(transaction.value(newincidentsql(session->Benutzer)));
      if (s.empty()) return false;
      const auto fromuhs = [&](const char* column) {
        return std::string(column) + "=(SELECT " + column + " FROM UHS WHERE ID = " + u + ")";
      };
      transaction.exec("UPDATE EINSAETZE SET " + fromuhs("ORT") + "," + fromuhs("ORTSTEIL") + "," +
                       fromuhs("OBJEKTNAME") + "," + fromuhs("STRASSE") + "," + fromuhs("HAUSNUMMER") +
                       ",MELDUNG=" + sqlquote(getparam("meldung", params)) + "," + *keywordcolumns +
                       " WHERE EINSATZNUMMER = " + s);
      try {
        transaction.exec("UPDATE EINSAETZE SET " + fromuhs("KOORDX") + "," + fromuhs("KOORDY") +
                         " WHERE EINSATZNUMMER = " + s);
      } catch (const UpdateConflict&) {
        throw;
      } catch (const DatabaseError&) {
        // The incident stands without coordinates; the failed statement alone is undone.
      }
      transaction.exec("UPDATE PATIENTEN SET UHS_TRANSPORT=" + s + " WHERE UHS_NAME LIKE " + post + " AND ID = " +
                       patient);
      request.setparam("fieldEINSATZNUMMER", s);
      request.setparam("keyvalue", patient);
      if (!updatesql(transaction, request, "PATIENTEN", "ID", "")) return false;
      transaction.exec(historyinsert(patient, session->Benutzer, "Transport angefordert (Einsatz " + s + ")."));
      return true;
    });
    if (doubled) {
      showsiteintern("patienten",
                     messagelabel("Achtung: Eine Transportanforderung wurde doppelt gestellt und daher ignoriert."),
                     request, session, response);
      return;
    }
    if (!saved) throw std::runtime_error("Die Transportanforderung wurde nicht gespeichert.");
    sendtelegramm("EINSATZ|NEW|" + s);
    showsiteintern("patienten", messagelabel("Einsatz \"" + s + "\" erstellt."), request, session, response);
  } catch (...) {
    addlogsync("Fehler Savetransportanf(" + failuremessage() + ")");
    response.contentText = makenewpage(programfolder() + "html/uhs/transportanf.htm",
                                       messagelabel("Die Transportanforderung konnte nicht gespeichert werden."),
                                       session, &request);
  }
}

// The roster form writes every row of the roster.
void savewacheinteilung(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  if (updatesql(request, "WACHEINTEILUNG", "", ""))
    showsiteintern("wacheinteilung", "", request, session, response);
  else
    response.contentText = "Fehlern beim Speichern der Wacheinteilung!";
}
