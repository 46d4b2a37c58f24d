// Inline blame of the editor's caret line: the age text, the blame text and the per-folder state
// of the one pending or answered request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/clock.h"
#include "oskel/git/git.h"

namespace oskel::editor {
class Document;
}

namespace pelko {

// The age of a time: "just now" under a minute (and for a future time), else "%d %s ago" with
// minutes, hours, days, months (30 days) or years (365 days); the unit plural unless the count is 1.
std::string ago(base::Clock::WallTime then, base::Clock::WallTime now);
// "<author>, <age> · <summary>", or empty when the line has no commit.
std::string blameText(const oskel::git::Blame& blame, base::Clock::WallTime now);

// The blame request of one folder: the document, line and text version asked about last, when the
// caret settled there, and the answer once its query has ended.
struct BlameState {
  std::weak_ptr<oskel::editor::Document> doc;
  std::string path;
  int line = 0;
  uint64_t version = 0;
  uint64_t generation = 0;  // grows at every invalidation; older answers are dropped
  std::optional<base::Clock::Instant> since;
  bool running = false;
  bool done = false;
  std::string text;
  std::stop_source cancel;  // cancels the running query
  std::jthread timer;       // the wake-up at the end of the rest
  // When the timer's wake-up is still to come (none once it has posted or was stopped), and the
  // count of timers started, so that only the latest one's wake-up clears it.
  std::optional<base::Clock::Instant> wakeAt;
  uint64_t wakes = 0;
  std::jthread query;  // the running query
};

}  // namespace pelko
