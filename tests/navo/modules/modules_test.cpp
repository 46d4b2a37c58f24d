// The application modules in a running application on the SDL back end. App.Run runs once per
// process, so one test runs the application and performs the cases from a worker thread, as a
// program's background code would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "base/process.h"
#include "navo/app.h"
#include "navo/backend.h"
#include "navo/internal/sdl/dialogs.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/window.h"
#include "navo/internal/surface/conn.h"
#include "navo/modules.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "navo/internal/sdl/bus_peer.h"
#include "navo/internal/sdl/desktop_x11.h"
#include "navo/internal/sdl/xsettings_builder.h"
#include "navo/internal/sdl/xsettings_peer.h"
#include "support/app_worker.h"
#include "support/temp_dir.h"

namespace navo {
namespace {

// Lets the main thread handle what the X server sent (a few loop turns).
void Settle() {
  for (int i = 0; i < 5; ++i) onMain([] { CurrentBackend().Step(); });
}

void FileDialogsAnswerFromTheScriptOnly() {
  // No script: the platform has no file dialog to show.
  auto open = Dialog.Open({});
  ASSERT_FALSE(open.has_value());
  EXPECT_TRUE(base::Is(open.error(), base::kNotSupported));
  auto save = Dialog.Save({});
  ASSERT_FALSE(save.has_value());
  EXPECT_TRUE(base::Is(save.error(), base::kNotSupported));

  std::vector<platform::OpenDialogOptions> asked;
  sdl::DialogScript script;
  script.open = [&](const platform::OpenDialogOptions& o) -> base::Result<std::vector<std::string>> {
    asked.push_back(o);
    if (o.OpenDirectories) return std::vector<std::string>{"/srv/project"};
    return std::vector<std::string>{};  // cancelled
  };
  script.save = [](const platform::SaveDialogOptions& o) -> base::Result<std::string> {
    return o.DefaultPath + ".saved";
  };
  sdl::SetDialogScript(script);
  OpenDialogOptions dir;
  dir.Directory = true;
  dir.Title = "Open Folder";
  auto chosen = Dialog.Open(dir);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, (std::vector<std::string>{"/srv/project"}));
  auto cancelled = Dialog.Open({});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->empty());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, "Open Folder");
  EXPECT_FALSE(asked[0].OpenFiles);
  EXPECT_TRUE(asked[1].OpenFiles);
  SaveDialogOptions s;
  s.DefaultPath = "/tmp/notes";
  auto saved = Dialog.Save(s);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, "/tmp/notes.saved");
  sdl::SetDialogScript({});
}

// Runs xclip with the arguments while the main loop serves the selection.
base::Result<base::ProcessResult> Xclip(std::vector<std::string> args) {
  base::Command cmd;
  cmd.argv = {"xclip", "-selection", "clipboard"};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.timeout = std::chrono::seconds(20);
  return base::Run(cmd);
}

void ClipboardRoundTripsWithAPeer() {
  for (std::string text : {"plain", "漢字かな", "emoji 😀👍🏽"}) {
    ASSERT_TRUE(Clipboard.WriteText(text).has_value());
    auto r = Xclip({"-o"});
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->out, text);
    EXPECT_EQ(*Clipboard.ReadText(), text);
  }
  // No clipboard manager runs on this display: what we own cannot outlive the program, and the
  // flush says so instead of pretending.
  auto flushed = Clipboard.Flush();
  ASSERT_FALSE(flushed.has_value());
  EXPECT_TRUE(base::Is(flushed.error(), kClipboardNotPersisted));
  EXPECT_EQ(flushed.error().Message(), "navo: desktop cannot persist clipboard contents");

  // The peer takes the clipboard (xclip stays to serve it); we read its text and have nothing
  // of our own left to flush.
  base::Command cmd;
  cmd.argv = {"xclip", "-quiet", "-selection", "clipboard", "-i"};
  auto child = base::Start(cmd, {});
  ASSERT_TRUE(child.has_value()) << child.error().Message();
  ASSERT_TRUE((*child)->Write("中文 🎉").has_value());
  (*child)->CloseStdin();
  std::string got;
  for (int i = 0; i < 200 && got != "中文 🎉"; ++i) {
    Settle();
    auto t = Clipboard.ReadText();
    got = t ? *t : "";
  }
  EXPECT_EQ(got, "中文 🎉");
  EXPECT_TRUE(Clipboard.Flush().has_value());
  (*child)->Kill();
  (void)(*child)->Wait();
}

