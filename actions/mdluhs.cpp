#include "actions/mdluhs.h"

#include "actions/mdlsavedata.h"
#include "actions/typeddate.h"
#include "host/failuremessage.h"
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/telegram.h"
#include "pages/mdlpageproducer.h"
#include "pages/mdlshowsite.h"
#include "pages/numbers.h"
#include "pages/valueforms.h"

using platform::RequestInfo;
using platform::ResponseInfo;

namespace {

constexpr const char* kSaveFailed = "Fehlern beim Speichern der Patientendaten!";
constexpr const char* kPostsOnly = "Nur eine Sanitätsstelle kann ihre Patienten bearbeiten.";
constexpr const char* kNotAtPost = "Der Patient ist nicht (mehr) in dieser Sanitätsstelle.";
constexpr const char* kNoOpenPost = "Verlegung nur in eine andere, jetzt geöffnete Sanitätsstelle möglich.";
constexpr const char* kNotDischarged = "Der Patient ist in dieser Sanitätsstelle nicht entlassen.";
constexpr const char* kNotOfIncident = "Der Patient gehört nicht zu diesem offenen Einsatz.";

// A post's patients are changed only by a session of that post; other roles
// that may call the actions (the command staff) work on no post's patients.
bool ispost(const TSession& session) { return session.Userlevel == "UHS"; }

void telegramforpost(const std::string& patient, const TSession& session) {
  sendtelegramm("UPDATE|PATUHS|" + patient + "|" + session.Funktion);
}

std::string quotedtext(const std::string& value) { return "\"" + value + "\""; }

// The patients of the session's post, present or not.
std::string ofpost(const std::string& patient, const TSession& session) {
  return " WHERE ID=" + patient + " AND UHS_NAME=" + sqlquote(session.Funktion);
}

// A change of several rows runs as one EXECUTE BLOCK: one statement, one
// transaction, all or nothing. Each block ends with SUSPEND, so its outcome
// comes back as a row.

// One transaction: the update, and the history line only when it changed
// the row. The rows changed, or -1 when the statement failed (logged).
long changewithhistory(const std::string& update, const std::string& patient, const TSession& session,
                       const std::string& text) {
  const std::string changed =
      getsqlfield("EXECUTE BLOCK RETURNS (CHANGED INTEGER) AS BEGIN " + update + "; CHANGED = ROW_COUNT; " +
                  "IF (CHANGED > 0) THEN " + historyinsert(patient, session.Benutzer, text) + "; SUSPEND; END");
  return parsewholenumber(changed).value_or(-1);
}

// The site the patient forms return to after a save, with the message
// (markup; its values escaped) when there is one.
void answerpatientlist(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session,
                       const std::string& message = "") {
  const bool uhspro = !getparam("uhspro", request.paramText()).empty();
  showsiteintern(uhspro ? "uhspro" : "patienten", message.empty() ? "" : messagelabel(message), request, session,
                 response);
}

// What an edit of a post's patient came to.
enum class EditOutcome { failed, notatpost, noopenpost, unchanged, changed };

// The columns a post corrects, with the word its history line uses.
constexpr std::pair<const char*, const char*> kCorrectedColumns[] = {
    {"NAME", "Name"},           {"VORNAME", "Vorname"},     {"GEBDATUM", "Geburtsdatum"},
    {"GESCHLECHT", "Geschlecht"}, {"ANSCHRIFT", "Anschrift"}, {"VERLETZUNG", "Verletzung"},
};

// The value a field parameter is stored as, as the update writes it.
std::string storedliteral(const std::string& params, const std::string& field) {
  return sqlquote(divuduzurldecode(getparam(field, params)));
}

// Reads, before the update, what of the sent values differs from the row:
// TRIAGED 1 for another category, CORRECTED the words of the corrected
// columns, each followed by ", " (an empty value for none stored is none).
std::string changesread(const std::string& patient, const RequestInfo& request) {
  const std::string params = request.paramText();
  std::string triaged = "0";
  if (request.hasparam("fieldUHS_PRIO"))
    triaged = "IIF(UHS_PRIO IS DISTINCT FROM " + storedliteral(params, "fieldUHS_PRIO") + ", 1, 0)";
  std::string corrected = "''";
  for (const auto& [column, word] : kCorrectedColumns) {
    const std::string field = std::string("field") + column;
    if (request.hasparam(field))
      corrected += " || IIF(COALESCE(" + std::string(column) + ", '') <> " + storedliteral(params, field) +
                   ", CAST('" + word + ", ' AS VARCHAR(20)), '')"; // VARCHAR: no padding to the longest word
  }
  return "SELECT " + triaged + ", " + corrected + " FROM PATIENTEN WHERE ID=" + patient +
         " INTO :TRIAGED, :CORRECTED; ";
}

// Triage and corrections saved by the post, and the move to another post
// that is open now when asked for, in one transaction: the checks come
// first, so a refused edit writes nothing, and each kind of change gets its
// history line (a change of other columns a general one).
EditOutcome editpatient(const std::string& patient, RequestInfo& request, const TSession& session) {
  request.setparam("keyvalue", patient);
  const std::string params = request.paramText();
  const std::string present = " AND UHS_NAME=" + sqlquote(session.Funktion) + " AND UHS_AUSGANG IS NULL";
  const auto update = updatestatement(request, "PATIENTEN", "ID", present, true);
  if (!update) return EditOutcome::failed;
  const std::string newpost = getparam("newuhs", params);
  const bool transfer = !getparam("changeuhs", params).empty() && !newpost.empty();
  const auto line = [&](const std::string& expression) {
    return historyline(patient, session.Benutzer, expression) + "; ";
  };

  std::string block = "EXECUTE BLOCK RETURNS (OUTCOME INTEGER) AS DECLARE TRIAGED INTEGER; "
                      "DECLARE CORRECTED VARCHAR(200); BEGIN OUTCOME = 0; "
                      "IF (NOT EXISTS (SELECT 1 FROM PATIENTEN WHERE ID=" + patient + present + ")) THEN OUTCOME = -1; ";
  if (transfer)
    block += "ELSE IF (NOT EXISTS (SELECT 1 FROM UHS WHERE BEZEICHNUNG=" + sqlquote(newpost) +
             " AND BEZEICHNUNG<>" + sqlquote(session.Funktion) +
             " AND CURRENT_TIMESTAMP BETWEEN BEGINN AND ENDE)) THEN OUTCOME = -2; ";
  block += "ELSE BEGIN " + changesread(patient, request) + *update + "; IF (ROW_COUNT > 0) THEN BEGIN OUTCOME = 1; " +
           "IF (TRIAGED = 1) THEN " +
           line(sqlquote("Sichtung mit der Kategorie " + quotedtext(getparam("fieldUHS_PRIO", params)) +
                         " gespeichert.")) +
           "IF (CORRECTED <> '') THEN " +
           line("'Angaben korrigiert: ' || LEFT(:CORRECTED, CHAR_LENGTH(:CORRECTED) - 2) || '.'") +
           "IF (TRIAGED = 0 AND CORRECTED = '') THEN " + line("'Angaben geändert.'") + "END ";
  if (transfer)
    block += line(sqlquote("Patient von UHS " + quotedtext(session.Funktion) + " nach " + quotedtext(newpost) +
                           " verlegt.")) +
             "UPDATE PATIENTEN SET UHS_NAME=" + sqlquote(newpost) + " WHERE ID=" + patient + "; OUTCOME = 1; ";
  block += "END SUSPEND; END";

  switch (parsewholenumber(getsqlfield(block)).value_or(-3)) {
  case -1: return EditOutcome::notatpost;
  case -2: return EditOutcome::noopenpost;
  case 0: return EditOutcome::unchanged;
  case 1: return EditOutcome::changed;
  default: return EditOutcome::failed;
  }
}

// Registration at the post with its first history line, in one transaction;
// the post, its situation and the mark come from the session, whatever the
// form sent. The new patient's id, or empty.
std::string registerpatient(RequestInfo& request, const TSession& session) {
  request.setparam("fieldUHS_NAME", session.Funktion);
  request.setparam("fieldUHS_LAGE", std::to_string(session.LageID));
  request.setparam("fieldUHS_PAT", "1");
  const auto insert = insertstatement(request, "PATIENTEN", false);
  if (!insert) return {};
  const std::string category = getparam("fieldUHS_PRIO", request.paramText());
  return wholenumbertext(getsqlfield(
      "EXECUTE BLOCK RETURNS (PATIENT INTEGER) AS BEGIN " + *insert + " RETURNING ID INTO :PATIENT; " +
      historyinsert(":PATIENT", session.Benutzer, "Patient mit der Kategorie " + quotedtext(category) + " erfasst.") +
      "; SUSPEND; END"));
}

std::string handovertext(const std::string& params) {
  std::string text = "Patient an den Rettungsdienst übergeben (" + getparam("zeit", params);
  if (const std::string em = getparam("em", params); !em.empty()) text += ", " + em;
  if (const std::string ziel = getparam("ziel", params); !ziel.empty()) text += ", Ziel: " + ziel;
  return text + ").";
}

// The handover with its history line and the end of the transport incident,
// once no resource is active on it any longer, in one transaction; a closed
// incident stays closed. False when the patient is not present at the post.
bool handover(TFDConnection& connection, const std::string& patient, const std::string& params,
              const TSession& session) {
  const auto result = ExecuteSQL(
      connection,
      "EXECUTE BLOCK RETURNS (CHANGED INTEGER, ENDED INTEGER) AS DECLARE TRANSPORT INTEGER; BEGIN "
      "UPDATE PATIENTEN SET UHS_AUSGANG=" + sqlquote(getparam("zeit", params)) +
          ",ZIELORT=" + sqlquote(getparam("ziel", params)) + ",UHS_VERBLEIB='Übergabe an RM', WIESEN_EM=" +
          sqlquote(getparam("em", params)) + ofpost(patient, session) +
          " AND UHS_AUSGANG IS NULL RETURNING UHS_TRANSPORT INTO :TRANSPORT; CHANGED = ROW_COUNT; "
          "IF (CHANGED > 0) THEN " +
          historyinsert(patient, session.Benutzer, handovertext(params)) +
          "; IF (CHANGED > 0 AND NOT EXISTS (SELECT 1 FROM EM_EINSAETZE WHERE AKTIV=1 AND EINSATZNUMMER=:TRANSPORT)) "
          "THEN BEGIN UPDATE EINSAETZE SET STATUS='Beendet' WHERE EINSATZNUMMER=:TRANSPORT AND "
          "STATUS<>'Geschlossen'; IF (ROW_COUNT > 0) THEN ENDED = TRANSPORT; END SUSPEND; END");
  const bool changed = result->AsString(0) == "1";
  const std::string ended = result->AsString(1);
  result->Close(); // commits: a failure here is a failure of the handover
  if (!changed) return false;
  if (!ended.empty()) sendtelegramm("EINSATZ|UPDATE|" + ended);
  return true;
}

void refusedischarge(ResponseInfo& response, const std::string& logged, const std::string& shown) {
  addlogsync("Fehler doaction (" + logged + ")");
  response.contentText = "Fehler: " + htmlescape(shown);
}

// A free history line goes to a patient of the caller's post, or, from the
// mass-casualty pages, to a patient of the open incident named.
std::string historytarget(const std::string& patient, const std::string& params, const TSession& session,
                          bool massCasualty) {
  if (!massCasualty) return ispost(session) ? ofpost(patient, session) : "";
  const std::string incident = wholenumbertext(getparam("einsatznummer", params));
  if (incident.empty()) return {};
  return " WHERE ID=" + patient + " AND EINSATZNUMMER=" + incident +
         " AND EXISTS (SELECT 1 FROM EINSAETZE WHERE EINSATZNUMMER=" + incident +
         " AND STATUS IS DISTINCT FROM 'Geschlossen')";
}

} // namespace

