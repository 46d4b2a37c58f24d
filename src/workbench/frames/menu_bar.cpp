// Synchronising a frame's bar with the window it shows, routing clicks to their owner and the
// accelerators of command items.
#include "workbench/frames/menu_bar.h"

#include <algorithm>

#include "navo/menu/menu.h"
#include "navo/window.h"
#include "navo/window/roles.h"
#include "workbench/app/application.h"

namespace pelko {

MenuBar::MenuBar(Application& host) : app_(host) {}

MenuBar::~MenuBar() = default;

std::shared_ptr<navo::Menu> MenuBar::menu() const { return last_ ? last_->menu : nullptr; }

void MenuBar::setWindow(const std::shared_ptr<navo::Window>& window) {
  window_ = window;
  windowRaw_ = window.get();
  // A window that arrives after the first build gets the bar at once.
  if (window && last_ && last_->menu) window->SetMenu(last_->menu);
}

navo::Window* MenuBar::window() const { return window_.expired() ? nullptr : windowRaw_; }

void MenuBar::sync(Application& shown) {
  // Each tab keeps its own bar; the frame's view builds only its shown tab, whose bar is the one
  // installed on the frame's window.
  if (&shown != &app_ || shown.windowUnavailable()) return;
  takeNativeMenuSnapshot(shown, scratch_);
  if (sameNativeMenu(last_ ? &*last_ : nullptr, scratch_)) {
    // A tab shown again puts its bar back on the window it shares with the other tabs.
    if (navo::Window* w = window(); w != nullptr && last_ && w->Menu() != last_->menu)
      w->SetMenu(last_->menu);
    return;
  }
  NativeMenuSnapshot next = scratch_;
  // The bar keeps a copy of the list, so later edits of the settings' list count as changes.
  next.recent = scratch_.recentList();
  next.recentSource = nullptr;
  std::weak_ptr<MenuBar*> alive = alive_;
  next.menu = nativeMenu(shown, next, [alive](const std::string& value, navo::Window* clicked) {
    if (auto bar = alive.lock()) (*bar)->runNativeMenu(value, clicked);
  });
  last_ = std::move(next);
  ++rebuilds_;
  collectAccelerators();
  if (navo::Window* w = window()) w->SetMenu(last_->menu);
  // The row this pass drew came from the old bar (none at the first pass): the window draws again
  // so that what it shows, and where a click lands, is the new one.
  if (labels() != drawn_) app_.services().Invalidate();
}

Application* nativeMenuOwner(WindowGroup& group, const navo::Window* clicked) {
  if (clicked == nullptr) return group.front();
  for (Application* w : group.windows) {
    // The tabs of a frame share its window; the bar on it is the shown tab's.
    if (w->menuBar().window() != clicked || w->windowUnavailable() || !w->activeInFrame()) continue;
    if (w->group() != &group) return nullptr;
    return w;
  }
  return nullptr;
}

void MenuBar::runNativeMenu(const std::string& value, navo::Window* clicked) {
  WindowGroup* group = app_.group();
  Application* owner = nullptr;
  if (group != nullptr) {
    owner = nativeMenuOwner(*group, clicked);
  } else if (!app_.windowUnavailable() && (clicked == nullptr || clicked == window())) {
    owner = &app_;
  }
  if (owner == nullptr) return;
  // What the click was made against; the queued step runs only while all of it still holds.
  std::weak_ptr<MenuBar*> frame = owner->menuBar().alive_;
  std::string root = nativeFileRoot(*owner);
  std::weak_ptr<navo::Window> window =
      clicked != nullptr ? clicked->weak_from_this() : std::weak_ptr<navo::Window>();
  const bool hadWindow = clicked != nullptr;
  owner->post([owner, group, frame, root, window, hadWindow, value] {
    if (owner->windowUnavailable() || owner->group() != group) return;
    if (group != nullptr &&
        std::find(group->windows.begin(), group->windows.end(), owner) == group->windows.end())
      return;
    auto bar = frame.lock();
    if (!bar || *bar != &owner->menuBar() || !owner->activeInFrame()) return;
    if (nativeFileRoot(*owner) != root) return;
    if (hadWindow) {
      std::shared_ptr<navo::Window> w = window.lock();
      if (!w) return;
      Application* now = group != nullptr ? nativeMenuOwner(*group, w.get())
                                          : (owner->menuBar().window() == w.get() ? owner : nullptr);
      if (now != owner) return;
    }
    if (value.size() > kRecentClickPrefix.size() && value.starts_with(kRecentClickPrefix)) {
      owner->frames().openFolderPath(value.substr(kRecentClickPrefix.size()));
      return;
    }
    (void)owner->commands().runCommand(value);
  });
}

void MenuBar::collectAccelerators() {
  accelerators_.clear();
  if (!last_ || !last_->menu) return;
  navo::walkMenu(last_->menu, [this](const std::shared_ptr<navo::MenuItem>& it) {
    // Command items only: roles keep their keys with the focused content.
    if (it->ID.empty() || !it->Role.empty() || !it->Click || it->Accelerator.empty()) return;
    if (auto stroke = oskel::keymap::ParseAccel(it->Accelerator))
      accelerators_.push_back({*stroke, it->uid()});
  });
}

void MenuBar::routeAccelerators(navo::ui::Context&, navo::ui::Element root) {
  // The second stroke of a chord belongs to the keymap.
  if (app_.keys().chording()) return;
  // On the focus path, registered before the window's own shortcuts on the root: a press is
  // taken once, by the bar. All at once, the root resolved once for them.
  const size_t count = accelerators_.size();
  root.Shortcuts(
      count,
      [this](size_t i) -> std::pair<navo::ui::Modifiers, navo::ui::Key> {
        if (i >= accelerators_.size()) return {navo::ui::Modifiers::kNone, navo::ui::Key::kNone};
        return {accelerators_[i].stroke.Mods, accelerators_[i].stroke.Key};
      },
      [this](size_t i) {
        if (i < accelerators_.size()) pick(accelerators_[i].item);
      });
}

void MenuBar::pick(uint64_t item) {
  if (item == 0) return;
  // Marks flip, the role acts on the clicked window, then the item's click routes its value.
  navo::menuItemClicked(item, window());
}

}  // namespace pelko
