#include "navo/internal/sdl/backend.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <optional>

#include "base/file.h"
#include "navo/internal/platform/testhooks.h"
#include "navo/internal/sdl/caption.h"
#include "navo/internal/sdl/clipboard.h"
#include "navo/internal/sdl/desktop_theme.h"
#include "navo/internal/sdl/dialogs.h"
#include "navo/internal/sdl/loop.h"
#include "navo/internal/sdl/network.h"
#include "navo/internal/sdl/power.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/shell.h"
#include "navo/internal/sdl/window.h"
#include "navo/internal/sdl/xsettings.h"

namespace navo::sdl {

namespace {

using base::kNotSupported;

// "en_GB.UTF-8@euro" → "en-GB"; empty for "C" and "POSIX".
std::string LocaleTag(std::string v) {
  if (auto at = v.find_first_of(".@"); at != std::string::npos) v.resize(at);
  if (v.empty() || v == "C" || v == "POSIX") return {};
  for (char& c : v) {
    if (c == '_') c = '-';
  }
  return v;
}

std::string EnvLocale(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (auto v = base::GetEnv(n); v && !v->empty()) return *v;
  }
  return {};
}

class AppController final : public platform::AppController {
 public:
  std::vector<std::string> PreferredLanguages() override {
    std::vector<std::string> out;
    // LANGUAGE is a priority list, used only with a locale other than C.
    std::string main = LocaleTag(EnvLocale({"LC_ALL", "LC_MESSAGES", "LANG"}));
    if (auto list = base::GetEnv("LANGUAGE"); list && !main.empty()) {
      size_t start = 0;
      while (start <= list->size()) {
        size_t end = list->find(':', start);
        if (end == std::string::npos) end = list->size();
        if (std::string t = LocaleTag(list->substr(start, end - start)); !t.empty()) out.push_back(t);
        start = end + 1;
      }
    }
    if (!main.empty() && std::find(out.begin(), out.end(), main) == out.end()) out.push_back(main);
    return out;
  }
  platform::Region Region() override {
    platform::Region r;
    r.Locale = LocaleTag(EnvLocale({"LC_ALL", "LC_TIME", "LANG"}));
    r.FirstWeekday = -1;  // the system gives none
    r.HourCycle = 0;
    return r;
  }
};

class Theme final : public platform::Theme {
 public:
  platform::FontRendering FontRendering() override { return {}; }
  bool IsDark() override {
    if (source_ == "dark") return true;
    if (source_ == "light") return false;
    // The desktop's choice as GTK programs read it: the GTK_THEME override, else the desktop's
    // published settings.
    auto gtk = base::GetEnv("GTK_THEME");
    if (gtk && !gtk->empty()) return gtk->ends_with(":dark");
    // While the settings are watched the answer is kept until they change (content may ask on
    // every frame); unwatched, the server is asked each time.
    if (!watching_) return XSettingsPreferDark(ReadXSettings());
    if (!systemDark_) systemDark_ = XSettingsPreferDark(ReadXSettings());
    return *systemDark_;
  }
  platform::Preferences Preferences() override {
    auto gtk = base::GetEnv("GTK_THEME");
    std::optional<std::string_view> themeOverride;
    if (gtk && !gtk->empty()) themeOverride = *gtk;
    return XSettingsPreferences(ReadXSettings(), themeOverride);
  }
  void SetSource(std::string_view source) override { source_ = source; }
  // The desktop's interface font family; empty (the toolkit's own default) when none is
  // published.
  std::string UIFont() override { return XSettingsUIFont(ReadXSettings()); }
  // Watches the desktop's settings; post hands a function to the UI thread, where the kept
  // answer is dropped and changed runs.
  void Watch(std::function<void(std::function<void()>)> post, std::function<void()> changed) {
    watching_ = watch_.Start([this, post = std::move(post), changed = std::move(changed)] {
      post([this, changed] {
        systemDark_.reset();
        changed();
      });
    });
  }

