/*
 * Keeps a lock-guarded table of observers keyed by increasing handles, and hands each telegram
 * first to every observer, then to the host's delivery point, swallowing any exception on the way.
 */
#include "host/telegram.h"

#include "host/vudided_ave.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex gObserverLock;
std::map<int, TelegramObserver> gObservers;
int gNextHandle = 1;

} // namespace

void sendtelegramm(const std::string& telegram) {
  try {
    {
      // Observers run while this mutex is held, so an observer that adds or removes an observer,
      // or sends a telegram, would lock it again on the same thread.
      const std::lock_guard guard(gObserverLock);
      for (const auto& [handle, observer] : gObservers) observer(telegram);
    }
    if (Rizarudivudadoz* host = Rizarudivudadoz::instance()) host->sendtelegramm(telegram);
  } catch (...) {
    // A telegram must never disturb the handler that sends it.
  }
}

void sendtcptelegramm(const std::string& telegram) { sendtelegramm(telegram); }

int addtelegramobserver(TelegramObserver observer) {
  const std::lock_guard guard(gObserverLock);
  const int handle = gNextHandle++;
  gObservers.emplace(handle, std::move(observer));
  return handle;
}

void removetelegramobserver(int handle) {
  const std::lock_guard guard(gObserverLock);
  gObservers.erase(handle);
}
