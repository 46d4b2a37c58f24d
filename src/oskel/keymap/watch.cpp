// Watching keybindings.json.
#include <chrono>

#include "base/file.h"
#include "base/path.h"
#include "oskel/keymap/folder_watch.h"
#include "oskel/keymap/keymap.h"

namespace oskel::keymap {
namespace {

struct KeymapWatch {
  std::unique_ptr<Debouncer> debounce;
  std::unique_ptr<FolderWatch> watch;
  std::mutex mu;  // serialises Stop

  void Stop() {
    std::lock_guard lock(mu);
    if (watch) watch->Close();
    if (debounce) debounce->Stop();
  }
};

}  // namespace

base::Result<StopFunc> Watch(const std::string& path, std::function<void(base::Result<Map>)> callback,
                             base::Clock& clock) {
  if (path.empty()) return StopFunc([] {});
  std::string target = base::filepath::Clean(path);
  std::string folder = base::filepath::Dir(target);
  TRY(base::MakeDirAll(folder, 0755));
  auto state = std::make_shared<KeymapWatch>();
  state->debounce = std::make_unique<Debouncer>(clock, std::chrono::milliseconds(80),
                                                [target, callback] { callback(Load(target)); });
  Debouncer* debounce = state->debounce.get();
  auto watch = FolderWatch::Open(folder, [target, debounce](const FolderEvent& ev) {
    if (base::filepath::Equal(ev.path, target)) debounce->Trigger();
  });
  if (!watch) {
    state->debounce->Stop();
    return std::unexpected(watch.error());
  }
  state->watch = std::move(*watch);
  return StopFunc([state] { state->Stop(); });
}

}  // namespace oskel::keymap
