/*
 * Answers open and save dialogs from one process-wide script, which a mutex guards while it is
 * installed or copied out.
 */
#include "navo/internal/sdl/dialogs.h"

#include <mutex>

namespace navo::sdl {

namespace {

struct Script {
  std::mutex mu;
  DialogScript script;
};

Script& script() {
  // Allocated once and not destroyed, so it can still be used while other statics are torn down at
  // exit.
  static Script* s = new Script;
  return *s;
}

}  // namespace

void SetDialogScript(DialogScript s) {
  std::lock_guard lock(script().mu);
  script().script = std::move(s);
}

void ShowScriptedOpenDialog(const platform::OpenDialogOptions& options,
                            const std::function<void(base::Result<std::vector<std::string>>)>& done) {
  decltype(DialogScript::open) open;
  {
    std::lock_guard lock(script().mu);
    // Copied under the lock and called after it is released, so the script or the callback may
    // itself install another script without deadlock.
    open = script().script.open;
  }
  if (!open) return done(base::Fail(base::kNotSupported));
  done(open(options));
}

void ShowScriptedSaveDialog(const platform::SaveDialogOptions& options,
                            const std::function<void(base::Result<std::string>)>& done) {
  decltype(DialogScript::save) save;
  {
    std::lock_guard lock(script().mu);
    save = script().script.save;
  }
  if (!save) return done(base::Fail(base::kNotSupported));
  done(save(options));
}

}  // namespace navo::sdl
