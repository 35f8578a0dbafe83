/*
 * Counts free handler places under one mutex. run takes a place or queues the job, each finished
 * job passes its place to the next waiting one, and lend and takeBack move a place out for a wait
 * and back.
 */
#include "platform/httphandlerqueue.h"

#include <boost/asio/post.hpp>

namespace platform {

void HandlerQueue::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (free_ <= 0) {
      waiting_.push_back(std::move(job));
      return;
    }
    --free_;
  }
  start(std::move(job));
}

void HandlerQueue::start(std::function<void()> job) {
  boost::asio::post(runner_, [this, job = std::move(job)] { execute(job); });
}

std::optional<HandlerQueue::LentPlace> HandlerQueue::lend(const std::string& owner) {
  std::lock_guard lock(mutex_);
  std::size_t& byOwner = lentBy_[owner];
  if (lent_ >= settings_.lendable || byOwner >= settings_.lendablePerOwner) {
    // operator[] inserted the entry, so a refused first loan must not leave an empty count behind.
    if (byOwner == 0) lentBy_.erase(owner);
    return std::nullopt;
  }
  ++lent_;
  ++byOwner;
  if (waiting_.empty()) ++free_;
  else startNext();
  return LentPlace([this, owner] { takeBack(owner); });
}

void HandlerQueue::takeBack(const std::string& owner) {
  std::lock_guard lock(mutex_);
  --lent_;
  if (--lentBy_[owner] == 0) lentBy_.erase(owner);
  // This may push free_ below zero; execute then repays that before it starts anything.
  --free_;
}

void HandlerQueue::execute(const std::function<void()>& job) {
  job();
  std::lock_guard lock(mutex_);
  // A negative free_ swallows this place: with two handlers over the limit, the next two to end
  // start nothing.
  if (free_ < 0 || waiting_.empty()) ++free_;
  else startNext();
}

void HandlerQueue::startNext() {
  std::function<void()> next = std::move(waiting_.front());
  waiting_.pop_front();
  start(std::move(next));
}

} // namespace platform
