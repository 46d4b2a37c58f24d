// Life-cycle tests need a fresh process each: the application runs once per process. A scenario
// runs inside EXPECT_EXIT with the re-executing death-test style, checks its own expectations
// with Require and exits 0 when all held.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "loop_backend.h"
#include "navo/app.h"
#include "recording_window.h"

namespace navo::testing {

// Stops the scenario with exit status 1 and the message when cond is false.
inline void Require(bool cond, const std::string& message) {
  if (cond) return;
  std::fprintf(stderr, "scenario failed: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

template <class T>
void RequireEq(const T& got, const T& want, const std::string& what) {
  Require(got == want, fmt::format("{}: got {}, want {}", what, fmt::join(got, ","), fmt::join(want, ",")));
}

// The folder that holds every scenario's own folders. The test program makes it when it starts
// and removes it when it ends; the processes it starts for scenarios and death tests find it
// through the environment, so a scenario that stops the process on purpose leaves nothing behind.
// The name is kept for the whole run (never destroyed), as the exit handler reads it.
inline const std::string& ScenarioRoot() {
  static const std::string* root = [] {
    if (const char* given = std::getenv("NAVO_SCENARIO_ROOT"); given != nullptr && *given != '\0') {
      return new std::string(given);
    }
    auto dir = base::MakeTempDir(base::TempDir(), "navo-scenario-*");
    Require(dir.has_value(), "no temporary folder");
    ::setenv("NAVO_SCENARIO_ROOT", dir->c_str(), 1);
    static const pid_t maker = ::getpid();
    // Forked children inherit the exit handler; only the process that made the folder removes it.
    std::atexit([] {
      if (::getpid() == maker) (void)base::RemoveAll(ScenarioRoot());
    });
    return new std::string(*dir);
  }();
  return *root;
}
inline const bool scenarioRootMade = (ScenarioRoot(), true);

// The scenario's own configuration and cache folders, removed when it passes.
inline std::string& ScenarioHome() {
  static std::string dir;
  return dir;
}

// Installs a loop back end and returns it (owned by the framework). The scenario's files go to a
// folder of its own.
inline LoopBackend* InstallLoopBackend() {
  if (ScenarioHome().empty()) {
    auto dir = base::MakeTempDir(ScenarioRoot(), "scenario-*");
    Require(dir.has_value(), "no temporary folder");
    ScenarioHome() = *dir;
    ::setenv("XDG_CONFIG_HOME", (*dir + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (*dir + "/cache").c_str(), 1);
  }
  auto b = std::make_unique<LoopBackend>();
  LoopBackend* raw = b.get();
  UseBackend(std::move(b));
  return raw;
}

inline void Pass() {
  if (!ScenarioHome().empty()) (void)base::RemoveAll(ScenarioHome());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

// Installs the loop back end with recording windows; the list holds every platform window made.
inline std::vector<std::shared_ptr<RecordingWindow>>* InstallRecording() {
  static auto* made = new std::vector<std::shared_ptr<RecordingWindow>>;
  LoopBackend* b = InstallLoopBackend();
  b->windowFactory = [](const platform::WindowOptions& o, platform::WindowHandler* h)
      -> base::Result<std::shared_ptr<platform::Window>> {
    auto w = std::make_shared<RecordingWindow>(o, h);
    made->push_back(w);
    return w;
  };
  return made;
}

// Runs body once the application is ready, then quits.
inline void RunReady(std::function<void()> body) {
  App.WhenReady([body = std::move(body)] {
    body();
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");
}

}  // namespace navo::testing

// Runs the statements as a scenario in a fresh process.
#define NAVO_SCENARIO(...)                                                         \
  do {                                                                             \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                \
    EXPECT_EXIT({ __VA_ARGS__; ::navo::testing::Pass(); }, ::testing::ExitedWithCode(0), ""); \
  } while (0)
