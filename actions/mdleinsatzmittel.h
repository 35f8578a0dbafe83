#pragma once
// Resources at incidents: dispatch (emdispo/emzuteilen), the status a
// resource reports (setstatus), crew, section and order of a dispatched
// resource (saveemdlg), new sections and free log entries. These keep the
// resource row (EINSATZMITTEL), its assignment rows (EM_EINSAETZE) and the
// incident's status (EINSAETZE) in step, and end an incident by itself when
// its last resource leaves it. The writes of one call commit together, with
// the reads that decide them, and its telegrams follow the commit: a failure
// leaves nothing of it. None of them raises: failures are logged.
// Incident numbers are integers: an einsatznummer that is not a whole number
// counts as missing. Call names are matched literally (no LIKE wildcards).
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

// Answers the result of emzuteilen, or "error" when the incident is closed
// or a parameter is missing.
void emdispo(platform::RequestInfo& request, platform::ResponseInfo& response,
             const TSessionPtr& session);
// "ok", a German refusal, the dialog page for an unknown call name (without
// the request parameter createnew), or "Fehler beim Zuteilen des EM.".
std::string emzuteilen(const std::string& rufname, const std::string& einsatznummer,
                       const platform::RequestInfo& request, const TSessionPtr& session);
// A status reported for a resource, by hand or from a device. False when a
// statement failed (logged); an unknown call name or a suppressed change
// writes nothing and counts as done.
bool setstatus(const std::string& rufname, const std::string& status);
void newabschnitt(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
void saveeinsatzverlauf(platform::RequestInfo& request, platform::ResponseInfo& response,
                        const TSessionPtr& session);
void saveemdlg(platform::RequestInfo& request, platform::ResponseInfo& response,
               const TSessionPtr& session);