std::string normalisebirthdate(RequestInfo& request) {
  if (!request.hasparam("fieldGEBDATUM")) return {};
  const BirthDate birth = readbirthdate(getparam("fieldGEBDATUM", request.paramText()));
  if (birth.refusal.empty()) request.setparam("fieldGEBDATUM", birth.date);
  return birth.refusal;
}

std::string historyline(const std::string& patient, const std::string& user, const std::string& expression) {
  return "INSERT INTO PATIENTENVERLAUF (ADD_USER,PATID,EINTRAG) VALUES (" + sqlquote(user) + "," + patient + "," +
         expression + ")";
}

// A line longer than the column keeps its beginning: the change it tells of
// is stored in full in its own columns, and must not fail for its line.
std::string historyinsert(const std::string& patient, const std::string& user, const std::string& text) {
  return historyline(patient, user, "LEFT(" + sqlquote(text) + ", 500)");
}

void savepatientuhs(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (!ispost(*session)) {
      response.contentText = kPostsOnly;
      return;
    }
    if (const std::string refusal = normalisebirthdate(request); !refusal.empty()) {
      response.contentText = htmlescape(refusal);
      return;
    }
    const std::string params = request.paramText();
    const std::string key = getparam("keyvalue", params);
    if (!key.empty()) {
      const std::string patient = wholenumbertext(key);
      const EditOutcome outcome = patient.empty() ? EditOutcome::failed : editpatient(patient, request, *session);
      switch (outcome) {
      case EditOutcome::failed: response.contentText = kSaveFailed; return;
      case EditOutcome::notatpost: response.contentText = kNotAtPost; return;
      case EditOutcome::noopenpost: response.contentText = kNoOpenPost; return;
      case EditOutcome::changed: telegramforpost(patient, *session); break;
      case EditOutcome::unchanged: break;
      }
      if (const std::string newpost = getparam("newuhs", params);
          outcome == EditOutcome::changed && !getparam("changeuhs", params).empty() && !newpost.empty())
        return answerpatientlist(request, response, session,
                                 "Der Patient wurde in die Sanitätsstelle „" + htmlescape(newpost) + "“ verlegt.");
    } else if (!getparam("fieldUHS_EINGANG", params).empty()) {
      const std::string patient = registerpatient(request, *session);
      if (patient.empty()) {
        response.contentText = kSaveFailed;
        return;
      }
      telegramforpost(patient, *session);
    }
    answerpatientlist(request, response, session);
  } catch (...) {
    addlogsync("Fehler savepatuhs (" + failuremessage() + ")");
  }
}