 private:
  std::string source_ = "system";
  bool watching_ = false;
  std::optional<bool> systemDark_;  // UI thread
  XSettingsWatch watch_;
};

class Dialogs final : public platform::Dialogs {
 public:
  void ShowMessageBox(platform::Window* owner, const platform::MessageBoxOptions& o,
                      std::function<void(base::Result<platform::MessageBoxResult>)> done) override {
    if (!o.CheckboxLabel.empty()) return done(base::Fail(kNotSupported));  // SDL has no check box
    std::vector<std::string> labels =
        o.Buttons.empty() ? std::vector<std::string>{platform::CurrentTexts().OK} : o.Buttons;
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (size_t i = 0; i < labels.size(); ++i) {
      Uint32 flags = 0;
      if (static_cast<int>(i) == o.DefaultID) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (static_cast<int>(i) == o.CancelID) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      buttons.push_back({flags, static_cast<int>(i), labels[i].c_str()});
    }
    Uint32 kind = o.Type == "error"     ? SDL_MESSAGEBOX_ERROR
                  : o.Type == "warning" ? SDL_MESSAGEBOX_WARNING
                                        : SDL_MESSAGEBOX_INFORMATION;
    std::string text = o.Detail.empty() ? o.Message : o.Message + "\n\n" + o.Detail;
    SDL_MessageBoxData data{};
    data.flags = kind;
    auto* w = dynamic_cast<sdl::Window*>(owner);
    data.window = w ? w->SDLWindow() : nullptr;
    data.title = o.Title.c_str();
    data.message = text.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0)
      return done(base::Failf("navo: message box: {}", SDL_GetError()));
    platform::MessageBoxResult r;
    r.Response = chosen < 0 ? o.CancelID : chosen;
    r.CheckboxChecked = o.CheckboxChecked;
    done(r);
  }
  // SDL has no file dialogs: scripted answers in tests, else not supported.
  void ShowOpenDialog(platform::Window*, const platform::OpenDialogOptions& o,
                      std::function<void(base::Result<std::vector<std::string>>)> done) override {
    ShowScriptedOpenDialog(o, done);
  }
  void ShowSaveDialog(platform::Window*, const platform::SaveDialogOptions& o,
                      std::function<void(base::Result<std::string>)> done) override {
    ShowScriptedSaveDialog(o, done);
  }
};

class Screen final : public platform::Screen {
 public:
  platform::Point CursorPoint() override {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    return {x, y};
  }
  std::vector<platform::Display> Displays() override {
    std::vector<platform::Display> out;
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      SDL_Rect b{}, u{};
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
      platform::Display d;
      d.ID = i + 1;
      if (const char* name = SDL_GetDisplayName(i)) d.Label = name;
      d.Bounds = {b.x, b.y, b.w, b.h};
      d.WorkArea = {u.x, u.y, u.w, u.h};
      float hdpi = 0;
      d.ScaleFactor = SDL_GetDisplayDPI(i, nullptr, &hdpi, nullptr) == 0 && hdpi > 0 ? hdpi / 96.0 : 1;
      d.Primary = i == 0;
      out.push_back(d);
    }
    return out;
  }
};

class Secrets final : public platform::Secrets {
 public:
  base::Status DeleteSecret(std::string_view, std::string_view) override { return base::Fail(kNotSupported); }
  base::Result<std::string> Secret(std::string_view, std::string_view) override {
    return base::Fail(kNotSupported);
  }
  base::Status SetSecret(std::string_view, std::string_view, std::string_view) override {
    return base::Fail(kNotSupported);
  }
};

class Backend final : public platform::Backend, public platform::CaptionTestHooks {
 public:
  // ---- caption test hooks: the window manager's caption ----
  std::vector<std::string> CaptionButtons(uintptr_t handle) override {
    SDL_Window* w = windowOf(handle);
    return w ? X11CaptionButtons(X11ConnectionOf(w).display, handle) : std::vector<std::string>{};
  }
  bool PressCaptionButton(uintptr_t handle, std::string_view name) override {
    SDL_Window* w = windowOf(handle);
    return w != nullptr && X11PressCaptionButton(X11ConnectionOf(w).display, handle, name);
  }
  // The menu row is the toolkit's; the keyboard opens no menu of the window system.
  bool EnterMenu(uintptr_t) override { return false; }

