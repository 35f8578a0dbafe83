#pragma once
// Patients of a mass-casualty incident, registered and triaged for the open
// incident in einsatznummer. Both answer "ok" or "Fehler"; each save adds a
// history line naming the triage category, committed together with the
// patient (a failure leaves neither), and sends "EINSATZ|PAT|<incident>".
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

void addmanvpatient(platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
// Edits the patient in keyvalue, which must belong to that incident. Without
// EM the patient loses the transporting resource stored before.
void editmanvpatient(platform::RequestInfo& request, platform::ResponseInfo& response,
                     const TSessionPtr& session);
