#pragma once
// Patients at first-aid posts (UHS). The session's function is the post.
// A patient is at the post while UHS_AUSGANG is empty; every change a post
// makes is guarded by that, edits and plain discharges also by the post
// itself (transfers and handovers to an ambulance are not). Each change
// adds a line to the patient's history (PATIENTENVERLAUF) and sends
// "UPDATE|PATUHS|<id>|<post>". Patient ids count only as whole numbers.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// Registers a patient (no keyvalue, only with an arrival time) or saves the
// triage of one and moves it to another post (changeuhs, newuhs). Answers
// the site "uhspro" (with uhspro) or "patienten", or
// "Fehlern beim Speichern der Patientendaten!".
void savepatientuhs(platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
// Discharges the patient in id: handed over to an ambulance (transportkoord),
// which ends the transport incident once no resource is active on it, or
// plainly by the own post. "OK" or "Fehler: " + why.
void patentlassen(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
// Makes a discharged patient present again; answers "uhs_gesamtsuche".
void patientlassstorno(platform::RequestInfo& request, platform::ResponseInfo& response,
                       const TSessionPtr& session);
// A free history line; answers "manveinsatz" for target MANV, else "editpatuhs".
void addpatverlauf(platform::RequestInfo& request, platform::ResponseInfo& response,
                   const TSessionPtr& session);

// Replaces a sent fieldGEBDATUM by its makedate form, so the patient forms
// store what the typed shortcut or digits stand for.
void normalisebirthdate(platform::RequestInfo& request);

// The history line of a patient (a whole number).
bool addhistory(const std::string& patient, const std::string& user, const std::string& text);