void patentlassen(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    const std::string params = request.paramText();
    const std::string id = getparam("id", params);
    if (id.empty()) return;
    const std::string patient = std::to_string(requirewholenumber(id));
    if (!ispost(*session)) {
      response.contentText = "Fehler: " + std::string(kPostsOnly);
      return;
    }
    const std::string zeit = getparam("zeit", params);
    bool discharged = false;
    if (!getparam("transportkoord", params).empty()) {
      const auto connection = createconnection();
      discharged = handover(*connection, patient, params, *session);
    } else {
      const long changed = changewithhistory(
          "UPDATE PATIENTEN SET UHS_AUSGANG=" + sqlquote(zeit) + ",UHS_VERBLEIB=" + sqlquote(getparam("ziel", params)) +
              ofpost(patient, *session) + " AND UHS_AUSGANG IS NULL",
          patient, *session, "Patient entlassen (" + zeit + ").");
      if (changed < 0) throw DatabaseError("Die Entlassung wurde nicht gespeichert.");
      discharged = changed > 0;
    }
    if (!discharged) {
      response.contentText = "Fehler: " + std::string(kNotAtPost);
      return;
    }
    telegramforpost(patient, *session);
    response.contentText = "OK";
  } catch (const DatabaseError& e) {
    // The post reads why in German; the log keeps the database's words.
    refusedischarge(response, e.what(), "Die Entlassung wurde nicht vollständig gespeichert.");
  } catch (...) {
    const std::string message = failuremessage();
    refusedischarge(response, message, message);
  }
}

