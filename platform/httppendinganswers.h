#pragma once
// The answers a running server still owes: each is counted from the moment
// its request is complete until the answer is written or its connection is
// gone. A server that stops waits for them, for a bounded time, and meanwhile
// keeps no connection open for further requests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace platform {

class PendingAnswers {
public:
  // One owed answer, for as long as it lives.
  class Debt {
  public:
    explicit Debt(PendingAnswers& owner);
    ~Debt();
    Debt(const Debt&) = delete;
    Debt& operator=(const Debt&) = delete;

  private:
    PendingAnswers& owner_;
  };

  // True once drain() has begun: answers then close their connection.
  bool closing() const { return closing_; }
  // Waits until no answer is owed or patience runs out; true when none is.
  bool drain(std::chrono::steady_clock::duration patience);

private:
  std::atomic<bool> closing_ = false;
  // Counted without the lock: every answer passes here twice. The lock only
  // orders the last answer's signal with drain()'s wait.
  std::atomic<std::size_t> owed_ = 0;
  std::mutex mutex_;
  std::condition_variable settled_;
};

} // namespace platform
