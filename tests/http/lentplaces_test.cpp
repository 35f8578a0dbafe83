// A handler that waits for something outside lends its place meanwhile: the
// next request runs at once, the lending is bounded in all and per owner, and
// a place taken back costs the next handler's end instead of adding a handler.
#include "platform/httphandlerqueue.h"
#include "serverfixture.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HandlerQueue;
using platform::HttpServerConfig;
using platform::RequestInfo;
using platform::ResponseInfo;

// What happened, in order, seen from several threads.
class Events {
public:
  void note(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  bool await(const std::string& event) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBoundedWait, [&] { return listed(event); });
  }
  bool happened(const std::string& event) {
    std::lock_guard lock(mutex_);
    return listed(event);
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

private:
  bool listed(const std::string& event) const {
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// With these settings the expectations show two limits at once: three places lent in all and two
// per owner; each lent place lives as long as its LentPlace object.
TEST(HandlerQueue, LentPlacesAreBoundedInAllAndPerOwner) {
  boost::asio::io_context io;
  // Running io on this thread alone means the handler below runs inside io.run(), and `ran` proves
  // that it did.
  HandlerQueue queue({1, 3, 2}, io.get_executor());
  bool ran = false;
  queue.run([&] { // a free place: starts at once
    ran = true;
    std::vector<HandlerQueue::LentPlace> lent;
    const auto lend = [&](const std::string& owner) {
      std::optional<HandlerQueue::LentPlace> place = queue.lend(owner);
      if (place) lent.push_back(std::move(*place));
      return place.has_value();
    };
    EXPECT_TRUE(lend("anna"));
    EXPECT_TRUE(lend("anna"));
    // Anna already holds two places, so a third is refused while the total of three is not yet
    // reached.
    EXPECT_FALSE(lend("anna")) << "beyond the owner's share";
    EXPECT_TRUE(lend("bert"));
    EXPECT_FALSE(lend("carl")) << "beyond all lendable places";
    // Bert's place was pushed last, so destroying it returns exactly his place and the total drops
    // back to two.
    lent.pop_back(); // bert's comes back
    EXPECT_TRUE(lend("carl"));
    // Destroying every LentPlace gives back all places and each owner's share: anna can lend twice
    // again.
    lent.clear();
    EXPECT_TRUE(lend("anna"));
    EXPECT_TRUE(lend("anna"));
  });
  io.run();
  EXPECT_TRUE(ran);
}

// One place. A lends it to queued B, takes it back while B runs; C, queued
// then, starts only once both A and B have ended.
TEST(HandlerQueue, ALentPlaceStartsTheNextAndIsRepaidByTheNextEnd) {
  boost::asio::io_context io;
  // The work guard keeps the three io.run() calls from returning while the queue has nothing
  // posted.
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  // Three threads let B run while A blocks in its handler and C waits.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { io.run(); });
  HandlerQueue queue({1, 1, 1}, io.get_executor());
  Events events;

  // A is posted so that its handler runs on an io thread and the test thread stays free to queue B
  // and C.
  boost::asio::post(io, [&] {
    queue.run([&] {
      events.note("A runs");
      // B must already be waiting behind A, or lending would have nothing to start.
      events.await("B queued");
      {
        events.note("A lends");
        // Lending the one place starts queued B at once, beside A.
        const std::optional<HandlerQueue::LentPlace> lent = queue.lend("anna");
        EXPECT_TRUE(lent);
        events.await("B runs");
      }
      // The scope above destroyed `lent`, taking the place back while B still runs: two handlers
      // now share one place.
      events.note("A took back");
      events.await("C queued");
      events.note("A ends");
    });
  });
  // Queuing B only after A runs makes B wait for the place instead of taking it.
  ASSERT_TRUE(events.await("A runs"));
  const auto b = [&] {
    events.note("B runs");
    events.await("A ends");
    events.note("B ends");
  };
  queue.run(b);
  events.note("B queued");
  // C is queued only after the place was taken back, so C meets the outstanding debt.
  ASSERT_TRUE(events.await("A took back"));
  // C records whether B had ended when it started; the expected order shows A's end repays the
  // debt and only B's end starts C.
  const auto c = [&] { events.note(events.happened("B ends") ? "C runs after B" : "C runs beside B"); };
  queue.run(c);
  events.note("C queued");
  events.await("C runs after B");

  // Releasing the guard lets each io.run() return once nothing is left, so the joins end.
  work.reset();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(events.all(), (std::vector<std::string>{"A runs", "B queued", "A lends", "B runs", "A took back",
                                                    "C queued", "A ends", "B ends", "C runs after B"}));
}

TEST_F(HttpServerTest, AHandlerWaitingWithItsPlaceLentHoldsUpNoOne) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> waiting = false;
  answerWith([&](RequestInfo& request, ResponseInfo& r) {
    r.contentText = "ok";
    if (request.document != "/wait") return;
    // One worker thread and one lendable place: the first "/wait" lends it and then blocks until
    // released or kBoundedWait passes.
    const std::optional<HandlerQueue::LentPlace> lent = request.handlers->lend("anna");
    r.contentText = lent ? "lent" : "refused";
    if (!lent) return;
    waiting = true;
    released.wait_for(kBoundedWait);
  });
  HttpServerConfig config;
  config.workerThreads = 1;
  config.lentPlaces = 1;
  start(config);

  HttpClient waiter(port());
  waiter.send(getRequest("/wait"));
  // Polls at most 1000 times 10 ms, about kBoundedWait, for the waiter to be inside its handler.
  for (int i = 0; i < 1000 && !waiting; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(waiting);
  // Answered although the only worker's handler is still blocked, because that handler lent its
  // place.
  EXPECT_EQ(HttpClient(port()).get("/").body, "ok") << "the one handler place is free";
  // This handler is refused a place and returns at once without waiting.
  EXPECT_EQ(HttpClient(port()).get("/wait").body, "refused") << "the one lendable place is lent";
  release.set_value();
  EXPECT_EQ(waiter.receive().body, "lent");
}

} // namespace
