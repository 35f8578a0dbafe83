// The hand-over of change telegrams: any text, from any number of threads.
#include "host/telegram.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TelegramTest, EveryTextIsHandedOverAndNothingReachesTheSender) {
  std::mutex lock;
  std::vector<std::string> seen;
  // The mutex guards seen because telegrams are sent from four threads at once.
  const int recorder = addtelegramobserver([&](const std::string& telegram) {
    const std::lock_guard guard(lock);
    seen.push_back(telegram);
  });

  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([t] {
      for (int i = 0; i < 100; ++i) sendtelegramm("UPDATE|EMITTEL|" + std::to_string(t));
    });
  for (std::thread& sender : senders) sender.join();
  // 4 threads × 100 sends = 400: every send was handed over exactly once.
  EXPECT_EQ(seen.size(), 400u);

  // An observer that throws must not pass its exception on to the sender.
  const int failing = addtelegramobserver([](const std::string&) { throw std::runtime_error("kaputt"); });
  EXPECT_NO_THROW(sendtelegramm(""));
  // TCP telegrams reach the observers too; with the empty text this makes 402, and after the
  // removals "nach dem Abmelden" is not recorded.
  EXPECT_NO_THROW(sendtcptelegramm("MAP|EINSATZ|17"));
  removetelegramobserver(failing);
  removetelegramobserver(recorder);
  sendtelegramm("nach dem Abmelden");
  EXPECT_EQ(seen.size(), 402u);
  EXPECT_EQ(seen.back(), "MAP|EINSATZ|17");
}

} // namespace
