/*
 * Checks that `Channel` hands values over in order and that waiting calls end on a close, a stop
 * request, a timeout or a freed slot. Threads are joined before their results are checked, so the
 * expectations hold whichever side runs first.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

TEST(Channel, CloseWakesReceivers) {
  Channel<int> ch;
  // Starts with a value, so an empty result after the join can only come from `Receive`.
  std::optional<int> got = 1;
  std::thread t([&] { got = ch.Receive(); });
  ch.Close();
  t.join();
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(ch.Send(3));
}

TEST(Channel, DrainsBeforeReportingClosed) {
  Channel<int> ch;
  ASSERT_TRUE(ch.Send(1));
  ASSERT_TRUE(ch.Send(2));
  ch.Close();
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(Channel, BoundedSendBlocksUntilReceive) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  EXPECT_FALSE(ch.TrySend(2));
  std::atomic<bool> sent{false};
  std::thread t([&] {
    EXPECT_TRUE(ch.Send(2));
    sent = true;
  });
  // The sender cannot finish while the channel is full; receiving the first value frees it.
  EXPECT_EQ(ch.Receive(), 1);
  t.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(ch.Receive(), 2);
}

TEST(Channel, StopTokenWakesReceiverAndSender) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(0));
  std::stop_source stop;
  std::optional<bool> sent;
  std::thread sender([&] { sent = ch.Send(1, stop.get_token()); });
  Channel<int> empty;
  std::optional<int> got = 7;
  std::thread receiver([&] { got = empty.Receive(stop.get_token()); });
  stop.request_stop();
  sender.join();
  receiver.join();
  EXPECT_EQ(sent, false);
  EXPECT_EQ(got, std::nullopt);
  // The cancelled value 1 was not queued: only the 0 sent before it is still held.
  EXPECT_EQ(ch.Size(), 1u);
}

TEST(Channel, ReceiveForTimesOut) {
  Channel<std::string> ch;
  EXPECT_EQ(ch.ReceiveFor(std::chrono::milliseconds(1)), std::nullopt);
  ch.TrySend("x");
  EXPECT_EQ(ch.ReceiveFor(std::chrono::milliseconds(1)), "x");
}

}  // namespace
}  // namespace base
