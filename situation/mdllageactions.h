#pragma once
// The actions of situation command: situations with their admitted
// functions and attached incidents (mdllageactions.cpp), and the messages
// of a situation with each recipient's state (lagenachrichten.cpp).
//
// Ids, numbers and incident numbers from a request count only as whole
// numbers; any other value is refused before a statement is built. Every
// change to a situation or its messages needs the situation to be open.
#include "platform/httptypes.h"
#include "session/mdlsessions.h"

#include <string>

class WriteTransaction;

// Situations; creating, editing, attaching and closing need the user's
// situation admin right.
void addlage(platform::RequestInfo& request, platform::ResponseInfo& response,
             const TSessionPtr& session);
void editlage(platform::RequestInfo& request, platform::ResponseInfo& response,
              const TSessionPtr& session);
// Rebuilds the admitted functions of the situation in keyvalue from the
// check boxes "Funktion<name>" = "ON"; none when fieldALLFUNKTIONS is "1".
// Runs in the transaction that writes the situation; throws on a failure.
void makeaddlagefunktionen(WriteTransaction& transaction, const platform::RequestInfo& request);
void lageselect(platform::RequestInfo& request, platform::ResponseInfo& response,
                const TSessionPtr& session);
void addlfeinsatz(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
void saveetb(platform::RequestInfo& request, platform::ResponseInfo& response,
             const TSessionPtr& session);

// Messages of the session's situation. A new message is written with its
// number and recipients in one transaction.
void createnachricht(platform::RequestInfo& request, platform::ResponseInfo& response,
                     const TSessionPtr& session);
void setnachrichtstatus(platform::RequestInfo& request, platform::ResponseInfo& response,
                        const TSessionPtr& session);
void makesichtung(platform::RequestInfo& request, platform::ResponseInfo& response,
                  const TSessionPtr& session);
void closelage(platform::RequestInfo& request, platform::ResponseInfo& response,
               const TSessionPtr& session);

// The running number of a message within its situation: one more than the
// highest number of the situation's other messages, read inside the
// transaction that writes the message, which holds the situation's row from
// then on.
std::string nachrichtnummer(WriteTransaction& transaction, const std::string& lage, const std::string& id);

// The answer of a user without the situation admin right.
inline constexpr const char* kNoLageAdminRight = " Keine Berechtigung zum Erstellen von Lagen.";
// The situation list: the answer once a situation was saved or closed.
void lagenpage(platform::RequestInfo& request, platform::ResponseInfo& response, const TSessionPtr& session);

// The German answer to a failed write, after logging "Fehler <handler>: "
// and the failure's message; call it only inside a catch block.
void lagefailure(const std::string& handler, platform::ResponseInfo& response);
