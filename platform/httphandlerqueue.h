#pragma once
// How many request handlers run at once. A request whose turn it is goes to
// the handler threads at once; when all places are taken it waits, in order
// of arrival, and goes there as soon as a handler ends. The network threads
// thus never wait for a handler.
//
// A handler about to wait for something outside (a web service) lends its
// place for the wait, so that the wait costs the other requests nothing; it
// takes the place back afterwards, even if that means one handler more than
// places runs for a while (the next one to end then frees no place). Lent
// places are bounded in all and per owner, so the server can keep a thread
// for each of them.
#include "platform/scopedrelease.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace platform {

class HandlerQueue {
public:
  struct Settings {
    std::size_t places;
    std::size_t lendable;         // lent places at once, all owners together
    std::size_t lendablePerOwner; // lent places at once by one owner
  };

  // A place lent by a handler for a wait; the handler takes it back when this goes.
  using LentPlace = ScopedRelease;

  // Jobs run on runner, which must offer a thread for every place and every
  // lendable place.
  HandlerQueue(Settings settings, boost::asio::any_io_executor runner)
      : settings_(settings), runner_(std::move(runner)), free_(settings.places) {}
  HandlerQueue(const HandlerQueue&) = delete;
  HandlerQueue& operator=(const HandlerQueue&) = delete;

  // job must not throw.
  void run(std::function<void()> job);

  // Called by a running handler: its place passes to the next waiting request
  // until the LentPlace goes. Empty when all lendable places are lent, or
  // owner holds its share of them.
  std::optional<LentPlace> lend(const std::string& owner);

private:
  void start(std::function<void()> job);
  void execute(const std::function<void()>& job);
  // The place passes to the next waiting request; called with the lock held
  // and waiting_ not empty.
  void startNext();
  void takeBack(const std::string& owner);

  const Settings settings_;
  const boost::asio::any_io_executor runner_;
  std::mutex mutex_;
  // Below zero while lent places are back and running handlers exceed the
  // places: that many handlers end before the next request starts.
  std::ptrdiff_t free_;
  std::deque<std::function<void()>> waiting_;
  std::size_t lent_ = 0;
  std::unordered_map<std::string, std::size_t> lentBy_;
};

} // namespace platform
