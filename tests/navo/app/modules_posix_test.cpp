// The modules over the platform on the in-process loop back end: dialogs, the shell and the
// clipboard reach the back end's services on the main thread, the theme source and preferences,
// and the notifications that power, network, display, shortcut and notification listeners get.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "navo/app.h"
#include "navo/modules.h"
#include "navo/queue.h"
#include "recording_shell.h"
#include "scenario.h"

namespace navo {
namespace {

using testing::InstallLoopBackend;
using testing::LoopBackend;
using testing::RecordingShell;
using testing::Require;

// ---- services the tests give the loop back end ----

struct RecordingDialogs final : platform::Dialogs {
  // The options as the platform received them, in call order. The scenario looks at the last entry
  // after each dialog has answered.
  std::vector<platform::OpenDialogOptions> opens;
  std::vector<platform::SaveDialogOptions> saves;
  std::vector<bool> onMain;  // where each call ran
  // What the next open dialog answers. An empty list plays a cancelled dialog. It is read when the
  // dialog is shown, so a scenario must set it before calling Dialog.Open.
  base::Result<std::vector<std::string>> openAnswer = std::vector<std::string>{};
  base::Result<std::string> saveAnswer = std::string();
  // Answers at once with the index of the last button and the opposite of the checkbox state it
  // was given. Three buttons with the box checked give Response 2 and an unchecked box, which
  // shows that the options went in and the result came out.
  void ShowMessageBox(platform::Window*, const platform::MessageBoxOptions& o,
                      std::function<void(base::Result<platform::MessageBoxResult>)> done) override {
    done(platform::MessageBoxResult{static_cast<int>(o.Buttons.size()) - 1, !o.CheckboxChecked});
  }
  void ShowOpenDialog(platform::Window* owner, const platform::OpenDialogOptions& o,
                      std::function<void(base::Result<std::vector<std::string>>)> done) override {
    Require(owner == nullptr, "a dialog without a parent has no owner");
    opens.push_back(o);
    onMain.push_back(isMainThread());
    // The answer arrives later, from the loop, as a platform dialog's would.
    auto answer = openAnswer;
    // Both values are captured by copy, since this call has returned by the time the task runs.
    postMain([done, answer] { done(answer); });
  }
  void ShowSaveDialog(platform::Window*, const platform::SaveDialogOptions& o,
                      std::function<void(base::Result<std::string>)> done) override {
    saves.push_back(o);
    onMain.push_back(isMainThread());
    // Answers before returning, unlike the open dialog, so Dialog.Save is exercised with its
    // result already there when the platform call comes back.
    done(saveAnswer);
  }
};

// Keeps the sources it is given and counts preference reads, so that a cached answer can be told
// from a fresh one.
struct RecordingTheme final : platform::Theme {
  std::vector<std::string> sources;
  platform::Preferences prefs;
  int reads = 0;
  platform::FontRendering FontRendering() override { return {}; }
  // Follows the last source set; with no source, or with "system", it reports light.
  bool IsDark() override { return !sources.empty() && sources.back() == "dark"; }
  platform::Preferences Preferences() override {
    ++reads;
    return prefs;
  }
  void SetSource(std::string_view s) override { sources.emplace_back(s); }
  std::string UIFont() override { return {}; }
};

// Counts Watch calls and gives neutral answers to the rest. KeepAwake returns a function that does
// nothing, because calling an empty std::function would throw.
struct CountingPower final : platform::Power {
  int watches = 0;
  std::chrono::milliseconds IdleTime() override { return {}; }
  std::function<void()> KeepAwake(bool, std::string_view) override {
    return [] {};
  }
  bool OnBattery() override { return false; }
  void Watch() override { ++watches; }
};

// A clipboard that releases the previous write's data from inside the next write, as a system
// clipboard does when another write takes it.
struct ReleasingClipboard final : platform::Clipboard {
  // True just while an old release function runs inside WriteData, so a release called straight
  // from there can notice it.
  bool inCall = false;
  int flushes = 0;
  std::string text;
  // The release function of the write that currently holds the clipboard. It is empty until the
  // first write.
  std::function<void()> released;
  std::vector<std::string> AvailableFormats() override { return {}; }
  base::Status Clear() override { return base::Ok(); }
  void Close() override {
    // Closing gives up the last write's data: its function is moved out and run if there is one.
    if (auto fn = std::move(released)) fn();
  }
  base::Status Flush() override {
    ++flushes;
    return base::Ok();
  }
  std::vector<transfer::Format> Formats() override { return {}; }
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>&) override {
    return base::Fail(base::Error(transfer::kUnavailable));
  }
  base::Result<std::string> ReadHTML() override { return base::Fail(base::Error(transfer::kUnavailable)); }
  base::Result<std::string> ReadImage() override { return base::Fail(base::Error(transfer::kUnavailable)); }
  base::Result<std::string> ReadText() override { return text; }
  base::Status WriteData(const transfer::Data& d, std::function<void()> fn) override {
    inCall = true;
    // The earlier write's function runs before the new one is stored below, so a write never
    // releases its own data.
    if (auto old = std::move(released)) old();
    inCall = false;
    released = std::move(fn);
    // Expects data that can be read as text, which is what transfer::TextData provides in the
    // scenario.
    text = *d.Read(transfer::kText);
    return base::Ok();
  }
  base::Status WriteHTML(std::string_view) override { return base::Ok(); }
  base::Status WriteImage(std::string_view) override { return base::Ok(); }
  base::Status WriteText(std::string_view t) override {
    text = t;
    return base::Ok();
  }
};

// ---- dialogs ----

void dialogsAskThePlatform() {
  LoopBackend* b = InstallLoopBackend();
  RecordingDialogs dialogs;
  // The back end gets a plain pointer to an object on this stack frame, so the recorder has to
  // stay in scope until App.Run has returned.
  b->dialogs = &dialogs;
  App.WhenReady([&] {
    // On the main thread: the dialog is queued and awaited while the loop keeps running.
    OpenDialogOptions o;
    o.Title = "Open folder";
    o.DefaultPath = "/tmp";
    o.ButtonLabel = "Choose";
    o.Message = "Pick one";
    o.Filters = {{"Text", {"txt", "md"}}};
    o.Directory = true;
    o.ShowHiddenFiles = true;
    dialogs.openAnswer = std::vector<std::string>{"/tmp/a"};
    auto r = Dialog.Open(o);
    Require(r.has_value() && *r == std::vector<std::string>{"/tmp/a"}, "open answer");
    // Refers into the vector, so it is valid until another open dialog is recorded. The worker
    // below records one, and p is not used after that point.
    const platform::OpenDialogOptions& p = dialogs.opens.back();
    // Directory alone turns files off and directories on; the worker's dialog below leaves it
    // unset and gets the opposite pair.
    Require(!p.OpenFiles && p.OpenDirectories, "a directory dialog asks for directories only");
    Require(p.Title == "Open folder" && p.DefaultPath == "/tmp" && p.ButtonLabel == "Choose" &&
                p.Message == "Pick one",
            "texts copied");
    Require(p.Filters.size() == 1 && p.Filters[0].Name == "Text" && p.Filters[0].Extensions.size() == 2,
            "filters copied");
    Require(p.ShowHiddenFiles && !p.Multiple && !p.CreateDirectories, "flags copied");

    // A file dialog from another thread; cancelled: no paths, no error.
    std::thread t([&] {
      OpenDialogOptions files;
      files.Multiple = true;
      // The worker changes the recorder between its own blocking dialog calls, and the main thread
      // uses it while such a call is being served, so the two do not touch it at the same time.
      dialogs.openAnswer = std::vector<std::string>{};
      auto none = Dialog.Open(files);
      Require(none.has_value() && none->empty(), "a cancelled open dialog gives no paths and no error");
      Require(dialogs.opens.back().OpenFiles && !dialogs.opens.back().OpenDirectories &&
                  dialogs.opens.back().Multiple,
              "a file dialog asks for files");

      SaveDialogOptions s;
      s.NameFieldLabel = "Name:";
      s.DefaultPath = "/tmp/x.txt";
      auto cancelled = Dialog.Save(s);
      Require(cancelled.has_value() && cancelled->empty(), "a cancelled save dialog gives an empty path");
      Require(
          dialogs.saves.back().NameFieldLabel == "Name:" && dialogs.saves.back().DefaultPath == "/tmp/x.txt",
          "save options copied");
      // From here the same options give an error instead of an empty path. This keeps a platform
      // failure distinct from a cancelled dialog, which is a success with nothing chosen.
      dialogs.saveAnswer = base::Fail("navo: the platform failed");
      auto failed = Dialog.Save(s);
      Require(!failed.has_value() && failed.error().Message() == "navo: the platform failed",
              "the platform's error comes back unchanged");

      MessageOptions m;
      m.Buttons = {"Save", "Discard", "Cancel"};
      m.CheckboxChecked = true;
      auto box = Dialog.Message(m);
      // Response 2 is the index of "Cancel", the last of the three buttons, and the checkbox comes
      // back flipped from true to false.
      Require(box.has_value() && box->Response == 2 && !box->CheckboxChecked, "message box result");
    });
    // The main thread keeps running the loop while the worker waits for its dialogs.
    std::atomic<bool> done{false};
    // Joining the worker on the main thread would deadlock, since its dialogs need that thread to
    // step the loop. This second thread does the waiting and raises the flag that ends the
    // stepping below.
    std::thread joiner([&] {
      t.join();
      done = true;
    });
    while (!done) stepMain();
    joiner.join();
    // Holds one entry for each open and save call, four in this scenario. It is read after the
    // worker has been joined.
    for (bool m : dialogs.onMain) Require(m, "every platform dialog call runs on the main thread");
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");

  // After the finish: no dialog, the loop has stopped.
  std::thread late([] {
    // Called from another thread once the loop is gone: the call must return an error instead of
    // waiting for a loop that will not step again.
    auto r = Dialog.Open({});
    Require(!r.has_value() && r.error().Message() == "navo: the event loop has stopped",
            "open after shutdown");
    auto s = Dialog.Save({});
    Require(!s.has_value() && s.error().Message() == "navo: the event loop has stopped",
            "save after shutdown");
  });
  late.join();
}

TEST(Modules, DialogsAskThePlatformOnTheMainThread) { NAVO_SCENARIO(dialogsAskThePlatform()); }

// Operations that need the running application stop the program when called on the main thread
// before Run.
TEST(ModulesDeathTest, GuardsBeforeRun) {
  // In this style GoogleTest runs the test binary afresh for the child process, so the child does
  // not inherit a fork of a process that may have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // The name is used twice: as part of the message expected from the stopped program and as the
  // label shown when a case fails.
  const std::vector<Case> cases = {
      {"Shell.OpenExternal", [] { (void)Shell.OpenExternal("https://example.com"); }},
      {"Shell.ShowItemInFolder", [] { Shell.ShowItemInFolder("/tmp"); }},
      {"Shell.TrashItem", [] { (void)Shell.TrashItem("/tmp/x"); }},
      {"Dialog.Open", [] { (void)Dialog.Open({}); }},
      {"Dialog.Save", [] { (void)Dialog.Save({}); }},
      {"Clipboard.Flush", [] { (void)Clipboard.Flush(); }},
  };
  for (const Case& c : cases) {
    // This is a regular expression matched against the child's error output, so the parentheses of
    // the message are escaped.
    std::string want = std::string("navo: ") + c.name +
                       " called before App.Run; call it once the application is ready \\(App.WhenReady\\)";
    // The statement runs in the child process. Installing the back end there gives each case a new
    // start and leaves the parent process as it was.
    EXPECT_DEATH(
        {
          InstallLoopBackend();
          c.call();
        },
        want)
        << c.name;
  }
}

// ---- shell ----

void shellRunsOnTheMainThread() {
  LoopBackend* b = InstallLoopBackend();
  RecordingShell shell;
  b->shell = &shell;
  // Joined once the application has quit (the thread's last act is the quit).
  std::jthread worker;
  // The callback just starts the worker and returns, which leaves the main thread free to serve
  // the shell calls the worker waits for.
  App.WhenReady([&] {
    worker = std::jthread([&] {
      Require(Shell.OpenExternal("https://example.com").has_value(), "open");
      // The refusal comes from the shell and not from the module: this address also appears among
      // the recorded calls below.
      auto refused = Shell.OpenExternal("file:///etc");
      Require(!refused.has_value() && refused.error().Message() == "navo: refused",
              "the shell's error unchanged");
      // Returns nothing to check, so the recorded list is the evidence that it arrived.
      Shell.ShowItemInFolder("/tmp/a");
      auto trash = Shell.TrashItem("/tmp/b");
      Require(!trash.has_value() && trash.error().Message() == "navo: cannot move /tmp/b to the trash",
              "trash error");
      App.Quit();
    });
  });
  Require(App.Run().has_value(), "Run failed");
  // The worker makes its last shell call before it asks for the quit, so the list is complete once
  // Run has returned. The url entries also name the thread they ran on, and "main" shows that the
  // calls were moved off the worker.
  testing::RequireEq(shell.calls,
                     std::vector<std::string>{"url https://example.com main", "url file:///etc main",
                                              "show /tmp/a", "trash /tmp/b"},
                     "shell calls");
}

TEST(Modules, ShellRunsOnTheMainThread) { NAVO_SCENARIO(shellRunsOnTheMainThread()); }

// ---- clipboard ----

void clipboardReleasesAfterTheOperation() {
  LoopBackend* b = InstallLoopBackend();
  ReleasingClipboard clip;
  b->clipboard = &clip;
  std::vector<std::string> log;
  App.WhenReady([&] {
    auto first = transfer::TextData("one");
    // This write keeps its release function pending. The function becomes due when the second
    // write takes the clipboard.
    Require(Clipboard
                .WriteData(first,
                           [&] {
                             // ReleasingClipboard calls the old release function with inCall set.
                             // The check passes because the module puts the caller's function off
                             // until the platform call is over.
                             Require(!clip.inCall, "a release never runs inside a clipboard call");
                             Require(isMainThread(), "releases run on the main thread");
                             log.push_back("released one");
                           })
                .has_value(),
            "write one");
    Require(
        Clipboard.WriteData(transfer::TextData("two"), [&] { log.push_back("released two"); }).has_value(),
        "write two");
    // Logged as soon as the second write returns. "released one" must come after it in the final
    // order, which it would not if the release ran inside the write.
    log.push_back("after write two");
    Require(*Clipboard.ReadText() == "two", "read back");
    // Posted instead of called directly, so the release that the second write put on the queue
    // comes before the quit.
    postMain([] { App.Quit(); });
  });
  Require(App.Run().has_value(), "Run failed");
  // The postponed release ran from the queue after the write returned; the quit flushed once;
  // the finish closed the platform clipboard, releasing the second write.
  testing::RequireEq(log, std::vector<std::string>{"after write two", "released one", "released two"},
                     "order");
  Require(clip.flushes == 1, fmt::format("flushes at quit: {}", clip.flushes));
  // The text "two" was written, yet a read after the finish gives the stopped-loop error and not
  // the old contents.
  auto late = Clipboard.ReadText();
  Require(!late.has_value() && late.error().Message() == "navo: the event loop has stopped",
          "after the finish");
}

TEST(Modules, ClipboardReleasesAfterTheOperation) { NAVO_SCENARIO(clipboardReleasesAfterTheOperation()); }

// ---- theme ----

void themeSourceAndPreferences() {
  LoopBackend* b = InstallLoopBackend();
  RecordingTheme theme;
  // A scale of 0 must be turned into 1 by the module, while the accent and the contrast flag below
  // must come through unchanged.
  theme.prefs.TextScale = 0;
  theme.prefs.Accent = {0x33, 0x66, 0xff, 255};
  theme.prefs.HighContrast = true;
  b->theme = &theme;
  // Empty here means that nothing was set. It differs from "system", which is what setting an
  // empty source stores.
  Require(Theme.Source().empty(), "no source before the first SetSource");
  Theme.SetSource("dark");
  // The platform theme hears nothing yet. Run passes the stored source on, and the ready callback
  // below already finds it applied.
  Require(theme.sources.empty(), "before Run only the source is kept");
  int updates = 0;
  Theme.OnUpdated([&] { ++updates; });
  App.WhenReady([&] {
    testing::RequireEq(theme.sources, std::vector<std::string>{"dark"}, "Run applied the stored source");
    Theme.SetSource("");
    Require(Theme.Source() == "system", "an empty source is stored as system");
    testing::RequireEq(theme.sources, std::vector<std::string>{"dark", "system"},
                       "applied at once when running");

    ThemePreferences p = Theme.Preferences();
    Require(p.TextScale == 1, "a text scale of 0 reads as 1");
    Require(p.HighContrast && p.Accent == platform::Color{0x33, 0x66, 0xff, 255}, "copied");
    (void)Theme.Preferences();
    // Two reads through the module made one platform read.
    Require(theme.reads == 1, "cached");
    // Changing the platform's value is not enough to be seen. The cached copy stays in use until
    // ThemeChanged tells the module to drop it.
    theme.prefs.TextScale = 1.5;
    b->Handler()->ThemeChanged();
    // A count of exactly 1 also shows that the SetSource call above, made with this listener in
    // place, did not fire it.
    Require(updates == 1, "a system change fires the update listeners");
    Require(Theme.Preferences().TextScale == 1.5 && theme.reads == 2,
            "the next read asks the platform again");
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");
}

TEST(Modules, ThemeSourceAndPreferences) { NAVO_SCENARIO(themeSourceAndPreferences()); }

// Compares the written text exactly, including the order of members, then parses it back and
// checks the accent, the motion flag and the scale.
TEST(Modules, ThemePreferencesJSON) {
  struct Case {
    platform::Color accent;
    std::string want;
  };
  // The alpha value picks the form of the accent: 255 gives six digits, 0x80 gives eight digits
  // ending in 80, and 0 gives null.
  for (
      const Case& c : std::vector<Case>{
          {{0x33, 0x66, 0xff, 255},
           R"({"accent":"#3366ff","reduceMotion":true,"reduceTransparency":false,"highContrast":false,"textScale":1.25})"},
          {{0x33, 0x66, 0xff, 0x80},
           R"({"accent":"#3366ff80","reduceMotion":true,"reduceTransparency":false,"highContrast":false,"textScale":1.25})"},
          {{0x33, 0x66, 0xff, 0},
           R"({"accent":null,"reduceMotion":true,"reduceTransparency":false,"highContrast":false,"textScale":1.25})"},
      }) {
    ThemePreferences p;
    p.Accent = c.accent;
    p.ReduceMotion = true;
    p.TextScale = 1.25;
    auto j = p.MarshalJSON();
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ(*j, c.want);
    ThemePreferences back;
    ASSERT_TRUE(back.UnmarshalJSON(*j).has_value());
    // A colour with alpha 0 is written as null, so its red, green and blue are lost and it reads
    // back as the default colour.
    if (c.accent.A == 0) {
      EXPECT_EQ(back.Accent, platform::Color{});
    } else {
      EXPECT_EQ(back.Accent, c.accent);
    }
    EXPECT_TRUE(back.ReduceMotion);
    EXPECT_EQ(back.TextScale, 1.25);
  }
  // Missing members are false or 0; a fresh value replaces the old one.
  ThemePreferences v;
  v.HighContrast = true;
  ASSERT_TRUE(v.UnmarshalJSON(R"({"reduceTransparency":true})").has_value());
  // HighContrast was true and is now false, because parsing replaces the whole value and does not
  // merge into it. The scale stays 0 here; reading 0 as 1 is done by Theme.Preferences and not by
  // the parser.
  EXPECT_EQ(v, (ThemePreferences{{}, false, true, false, 0}));
  // A colour text the parser refuses: its error, and the value is kept.
  auto bad = v.UnmarshalJSON(R"({"accent":"#12345"})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "navo: invalid color \"#12345\"");
  // ReduceTransparency is still true from the parse before, so a failed parse changes nothing, not
  // even the members missing from its text.
  EXPECT_TRUE(v.ReduceTransparency);
  // Valid JSON is not enough: the top level must be an object, and a flag must be a boolean and
  // not a string.
  EXPECT_FALSE(v.UnmarshalJSON("[1]").has_value());
  EXPECT_FALSE(v.UnmarshalJSON(R"({"reduceMotion":"yes"})").has_value());
}

// ---- notifications from the platform ----

TEST(Modules, NetworkFiresOnChangesOnly) {
  // A separate module object instead of the shared Network, so the state starts out as offline and
  // not metered whatever other tests did.
  NetworkModule n;
  std::vector<NetworkStatus> seen;
  n.OnChange([&](NetworkStatus s) { seen.push_back(s); });
  n.changed(false, false);  // equals the initial state
  EXPECT_TRUE(seen.empty());
  n.changed(true, false);
  // Repeats the state just reported and must stay silent. The five calls in this test therefore
  // give three reports.
  n.changed(true, false);
  n.changed(true, true);
  n.changed(false, false);
  EXPECT_EQ(seen, (std::vector<NetworkStatus>{{true, false}, {true, true}, {false, false}}));
  EXPECT_EQ(n.Status(), (NetworkStatus{false, false}));
}

TEST(Modules, PowerEventsByName) {
  PowerModule p;
  std::vector<std::string> log;
  p.OnSuspend([&] { log.push_back("suspend"); });
  p.OnResume([&] { log.push_back("resume"); });
  p.OnLockScreen([&] { log.push_back("lock-screen"); });
  p.OnUnlockScreen([&] { log.push_back("unlock-screen"); });
  // Names are matched exactly: "hibernate", the empty name and "Resume" with a capital are
  // dropped, so seven events leave four log entries in the order they came.
  for (const char* name : {"resume", "hibernate", "suspend", "", "unlock-screen", "lock-screen", "Resume"})
    p.event(name);
  EXPECT_EQ(log, (std::vector<std::string>{"resume", "suspend", "unlock-screen", "lock-screen"}));
}

void platformEventsReachListeners() {
  LoopBackend* b = InstallLoopBackend();
  CountingPower power;
  b->power = &power;
  std::vector<std::string> log;
  // Two listeners for the same event: both must run, in the order they were added.
  Power.OnResume([&] { log.push_back("resume 1"); });
  Power.OnResume([&] { log.push_back("resume 2"); });
  Power.OnLockScreen([&] { log.push_back("lock"); });
  Network.OnChange(
      [&](NetworkStatus s) { log.push_back(fmt::format("network {} {}", s.Online, s.Metered)); });
  Screen.OnDisplaysChanged([&] { log.push_back("displays"); });
  auto n = NewNotification({.Title = "Build finished"});
  // The click handler reads the ID through n. The ID is already set although the notification has
  // not been shown.
  n->OnClick([&] { log.push_back("clicked " + n->ID()); });
  App.OnNotificationClick([&](const std::string& id) { log.push_back("app clicked " + id); });
  App.WhenReady([&] {
    // Run starts the platform's power watch once, although three power listeners were added above.
    Require(power.watches == 1, fmt::format("power watches: {}", power.watches));
    platform::AppHandler* h = b->Handler();
    h->PowerEvent("resume");
    // Not a name the module reports, so it leaves no entry between the resume and lock entries.
    h->PowerEvent("standby");
    h->PowerEvent("lock-screen");
    // Equals the initial network state, and the third call repeats the second, so these three
    // calls leave one network entry.
    h->NetworkChanged({false, false});
    h->NetworkChanged({true, true});
    h->NetworkChanged({true, true});
    h->DisplaysChanged();
    // No shortcut has been registered under this number, so the press must pass without effect.
    h->HotkeyPressed(3);
    h->NotificationClicked(n->ID());
    // No notification made here has this ID. The application-wide listener still hears it, while
    // the listener on n does not.
    h->NotificationClicked("elsewhere");
    // Without a platform behind them: reported, never pretended.
    auto reg = GlobalShortcut.Register("CmdOrCtrl+Shift+K", [] {});
    Require(!reg.has_value() && base::Is(reg.error(), base::kNotSupported), "hot keys not supported");
    auto shown = n->Show();
    Require(!shown.has_value() && base::Is(shown.error(), base::kNotSupported),
            "notifications not supported");
    App.Quit();
  });
  Require(App.Run().has_value(), "Run failed");
  // The notification's own listener runs before the application-wide one for the same click, which
  // gives the "clicked" entry its place ahead of "app clicked".
  testing::RequireEq(
      log,
      std::vector<std::string>{"resume 1", "resume 2", "lock", "network true true", "displays",
                               "clicked " + n->ID(), "app clicked " + n->ID(), "app clicked elsewhere"},
      "events");
}

TEST(Modules, PlatformEventsReachListeners) { NAVO_SCENARIO(platformEventsReachListeners()); }

}  // namespace
}  // namespace navo
