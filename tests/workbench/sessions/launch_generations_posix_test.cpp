// A session's terminal through its launches, with real processes: desktop notifications raise the
// view's attention with their title and body (the title alone when the body is empty), the exit
// keeps the output readable, and a relaunch closes the old terminal first while nothing of the old
// launch reaches the new one.
#include <gtest/gtest.h>

#include "../remote/remote_fixture.h"
#include "sessions_fixture.h"

namespace pelko {
namespace {

using testing::ScopedEnv;
using testing::SessionRig;

TEST(SessionLaunch, NotificationsExitAndRelaunch) {
  SessionRig r;
  Application& a = r.app();
  ScopedEnv lib{"NAVO_GHOSTTY_VT", PELKO_TEST_VTLIB};
  ScopedEnv shell{"SHELL", "/bin/sh"};
  SessionViewPtr v = r.session("Agent fix");
  ASSERT_TRUE(v);
  // Two notifications, the second without a body, then the script waits for a line and exits 4.
  a.remote().launchCommand(v,
                           "printf '\\033]777;notify;Build;done\\a'; printf '\\033]777;notify;Tests;\\a'; "
                           "echo waiting; read line; exit 4");
  EXPECT_TRUE(v->running);
  EXPECT_EQ(v->message, "Running");
  const int64_t first = v->generation;
  ASSERT_TRUE(r.until([&] { return v->term && v->attention == 2; })) << v->message;
  EXPECT_EQ(v->message, "Tests");
  EXPECT_EQ(a.status(), "Terminal started · Agent fix");
  v->term->Send("\r");
  ASSERT_TRUE(r.until([&] { return !v->running; }));
  EXPECT_EQ(v->attention, 3);
  EXPECT_EQ(v->message, "Process exited (4)");
  ASSERT_TRUE(v->term) << "the exited terminal stays";
  EXPECT_NE(v->term->Text().find("waiting"), std::string::npos);

  // A second launch while the first is starting does nothing.
  auto old = v->term;
  a.remote().launchCommand(v, "echo second; read line; exit 5");
  EXPECT_TRUE(v->running);
  EXPECT_EQ(v->generation, first + 1);
  EXPECT_NE(v->term, old) << "the old terminal is closed before the new one is made";
  a.remote().launchCommand(v, "echo third");
  EXPECT_EQ(v->generation, first + 1);
  ASSERT_TRUE(r.until([&] { return v->term && v->term->Text().find("second") != std::string::npos; }));
  // The old terminal's end reaches nothing of the new launch: it keeps running, unalerted.
  ASSERT_TRUE(r.until([&] { return old->Done(); }));
  r.queue.Drain();
  EXPECT_TRUE(v->running);
  EXPECT_EQ(v->attention, 3);
  EXPECT_EQ(v->message, "Running");
  v->term->Send("\r");
  ASSERT_TRUE(r.until([&] { return !v->running; }));
  EXPECT_EQ(v->message, "Process exited (5)");
  EXPECT_EQ(v->attention, 4);
  EXPECT_EQ(a.failures(), 0u) << a.status();
}

}  // namespace
}  // namespace pelko
