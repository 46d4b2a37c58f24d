// Changes of the UI language: the program's choice (App.SetLocale) and the system's settings both
// end in updateLocale, which tells the windows' content, the menus and the listeners.
#include "base/strings.h"
#include "navo/app/application.h"
#include "navo/app/locale.h"
#include "navo/core/fatal.h"
#include "navo/core/queue.h"
#include "navo/i18n/tags.h"
#include "navo/lifecycle/lifecycle.h"
#include "navo/menu/menu.h"
#include "navo/window/window.h"

namespace navo {

void updateLocale(bool notify) {
  LocaleChange change = recomputeLocale();
  if (!notify || (!change.locale && !change.region)) return;
  windowsLocaleChanged();
  if (change.locale) relabelMenus();
  fireLocaleListeners(change);
}

void Application::SetLocale(std::string_view tag) {
  std::string trimmed(base::TrimSpace(tag));
  std::string normalized;
  if (!trimmed.empty()) {
    normalized = i18n::Normalize(trimmed);
    if (normalized.empty()) Fatal("navo: SetLocale: " + trimmed + " is not a language tag");
  }
  uint64_t generation = nextLocaleChoice();
  auto apply = [normalized, generation] {
    if (applyLocaleChoice(normalized, generation)) updateLocale(true);
  };
  if (isMainThread()) {
    apply();
  } else {
    postMain(apply);
  }
}

}  // namespace navo
