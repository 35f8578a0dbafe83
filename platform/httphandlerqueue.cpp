#include "platform/httphandlerqueue.h"

#include <boost/asio/post.hpp>

namespace platform {

void HandlerQueue::run(boost::asio::any_io_executor executor, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (free_ <= 0) {
      waiting_.emplace_back(std::move(executor), std::move(job));
      return;
    }
    --free_;
  }
  execute(job);
}

std::optional<HandlerQueue::LentPlace> HandlerQueue::lend(const std::string& owner) {
  std::lock_guard lock(mutex_);
  std::size_t& byOwner = lentBy_[owner];
  if (lent_ >= settings_.lendable || byOwner >= settings_.lendablePerOwner) {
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
  --free_;
}

void HandlerQueue::execute(const std::function<void()>& job) {
  job();
  std::lock_guard lock(mutex_);
  if (free_ < 0 || waiting_.empty()) ++free_;
  else startNext();
}

void HandlerQueue::startNext() {
  Waiting next = std::move(waiting_.front());
  waiting_.pop_front();
  // It runs on its own connection's executor.
  boost::asio::post(next.first, [this, job = std::move(next.second)] { execute(job); });
}

} // namespace platform