void patientlassstorno(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  if (!ispost(*session)) {
    response.contentText = kPostsOnly;
    return;
  }
  const std::string patient = wholenumbertext(getparam("id", request.paramText()));
  const long changed =
      patient.empty() ? 0
                      : changewithhistory("UPDATE PATIENTEN SET UHS_AUSGANG=NULL,UHS_VERBLEIB=NULL" +
                                              ofpost(patient, *session) + " AND UHS_AUSGANG IS NOT NULL",
                                          patient, *session, "Entlassung des Patienten storniert.");
  if (changed > 0) {
    telegramforpost(patient, *session);
    showsiteintern("uhs_gesamtsuche", "", request, session, response);
  } else {
    response.contentText = changed < 0 ? "Die Entlassung konnte nicht storniert werden." : kNotDischarged;
  }
}

void addpatverlauf(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  const std::string params = request.paramText();
  const bool massCasualty = getparam("target", params) == "MANV";
  const std::string patient = wholenumbertext(getparam("id", params));
  const std::string target = patient.empty() ? "" : historytarget(patient, params, *session, massCasualty);
  if (target.empty()) {
    response.contentText = massCasualty ? kNotOfIncident : ispost(*session) ? kNotAtPost : kPostsOnly;
    return;
  }
  const long added = execsqlcount("INSERT INTO PATIENTENVERLAUF (ADD_USER,PATID,EINTRAG) SELECT " +
                                  sqlquote(session->Benutzer) + ",ID," + sqlquote(getparam("eintrag", params)) +
                                  " FROM PATIENTEN" + target);
  if (added <= 0) {
    response.contentText = added < 0 ? "Der Verlaufseintrag konnte nicht gespeichert werden."
                                     : massCasualty ? kNotOfIncident : kNotAtPost;
    return;
  }
  showsiteintern(massCasualty ? "manveinsatz" : "editpatuhs", "", request, session, response);
}