void TrashThroughTheShell() {
  support::TempDir dir("modules-trash-*");
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.Join("share").c_str(), 1);
  ASSERT_TRUE(base::WriteFile(dir.Join("draft.md"), "text").has_value());
  EXPECT_TRUE(Shell.TrashItem(dir.Join("draft.md")).has_value());
  EXPECT_FALSE(base::Exists(dir.Join("draft.md")));
  EXPECT_EQ(*base::ReadFile(dir.Join("share/Trash/files/draft.md")), "text");
  EXPECT_TRUE(base::Exists(dir.Join("share/Trash/info/draft.md.trashinfo")));
  // A missing item fails; nothing is made up.
  EXPECT_FALSE(Shell.TrashItem(dir.Join("missing")).has_value());
  // Only web and mail URLs leave the program.
  EXPECT_FALSE(Shell.OpenExternal("file:///etc/passwd").has_value());
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

std::array<uint8_t, 3> Pixel(const std::shared_ptr<Window>& w) {
  return onMainValue<std::array<uint8_t, 3>>([&] {
    auto* sw = dynamic_cast<sdl::Window*>(w->Native().get());
    auto c = sdl::ReadWindowPixels(sw->SDLWindow());
    if (!c) return std::array<uint8_t, 3>{1, 2, 3};
    const uint8_t* p = &c->Pixels[(5 * static_cast<size_t>(c->Width) + 5) * 4];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  });
}

void ThemeSourceRepaintsWindows() {
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 30, o.Y = 30;
  o.BackgroundColor = "light-dark(#f0f0f0, #202830)";
  Theme.SetSource("light");
  auto w = NewWindow(o);
  Settle();
  EXPECT_EQ(Pixel(w), (std::array<uint8_t, 3>{0xF0, 0xF0, 0xF0}));
  Theme.SetSource("dark");
  Settle();
  EXPECT_TRUE(Theme.IsDark());
  EXPECT_EQ(Pixel(w), (std::array<uint8_t, 3>{0x20, 0x28, 0x30}));
  Theme.SetSource("light");
  Settle();
  EXPECT_FALSE(Theme.IsDark());
  EXPECT_EQ(Pixel(w), (std::array<uint8_t, 3>{0xF0, 0xF0, 0xF0}));
  // The platform offers no preferences: the normal text size, no accent.
  ThemePreferences p = Theme.Preferences();
  EXPECT_EQ(p.TextScale, 1);
  EXPECT_EQ(p.Accent.A, 0);
  w->Destroy();
}

// The desktop switching to a dark theme reaches windows and the theme module's listeners.
void DesktopThemeChangesReachTheModule() {
  Theme.SetSource("system");
  std::atomic<int> updates{0};
  auto off = Theme.OnUpdated([&] { ++updates; });
  WindowOptions o;
  o.Width = 100, o.Height = 80, o.X = 40, o.Y = 40;
  o.BackgroundColor = "light-dark(#f0f0f0, #202830)";
  auto w = NewWindow(o);
  Settle();
  EXPECT_EQ(Pixel(w), (std::array<uint8_t, 3>{0xF0, 0xF0, 0xF0}));
  // XSETTINGS of one text setting "Net/ThemeName" = "Adwaita-dark", least significant byte first.
  std::string settings("\0\0\0\0\1\0\0\0\1\0\0\0", 12);
  settings +=
      std::string("\1\0\x0d\0", 4) + "Net/ThemeName" + std::string(3, '\0') + std::string("\0\0\0\0", 4);
  settings += std::string("\x0c\0\0\0", 4) + "Adwaita-dark";
  {
    sdl::test::XSettingsPeer peer(settings);
    ASSERT_TRUE(peer.Ready());
    for (int i = 0; i < 200 && updates == 0; ++i) Settle();
    EXPECT_GE(updates.load(), 1);
    EXPECT_TRUE(Theme.IsDark());
    EXPECT_EQ(Pixel(w), (std::array<uint8_t, 3>{0x20, 0x28, 0x30}));
  }
  int seen = updates;
  for (int i = 0; i < 200 && updates == seen; ++i) Settle();
  EXPECT_GT(updates.load(), seen);
  EXPECT_FALSE(Theme.IsDark());
  EXPECT_EQ(Pixel(w), (std::array<uint8_t, 3>{0xF0, 0xF0, 0xF0}));
  off();
  w->Destroy();
}

