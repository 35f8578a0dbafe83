#pragma once
// Change telegrams: "AREA|KIND|key…" texts naming what a handler changed, so
// that whoever shows that data can refresh it. Handlers send them here after
// their change is written; from here they go to the host's one delivery point.
#include <functional>
#include <string>

// Hands the telegram to the host's delivery point (and to the observers).
// Never raises and returns at once; callable from any thread.
void sendtelegramm(const std::string& telegram);
// The same hand-over under the name the geocoding uses.
void sendtcptelegramm(const std::string& telegram);

// An observer sees every telegram on the sending thread, before the host
// does; tests record the sequences handlers build with it. Observers must
// not block and must not send telegrams themselves.
using TelegramObserver = std::function<void(const std::string&)>;
int addtelegramobserver(TelegramObserver observer); // returns its handle
void removetelegramobserver(int handle);
