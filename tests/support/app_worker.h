// A running application for the tests that need one. App.Run runs once a process and keeps the
// main thread until the application quits, so a test acts from a worker thread started once the
// application is ready, and the worker quits the application when its cases are done.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include "base/file.h"

namespace support {

// Runs cases() on a worker thread inside app.Run() and returns what app.Run() returned, once the
// worker is joined. The worker quits the application even when a fatal assertion ends cases()
// early, so a failing case fails the test instead of leaving it waiting. Windows closing one by
// one between cases must not end the application: the all-closed hook does nothing.
template <class Application, class Cases>
auto RunWithWorker(Application& app, Cases&& cases) {
  std::jthread worker;
  app.WhenReady([&] {
    worker = std::jthread([&] {
      cases();
      app.Quit();
    });
  });
  app.OnWindowAllClosed([] {});
  auto status = app.Run();
  if (worker.joinable()) worker.join();
  return status;
}

// Writes a page capture under name in the folder PELKO_SCREENSHOT_DIR names (the working folder
// without it), for a person to look at; the capture must have come and hold more than a header.
template <class Capture>
void SaveScreenshot(const Capture& png, std::string_view name) {
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  EXPECT_GT(png->size(), 100u);
  const char* dir = std::getenv("PELKO_SCREENSHOT_DIR");
  std::string path = std::string(dir != nullptr ? dir : ".") + "/" + std::string(name);
  EXPECT_TRUE(base::WriteFile(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))
                  .has_value())
      << path;
}

}  // namespace support
