// A workbench test's stand-in for the UI thread: the window posts its main-thread work to the
// test's queue, and the test runs that queue and the window's own posts until what it waits for
// holds.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "support/post_queue.h"
#include "support/wait.h"
#include "workbench/app/application.h"

namespace support::workbench {

// Hands the window the test's queue as its main-thread queue.
inline void UseQueue(pelko::Application& app, PostQueue& main) {
  app.setMainQueue([post = main.post()](std::function<void()> fn) {
    post(std::move(fn));
    return true;
  });
}

// Runs what the test's queue and the window's post queue hold until pred holds; false when it
// does not within the limit.
template <typename F>
bool Settle(PostQueue& main, pelko::Application& app, F pred,
            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return WaitFor(
      [&] {
        main.Drain();
        app.drainPosts();
        return pred();
      },
      limit);
}

}  // namespace support::workbench
