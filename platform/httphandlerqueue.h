#pragma once
// How many request handlers run at once. A request whose turn it is runs at
// once on the thread that read it, which saves handing it to another thread;
// when all places are taken it waits, in order of arrival, and starts on its
// connection's executor as soon as a handler ends.
#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace platform {

class HandlerQueue {
public:
  explicit HandlerQueue(std::size_t places) : free_(places) {}
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // job must not throw.
  void run(boost::asio::any_io_executor executor, std::function<void()> job);

private:
  using Waiting = std::pair<boost::asio::any_io_executor, std::function<void()>>;

  void execute(const std::function<void()>& job);

  std::mutex mutex_;
  std::size_t free_;
  std::deque<Waiting> waiting_;
};

} // namespace platform
