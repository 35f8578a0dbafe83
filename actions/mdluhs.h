#pragma once
// Patients at first-aid posts (UHS). The session's function is the post,
// and only a session of a post (user level "UHS") changes patients, only
// its own: a patient is at the post while UHS_AUSGANG is empty, and every
// edit, transfer, discharge, handover and cancellation is guarded by the
// post and that state. A transfer goes only to another post of the table
// UHS that is open now. Each change and its history line
// (PATIENTENVERLAUF) commit together; a change that changed nothing adds
// no line. A changed patient sends "UPDATE|PATUHS|<id>|<post>". A refused
// change answers why, in German, and writes nothing. Patient ids count only
// as whole numbers.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

// Registers a patient (no keyvalue, only with an arrival time) or saves the
// triage and corrections of one and moves it to another post (changeuhs,
// newuhs). Answers the site "uhspro" (with uhspro) or "patienten" (after a
// transfer with the post it went to), or the refusal: a birth date that is
// none, "Fehlern beim Speichern der Patientendaten!" when a write failed.
void savepatientuhs(platform::RequestInfo& request, platform::ResponseInfo& response,
                    const TSessionPtr& session);
// Discharges the patient in id: handed over to an ambulance (transportkoord),
// which ends the transport incident once no resource is active on it, or
// plainly by the own post; either with its history line. "OK" or
// "Fehler: " + why.
void patentlassen(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
// Makes a discharged patient of the post present again; answers
// "uhs_gesamtsuche" or the refusal.
void patientlassstorno(platform::RequestInfo& request, platform::ResponseInfo& response,
                       const TSessionPtr& session);
// A free history line, for a patient of the post, or with target MANV (the
// mass-casualty pages, any role that may call it) for a patient of the open
// incident in einsatznummer; answers "manveinsatz" for target MANV, else
// "editpatuhs", or the refusal.
void addpatverlauf(platform::RequestInfo& request, platform::ResponseInfo& response,
                   const TSessionPtr& session);

// Replaces a sent fieldGEBDATUM by the date it stands for (readbirthdate),
// so the patient forms store what the typed shortcut or digits stand for.
// The German refusal when it is no birth date (the request unchanged), else
// empty.
std::string normalisebirthdate(platform::RequestInfo& request);

// The statement that adds a history line to a patient (a whole number, or a
// variable of an EXECUTE BLOCK): the text (its first 500 characters, what
// the column holds), or an SQL expression that gives it.
std::string historyinsert(const std::string& patient, const std::string& user, const std::string& text);
std::string historyline(const std::string& patient, const std::string& user, const std::string& expression);