// SDL's message box has no check box: the request is refused rather than the box shown without
// it.
void MessageBoxCheckBoxesAreRefused() {
  MessageOptions box;
  box.Message = "x";
  box.CheckboxLabel = "Do not ask again";
  auto r = Dialog.Message(box);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), base::kNotSupported));
}

// A message box asked for from a background thread is shown by the main thread; the user's key
// press comes back as the chosen button.
void MessageBoxAnswersTheCaller() {
  std::string problem;
  sdl::test::TopLevelFinder finder;  // connected before the box's process is forked
  std::thread user([&] {
    uint64_t w = finder.Wait("Unsaved changes", std::chrono::seconds(20));
    if (!w) {
      problem = "no message box appeared";
      return;
    }
    for (std::vector<std::string> args :
         {std::vector<std::string>{"xdotool", "windowfocus", "--sync", std::to_string(w)},
          std::vector<std::string>{"xdotool", "key", "Return"}}) {
      base::Command cmd;
      cmd.argv = args;
      cmd.timeout = std::chrono::seconds(20);
      auto r = base::Run(cmd);
      if (!r || !r->Success()) problem = args[1] + " failed";
    }
  });
  MessageOptions box;
  box.Type = "warning";
  box.Title = "Unsaved changes";
  box.Message = "Close without saving?";
  box.Buttons = {"Cancel", "Close"};
  box.DefaultID = 1;
  box.CancelID = 0;
  auto r = Dialog.Message(box);
  user.join();
  EXPECT_EQ(problem, "");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Response, 1);
}

// The desktop's text scaling and animation switch reach the theme module's preferences.
void DesktopPreferencesReachTheModule() {
  std::atomic<int> updates{0};
  auto off = Theme.OnUpdated([&] { ++updates; });
  std::string settings =
      sdl::test::Builder(false).Int("Xft/DPI", 144 * 1024).Int("Gtk/EnableAnimations", 0).Build();
  {
    sdl::test::XSettingsPeer peer(settings);
    ASSERT_TRUE(peer.Ready());
    for (int i = 0; i < 200 && updates == 0; ++i) Settle();
    EXPECT_GE(updates.load(), 1);
    ThemePreferences p = Theme.Preferences();
    EXPECT_DOUBLE_EQ(p.TextScale, 1.5);
    EXPECT_TRUE(p.ReduceMotion);
  }
  int seen = updates;
  for (int i = 0; i < 200 && updates == seen; ++i) Settle();
  ThemePreferences p = Theme.Preferences();
  EXPECT_EQ(p.TextScale, 1);
  EXPECT_FALSE(p.ReduceMotion);
  off();
}

