#pragma once
// The built-in actions that need no module of their own: feedback and
// measures at an incident, the crew strength of a resource, a patient of a
// first-aid post, and the status call. Each fills the response itself.
// Throughout the actions, the rows one user action writes commit together,
// and its telegrams follow the commit: a failure leaves nothing of it.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// Feedback (RUECKMELDUNGEN) and measures (MASSNAHMEN) of an open incident;
// nothing is written or answered for a closed one.
void saverm(platform::RequestInfo& request, platform::ResponseInfo& response,
            const TSessionPtr& session);
void savemasn(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
// Crew strength of the resource in keyvalue, written to its active
// assignment and to the resource together. Throws std::invalid_argument when a crew
// count is no whole number.
void savebes(platform::RequestInfo& request, platform::ResponseInfo& response,
             const TSessionPtr& session);
// A patient registered at a first-aid post for the incident in fieldEINSATZNUMMER.
void savepatuhs(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);
// The action setstatus: a resource reports a status; answers "OK".
void statusaction(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);

// Incident lifecycle (incidentlifecycle.cpp): open or edit an incident and
// fill its coordinates, close it once no resource works on it, a first-aid
// post's transport request (a new incident at the post), the station roster.
// Incident numbers and record ids from the request count only as whole numbers.
// A new incident whose form the database refuses is not kept; a failed close
// answers "Fehler: Der Einsatz konnte nicht geschlossen werden.".
void createeinsatz(platform::RequestInfo& request, platform::ResponseInfo& response,
                   const TSessionPtr& session);
void closeeinsatz(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
void transportanforderung(platform::RequestInfo& request, platform::ResponseInfo& response,
                          const TSessionPtr& session);
void savewacheinteilung(platform::RequestInfo& request, platform::ResponseInfo& response,
                        const TSessionPtr& session);

// Parts of an open incident (incidentrecords.cpp): sections, command data,
// the incident report, storm triage. Incident numbers and section ids count
// only as whole numbers.
void abschnittupdate(platform::RequestInfo& request, platform::ResponseInfo& response,
                     const TSessionPtr& session);
void deleteabschnitt(platform::RequestInfo& request, platform::ResponseInfo& response,
                     const TSessionPtr& session);
void saveeinsatzleitung(platform::RequestInfo& request, platform::ResponseInfo& response,
                        const TSessionPtr& session);
void ebneu(platform::RequestInfo& request, platform::ResponseInfo& response,
           const TSessionPtr& session);
void ebupdate(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
void saveuwsichtung(platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
