// The age and blame texts.
#include <fmt/format.h>

#include "workbench/scm/blame.h"

namespace pelko {

// Words a blame answer for display: blameText gives nothing without a commit, else joins author,
// age and summary, with ago picking the largest unit that fits the elapsed seconds.
std::string ago(base::Clock::WallTime then, base::Clock::WallTime now) {
  using namespace std::chrono;
  auto d = duration_cast<seconds>(now - then).count();
  if (d < 60) return "just now";
  int64_t n = 0;
  const char* unit = "";
  if (d < 3600) {
    n = d / 60, unit = "minute";
  } else if (d < 86400) {
    n = d / 3600, unit = "hour";
  } else if (d < 30 * 86400) {
    n = d / 86400, unit = "day";
  } else if (d < 365 * 86400) {
    // Division drops the remainder, so 59 days is still 1 month; 364 days gives 12 months, since
    // years start at 365.
    n = d / (30 * 86400), unit = "month";
  } else {
    n = d / (365 * 86400), unit = "year";
  }
  return fmt::format("{} {}{} ago", n, unit, n == 1 ? "" : "s");
}

std::string blameText(const oskel::git::Blame& blame, base::Clock::WallTime now) {
  if (blame.Commit.empty()) return {};
  return fmt::format("{}, {} · {}", blame.Author, ago(blame.Time, now), blame.Summary);
}

}  // namespace pelko