// Sleep and resume reported by the login manager reach the power module's listeners, and
// NetworkManager's metered flag the network module's.
void SystemBusEventsReachTheModules() {
  sdl::test::BusPeer login("org.freedesktop.login1");
  ASSERT_TRUE(login.Ready()) << login.Problem();
  sdl::test::SystemBusAt bus(login.Address());
  std::atomic<int> resumed{0};
  auto off = Power.OnResume([&] { ++resumed; });
  // The watch starts on the main thread once asked; a signal sent before it is not seen, so the
  // login manager repeats it until one arrives.
  for (int i = 0; i < 200 && resumed == 0; ++i) {
    login.EmitBool("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false);
    Settle();
  }
  EXPECT_GE(resumed.load(), 1);
  off();
}

void MeteredNetworkReachesTheModule() {
  const std::string nm = "org.freedesktop.NetworkManager", path = "/org/freedesktop/NetworkManager";
  sdl::test::BusPeer peer(nm);
  ASSERT_TRUE(peer.Ready()) << peer.Problem();
  peer.SetProperty(path, nm, "Metered", uint32_t{2});
  sdl::test::SystemBusAt bus(peer.Address());
  std::atomic<bool> metered{false};
  auto off = Network.OnChange([&](NetworkStatus s) { metered = s.Metered; });
  for (int i = 0; i < 200 && !metered; ++i) {
    peer.SetProperty(path, nm, "Metered", uint32_t{i % 2 == 0 ? 1u : 2u});
    Settle();
  }
  EXPECT_TRUE(metered.load());
  EXPECT_TRUE(Network.Status().Metered);
  off();
}

// Content opens links without waiting: the shell runs later and the outcome comes back on the
// main thread.
void ContentOpensLinksInTheBackground() {
  support::TempDir dir("xdg-open-*");
  std::string log = dir.Join("log");
  ASSERT_TRUE(
      base::WriteFile(dir.Join("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n", 0755)
          .has_value());
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.Path() + ":" + path).c_str(), 1);

  surface::Conn* conn = nullptr;
  WindowOptions o;
  o.Width = 120, o.Height = 90;
  o.Content = [&](surface::Conn* c) { conn = c; };
  auto w = NewWindow(o);
  ASSERT_NE(conn, nullptr);
  struct Outcome {
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{true};
    std::vector<std::string> errors;
  };
  auto out = std::make_shared<Outcome>();
  auto record = [out](base::Status s) {
    if (!isMainThread()) out->onMainThread = false;
    out->errors.push_back(s ? "" : s.error().Message());
    ++out->calls;
  };
  onMain([&] {
    surface::OpenURL(*conn, "https://example.com/docs", record);
    surface::OpenURL(*conn, "mailto:team@example.com", record);
  });
  for (int i = 0; i < 400 && out->calls < 2; ++i) Settle();
  EXPECT_EQ(out->calls.load(), 2);
  EXPECT_TRUE(out->onMainThread.load());
  EXPECT_EQ(out->errors, (std::vector<std::string>{"", ""}));
  auto seen = base::ReadFile(log);
  ASSERT_TRUE(seen.has_value());
  EXPECT_NE(seen->find("https://example.com/docs\n"), std::string::npos) << *seen;
  EXPECT_NE(seen->find("mailto:team@example.com\n"), std::string::npos) << *seen;
  // Refused before anything starts.
  std::optional<base::Status> refused;
  onMain([&] { surface::OpenURL(*conn, "file:///etc/passwd", [&](base::Status s) { refused = s; }); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
  w->Destroy();
  setenv("PATH", path.c_str(), 1);
}

void UnsupportedServicesSaySo() {
  auto reg = GlobalShortcut.Register("CmdOrCtrl+Shift+K", [] {});
  ASSERT_FALSE(reg.has_value());
  EXPECT_TRUE(base::Is(reg.error(), base::kNotSupported));
  EXPECT_FALSE(NotificationsSupported());
  auto n = NewNotification({.Title = "Done"});
  auto shown = n->Show();
  ASSERT_FALSE(shown.has_value());
  EXPECT_TRUE(base::Is(shown.error(), base::kNotSupported));
  n->Close();
  auto secret =
      onMainValue<base::Result<std::string>>([] { return CurrentBackend().Secrets().Secret("svc", "acct"); });
  ASSERT_FALSE(secret.has_value());
  EXPECT_TRUE(base::Is(secret.error(), base::kNotSupported));
  auto tray = onMainValue<bool>([] { return !CurrentBackend().NewTray(nullptr).has_value(); });
  EXPECT_TRUE(tray);
  EXPECT_FALSE(Screen.Displays().empty());
}

TEST(ModulesTest, ModulesInARunningApplication) {
  App.SetName("Modules Test");
  auto st = support::RunWithWorker(App, [&] {
    FileDialogsAnswerFromTheScriptOnly();
    ClipboardRoundTripsWithAPeer();
    TrashThroughTheShell();
    ThemeSourceRepaintsWindows();
    DesktopThemeChangesReachTheModule();
    MessageBoxCheckBoxesAreRefused();
    MessageBoxAnswersTheCaller();
    DesktopPreferencesReachTheModule();
    SystemBusEventsReachTheModules();
    MeteredNetworkReachesTheModule();
    ContentOpensLinksInTheBackground();
    UnsupportedServicesSaySo();
  });
  ASSERT_TRUE(st.has_value()) << "no display: " << st.error().Message();
}

}  // namespace
}  // namespace navo
