// Project logos on the rail's buttons: one state per project while "projectIcons" is on, scans of
// the logo finder on background tasks (at most two per window), a folder without a logo looked at
// again at most once a minute and only while its host is reachable.
#include <algorithm>

#include "navo/ui/paint/images.h"
#include "oskel/projectlogo/projectlogo.h"
#include "workbench/app/application.h"
#include "workbench/frames/frames.h"

namespace pelko {

struct Frames::ProjectLogoState {
  std::optional<navo::ui::ImageSource> src;  // the logo found; none until a scan found one
  bool running = false;                      // a scan is under way
  bool done = false;                         // a scan was started at least once
  base::Clock::Instant scanned{};            // when the last scan started
};

namespace {

// At most this many scans of one window at once.
constexpr int kLogoScanLimit = 2;
// A folder whose scan found nothing is looked at again after this long.
constexpr std::chrono::seconds kLogoRescan{60};

}  // namespace

void Frames::syncProjectLogos() {
  if (!app_.prefs().current().ProjectIcons) {
    dropProjectLogos();
    return;
  }
  const std::vector<std::string>& projects = app_.projects();
  // Asked on every build: nothing to do while the list is the one last followed.
  if (logosOn_ && projects == logoProjects_) return;
  logosOn_ = true;
  logoProjects_ = projects;
  std::erase_if(logos_, [&](const auto& entry) {
    return std::find(projects.begin(), projects.end(), entry.first) == projects.end();
  });
  for (const std::string& folder : projects) {
    if (!logos_.contains(folder)) logos_.emplace(folder, std::make_shared<ProjectLogoState>());
  }
}

void Frames::dropProjectLogos() {
  logosOn_ = false;
  logos_.clear();
  logoProjects_.clear();
}

const navo::ui::ImageSource* Frames::projectLogo(const std::string& folder) {
  if (!logosOn_) return nullptr;
  auto it = logos_.find(folder);
  if (it == logos_.end()) return nullptr;
  std::shared_ptr<ProjectLogoState> state = it->second;
  const base::Clock::Instant now = clock_->Monotonic();
  const bool due = !state->done || (!state->src && now - state->scanned >= kLogoRescan);
  if (!state->running && due && logoScans_ < kLogoScanLimit && app_.sshOnline(folder)) {
    state->running = true;
    state->done = true;
    state->scanned = now;
    ++logoScans_;
    // Finished tasks are joined as new ones start, so the list stays short.
    logoTasks_.remove_if([](LogoTask& t) { return t.done->load(); });
    LogoTask& task = logoTasks_.emplace_back();
    LogoFinder finder = logoFinder_ ? logoFinder_ : LogoFinder(oskel::projectlogo::Load);
    // The task gets copies only; its answer counts while the map still holds this same state.
    std::weak_ptr<ProjectLogoState> weak = state;
    task.thread = std::jthread([this, folder, weak, finder = std::move(finder), done = task.done] {
      std::optional<navo::ui::ImageSource> logo = finder(folder);
      app_.post([this, folder, weak, logo = std::move(logo)]() mutable {
        finishLogoScan(folder, weak.lock(), std::move(logo));
      });
      done->store(true);
    });
  }
  return state->src ? &*state->src : nullptr;
}

void Frames::finishLogoScan(const std::string& folder, const std::shared_ptr<ProjectLogoState>& state,
                            std::optional<navo::ui::ImageSource> logo) {
  // The scan count goes down whatever became of the state.
  --logoScans_;
  if (!state || !logosOn_) return;
  auto it = logos_.find(folder);
  if (it == logos_.end() || it->second != state) return;
  const std::vector<std::string>& projects = app_.projects();
  if (std::find(projects.begin(), projects.end(), folder) == projects.end()) return;
  state->running = false;
  state->src = std::move(logo);
}

}  // namespace pelko
