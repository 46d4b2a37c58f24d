#include "navo/ui/frame/attach.h"

#include <memory>
#include <thread>

#include "navo/internal/text/system.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/host.h"

namespace navo::ui {

namespace {

// One window's attached content. The connection's content callbacks share it; it goes when the
// window lets go of the connection. The engine goes first: closing it stops the host's timers.
// The font preload goes last: letting go of the window joins it.
struct Attached {
  std::jthread preload;
  std::unique_ptr<WindowHost> host;
  std::unique_ptr<Engine> engine;
};

}  // namespace

Content View(std::function<void(Context&)> view) {
  Content c;
  c.view = std::move(view);
  return c;
}

void Content::AttachContent(surface::Conn* conn, base::Clock& clock) const {
  auto a = std::make_shared<Attached>();
  a->host = std::make_unique<WindowHost>(conn, clock);
  std::function<void(Context&)> fn = view;
  a->engine = std::make_unique<Engine>(
      [fn](Context& c) {
        if (fn) fn(c);
      },
      a->host.get(), &clock);
  a->host->link(a->engine.get());
  WindowHost* host = a->host.get();
  a->engine->painting.accelerated = [host] { return host->accelerated(); };

  conn->Event = [a](const platform::SurfaceEvent& e) { return a->host->event(e); };
  conn->ThemeChanged = [a] {
    a->host->uiFont();
    a->engine->themeState.forget();
    a->engine->changed();
  };
  conn->TitleBarChanged = [a] { a->engine->requestFrame(); };
  conn->Changed = [a] { a->engine->changed(); };
  conn->LocaleChanged = [a] {
    a->host->textLanguage();
    a->engine->changed();
  };
  conn->Capture = [a] { return a->host->capture(); };
  a->engine->insp.enabled = conn->DevTools;
  conn->ToggleDevTools = [a] {
    if (a->engine->insp.enabled) a->engine->insp.toggle();
  };
  conn->Detach = [a] { a->host->detach(); };
  conn->Palette = [a]() -> std::any {
    if (const ui::Theme* t = a->engine->build.theme) return *t;
    return {};
  };

  host->uiFont();
  host->textLanguage();
  // Loads the default font beside the UI thread, through the text system's own lock, so that
  // the first frame does not wait for it.
  a->preload = std::jthread([] { text::System::Shared().Preload(); });
  conn->Surface->RequestFrame();
}

}  // namespace navo::ui
