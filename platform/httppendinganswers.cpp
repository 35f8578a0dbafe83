/*
 * Counts owed answers atomically and wakes drain() once the last one settles while closing.
 */
#include "platform/httppendinganswers.h"

namespace platform {

PendingAnswers::Debt::Debt(PendingAnswers& owner) : owner_(owner) { ++owner_.owed_; }

PendingAnswers::Debt::~Debt() {
  // Outside shutdown nobody waits, so the lock and signal are skipped.
  if (--owner_.owed_ != 0 || !owner_.closing_) return;
  std::lock_guard lock(owner_.mutex_);
  owner_.settled_.notify_all();
}

bool PendingAnswers::drain(std::chrono::steady_clock::duration patience) {
  closing_ = true;
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, patience, [this] { return owed_ == 0; });
}

} // namespace platform
