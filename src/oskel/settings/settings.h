// Settings: the one object through which the process reads, watches and writes settings.json,
// state.json and keybindings.json of its state directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "oskel/settings/records.h"

namespace oskel::settings {

// Delay of the debounced writer after the last Changed.
inline constexpr std::chrono::milliseconds kWriteDelay{400};
// Delay of the settings watcher after the last event of a burst.
inline constexpr std::chrono::milliseconds kWatchDelay{80};
// Delay of the state writer after the first text of a burst: every text handed to it meanwhile
// becomes one write of the newest.
inline constexpr std::chrono::milliseconds kStateDelay{100};

// Stops a watch; safe to call more than once.
using StopFunc = std::function<void()>;

// The preferences and the window and folder state of one state directory. Prefs and State are
// plain fields, read and changed on the UI thread only.
class Settings : public Prefs, public State {
 public:
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Counts the changes of the word-wrap preference made through New, SetPrefs and PersistPrefs.
  int64_t WrapGen = 0;

  // The preferences and state parts.
  Prefs& prefs() { return *this; }
  const Prefs& prefs() const { return *this; }
  State& state() { return *this; }
  const State& state() const { return *this; }

  // The settings.json path; empty means nothing is read, written or watched.
  const std::string& Path() const { return path_; }
  const std::string& StatePath() const { return state_path_; }

  // Installs the preferences as given (no normalisation, no save); returns the previous ones.
  Prefs SetPrefs(const Prefs& prefs);
  // Normalises, saves settings.json (never over a file that does not parse), then installs them.
  // On failure the preferences in force stay.
  base::Status PersistPrefs(const Prefs& prefs);
  // Saves state.json now (never over a file that does not parse); a file that already holds the
  // same text is left untouched.
  base::Status PersistState();
  // Saves state.json off the calling thread. The state is encoded now (its owner's thread reads
  // it) and handed to the state writer's thread, which writes, kStateDelay after the first text of
  // a burst, the newest text it holds, through the same check, temporary file and rename as
  // PersistState; a text older than one written meanwhile (PersistState, Flush, ReadState) is not
  // written. done runs with the write's outcome on the thread that wrote it; a text replaced by a
  // newer one before its write runs no done.
  void PersistStateLater(std::function<void(const base::Status&)> done = {});
  // Writes the text the state writer holds, if any, on the calling thread, after waiting for a
  // write that is running; returns once no write runs. The outcome of the write it made (Ok when
  // there was none). The destructor and ReadState do the same first.
  base::Status FlushState();
  // Checks the keybindings text and saves keybindings.json beside settings.json, as given.
  base::Status PersistKeybindings(std::string_view text);
  // Replaces the State part with state.json as read (a missing file changes nothing), after
  // FlushState.
  base::Status ReadState();

  // Reports valid outside edits of settings.json, normalised, on the watcher's thread, 80 ms
  // after the last event of a burst. The program's own writes are not reported.
  base::Result<StopFunc> Watch(std::function<void(const Prefs&)> callback);

  // Schedules a write of both files 400 ms from now (each call restarts the delay).
  void Changed();
  // Cancels a pending delayed write and writes both files now (each only when its text differs
  // from what this object last wrote). Returns the first failure; a failed file is not recorded
  // as written, so a later Flush tries it again.
  base::Status Flush();
  // The texts of settings.json and state.json.
  std::pair<std::string, std::string> Encode() const;

  // Puts the cleaned folder first in the recent list (at most 10) and drops the saved layouts
  // of folders that left it, except the layouts that still matter (see PruneSessions). Does not
  // save.
  void AddRecent(std::string_view folder);
  // The recent folders other than `folder` that can still be opened: remote locations and
  // existing local folders.
  std::vector<std::string> RecentExcept(std::string_view folder) const;
  // Empties the recent list and drops the saved layouts that only the list kept; then Changed.
  void ClearRecent();

  // The older window list ("windows", "rail").
  Window NewWindow();
  std::vector<Window> InRail() const;
  void SetRail(const std::vector<Window>& windows);
  void Focused(const Window& window);
  void Forget(const Window& window);
  void Stash(const Window& window);
  std::optional<Session> TakeSession(std::string_view folder);

  // Number of outside-edit checks the watcher has finished (for tests and diagnostics).
  uint64_t WatchChecks() const;

  friend std::unique_ptr<Settings> New(const std::string& path, const Prefs& prefs, base::Clock& clock);
  friend std::unique_ptr<Settings> Load(const std::string& path, base::Clock& clock);

 private:
  struct Shared;
  Settings(std::string path, base::Clock& clock);

  // Drops the saved layouts of folders that are not recent and that nothing else keeps.
  void PruneSessions();
  void ApplyOldLayout(const OldLayout& old);
  void MigrateLegacy(const Legacy& legacy);

  std::string path_;
  std::string state_path_;
  base::Clock& clock_;
  std::shared_ptr<Shared> shared_;  // writer state shared with the timer and watcher threads
};

// A Settings for the path whose preferences are NormalizePrefs(prefs); reads no file.
std::unique_ptr<Settings> New(const std::string& path, const Prefs& prefs,
                              base::Clock& clock = base::RealClock());
// Reads, migrates and normalises settings.json and state.json; never fails.
std::unique_ptr<Settings> Load(const std::string& path, base::Clock& clock = base::RealClock());

// Whether a "sessions" key is a window's loose-files key rather than a folder.
bool IsLooseFilesKey(std::string_view key);

}  // namespace oskel::settings