  uint64_t AddTimer(std::chrono::milliseconds delay, std::function<void()> fn) override {
    return loop_.AddTimer(delay, std::move(fn));
  }
  platform::AppController& App() override { return app_; }
  void CancelTimer(uint64_t id) override { loop_.CancelTimer(id); }
  platform::Clipboard& Clipboard() override { return clipboard_; }
  platform::Dialogs& Dialogs() override { return dialogs_; }
  base::Status Init(platform::AppHandler* handler, const platform::AppOptions& options) override {
    handler_ = handler;
    if (!options.Name.empty()) SDL_SetHint(SDL_HINT_APP_NAME, options.Name.c_str());
    TRY(loop_.Init());
    loop_.onDispatch = [this] { handler_->Dispatch(); };
    // SDL turns SIGINT and SIGTERM into its quit event: a request the framework may refuse,
    // never the session ending.
    loop_.onQuitRequested = [this] {
      if (handler_->QuitRequested()) loop_.Quit();
    };
    loop_.onReady = [this] { handler_->Ready(); };
    loop_.onDisplaysChanged = [this] { handler_->DisplaysChanged(); };
    loop_.onLocaleChanged = [this] { handler_->LocaleChanged(); };
    theme_.Watch([this](std::function<void()> fn) { loop_.Post(std::move(fn)); },
                 [this] { handler_->ThemeChanged(); });
    return base::Ok();
  }
  bool IsMainThread() override { return loop_.IsMainThread(); }
  std::string Name() override { return "sdl"; }
  platform::Network& Network() override { return network_; }
  base::Result<std::shared_ptr<platform::Window>> NewWindow(const platform::WindowOptions& options,
                                                            platform::WindowHandler* handler) override {
    if (!loop_.Initialized()) return base::Fail("navo: cannot create a window: the back end is not ready");
    auto w = TRY(sdl::Window::Create(loop_, options, handler));
    return std::shared_ptr<platform::Window>(w);
  }
  // Popup menus are drawn by the toolkit; this back end shows no native one.
  void PopupMenu(const std::shared_ptr<platform::Menu>&, platform::Window*,
                 std::optional<platform::Point>) override {}
  bool ToolkitMenus() override { return true; }
  platform::Power& Power() override { return power_; }
  void Quit() override { loop_.Quit(); }
  base::Status Run() override { return loop_.Run(); }
  platform::Screen& Screen() override { return screen_; }
  platform::Secrets& Secrets() override { return secrets_; }
  void SetApplicationMenu(const std::shared_ptr<platform::Menu>& menu) override { menu_ = menu; }
  platform::Shell& Shell() override { return shell_; }
  void Signal() override { loop_.Signal(); }
  void Step() override { loop_.Step(); }
  platform::Theme& Theme() override { return theme_; }
  void UpdateMenuItem(const platform::MenuItem&) override {}  // menus are snapshots the toolkit draws
  void Wake() override { loop_.Wake(); }

 private:
  // The SDL window of this back end with the X window id; null for another.
  SDL_Window* windowOf(uintptr_t handle) {
    if (handle == 0) return nullptr;
    for (Uint32 id : loop_.WindowIDs()) {
      SDL_Window* w = SDL_GetWindowFromID(id);
      if (w != nullptr && X11WindowOf(w) == handle) return w;
    }
    return nullptr;
  }

  platform::AppHandler* handler_ = nullptr;
  Loop loop_;
  AppController app_;
  sdl::Clipboard clipboard_{[this] { return loop_.Side(); }};
  sdl::Dialogs dialogs_;
  sdl::Network network_{[this](std::function<void()> fn) { loop_.Post(std::move(fn)); },
                        [this](platform::NetworkStatus s) {
                          if (handler_) handler_->NetworkChanged(s);
                        }};
  sdl::Power power_{[this](std::function<void()> fn) { loop_.Post(std::move(fn)); },
                    [this](std::string_view name) {
                      if (handler_) handler_->PowerEvent(name);
                    }};
  sdl::Screen screen_;
  sdl::Secrets secrets_;
  sdl::Shell shell_;
  sdl::Theme theme_;
  std::shared_ptr<platform::Menu> menu_;
};

}  // namespace

std::unique_ptr<platform::Backend> NewBackend() { return std::make_unique<Backend>(); }

}  // namespace navo::sdl
