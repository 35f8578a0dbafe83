#include "platform/httphandlerqueue.h"

#include <boost/asio/post.hpp>

namespace platform {

void HandlerQueue::run(boost::asio::any_io_executor executor, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (free_ == 0) {
      waiting_.emplace_back(std::move(executor), std::move(job));
      return;
    }
    --free_;
  }
  execute(job);
}

void HandlerQueue::execute(const std::function<void()>& job) {
  job();
  Waiting next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      ++free_;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  // The place passes to the next request; it runs on its own connection's executor.
  boost::asio::post(next.first, [this, job = std::move(next.second)] { execute(job); });
}

} // namespace platform
