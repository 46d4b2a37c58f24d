// The multi-window check: launch routing to the window owning a file, project tabs gathering and
// splitting windows around a running terminal, a bell revealed from another window, rail moves
// and project navigation, the guards of a project close, a global quit and a window close, and a
// sibling that keeps running when one window closes.
//
// Stages run in the order 0, 1, 2, 3, 30, 32, 34, 33, 35, 36, 37, 31, 4, 5, 6, 7; the code of the
// waiting stage is part of the time-out message.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "base/file.h"
#include "base/path.h"
#include "navo/app.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/window_group.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/native_report.h"
#include "workbench/selftest/threads.h"
#include "workspace/store.h"

namespace pelko {

namespace {

using namespace std::chrono_literals;
using WeakApp = std::weak_ptr<Application*>;
using ShellTerminalPtr = std::shared_ptr<navo::plugins::terminal::Terminal>;

// The private texts live only in editor buffers and the disk texts only in the files, so a file
// that no longer holds its disk text shows that a discard wrote the buffer out.
constexpr std::string_view kPrivateText = "private\n猫😀xyz\n";
constexpr std::string_view kCloseText = "close private\n";
constexpr std::string_view kDiskText = "disk\n";
constexpr std::string_view kCloseDiskText = "close disk\n";
constexpr std::string_view kMarker = "PELKO_NATIVE_REPARENT";
// A bell, then the marker on a line of its own; the typed line itself holds the marker only
// after "echo ", so it never matches as a whole line.
constexpr std::string_view kBellLine = "printf '\\a'; echo PELKO_NATIVE_REPARENT\r";
// Counted in code points: "private\n" takes 8, then 猫 and 😀 take one each, so 8 + 2 = 10.
constexpr int64_t kPrivateCaret = 10;  // line 2, column 3

// Result of one screenshot task. The UI thread fills error before it sets done, and a stage reads
// error only once done is true.
struct WindowCapture {
  bool done = false;
  std::optional<std::string> error;
};

// State shared by the driver task, the posted ticks and the capture tasks. Each holds a CheckPtr,
// so the state outlives whichever of them ends first.
struct WindowsCheck {
  WeakApp source;
  CheckThreads* threads = nullptr;  // owns the driver and the captures
  std::string reportPath;
  std::string dir, privatePath, closeDir, closePath;
  std::function<void(base::Status)> done;
  std::chrono::steady_clock::time_point deadline;
  // Atomic because the driver task polls it while the UI thread sets it; the exchange on it also
  // makes sure that done runs at most once.
  std::atomic<bool> finished{false};
  // UI thread only.
  int stage = 0;
  Application* peer = nullptr;
  Application* fixture = nullptr;
  SessionViewPtr shell;
  ShellTerminalPtr shellTerm;
  WindowCapture windowsCapture, projectsCapture;
  bool savedTabs = false;
};

using CheckPtr = std::shared_ptr<WindowsCheck>;

// Switches the preference and regroups the windows in the same call. The stages still wait for the
// expected window count afterwards before they judge the result.
void setProjectTabsNow(Application& app, bool on) {
  oskel::settings::Prefs p = app.prefs().current();
  p.ProjectTabs = on;
  app.prefs().adopt(p);
  app.prefs().applyPreferences();
  if (WindowGroup* g = app.group()) g->syncProjectTabs();
}

NativeFrame* frameOf(Application* w) { return w != nullptr ? w->frames().nativeFrame() : nullptr; }

std::shared_ptr<navo::Window> frameworkOf(Application* w) {
  return w != nullptr ? frameworkWindowOf(*w) : nullptr;
}

// Counts framework windows, not logical ones: source and peer count as one while they are gathered
// as tabs, and as two when split.
size_t frameworkWindows() { return navo::Windows().size(); }

// The peer's active document is the private text with its caret at line 2, column 3.
bool privateView(Application* peer) {
  if (peer == nullptr) return false;
  oskel::editor::Document* doc = peer->activeDocument();
  return doc != nullptr && doc->Text() == kPrivateText && doc->ViewState().Sel[1] == kPrivateCaret;
}

// The shell must still hold the very terminal object remembered in stage 3; a restarted shell with
// a new terminal counts as lost even when it is running.
bool shellAlive(const WindowsCheck& s) { return s.shell && s.shell->term == s.shellTerm && s.shell->running; }

// Runs on the driver task before the first tick. The explicit Chmod calls give the directories
// mode 0700 even when they were left by an earlier run, and the first failing step ends the setup.
base::Status makeFixture(const WindowsCheck& s) {
  TRY(base::MakeDirAll(s.dir, 0700));
  TRY(base::Chmod(s.dir, 0700));
  TRY(base::WriteFile(s.privatePath, kDiskText, 0600));
  TRY(base::MakeDirAll(s.closeDir, 0700));
  TRY(base::Chmod(s.closeDir, 0700));
  return base::WriteFile(s.closePath, kCloseDiskText, 0600);
}

// The single way out for the stages, on the UI thread. Only the first call gets past the exchange,
// so a late tick or a second failure cannot report twice.
void finishWindows(const CheckPtr& s, base::Status st) {
  if (s->finished.exchange(true)) return;
  Application* src = liveWindow(s->source);
  // Success is reported only after stage 7 has seen the peer closed, so just a failed run has
  // windows to clean up.
  if (!st && s->peer != nullptr && !s->peer->windowUnavailable()) {
    // Nothing the check typed may stay behind: every window it opened closes discarding.
    if (s->fixture != nullptr && !s->fixture->windowUnavailable()) {
      s->fixture->frames().setAllowQuit(true);
      if (s->fixture->frames().scopeClose() != nullptr) s->fixture->frames().cancelScopeClose();
    }
    // A failure in stage 4 can leave the global quit pending; it is withdrawn before the peer is
    // closed on its own.
    if (WindowGroup* g = s->peer->group()) g->cancelQuit();
    s->peer->frames().setAllowQuit(true);
    s->peer->setQuitPrompt(false);
    if (NativeFrame* f = frameOf(s->peer); f != nullptr && f->win != nullptr) f->win->close();
  }
  // Puts back the user's ProjectTabs value, which the stages switch off, on and off again.
  if (src != nullptr) setProjectTabsNow(*src, s->savedTabs);
  s->done(std::move(st));
}

void failWindows(const CheckPtr& s, std::string message) { finishWindows(s, base::Fail(std::move(message))); }

// Captures the window on a task of its own; the result comes back on the UI thread.
void startCapture(const CheckPtr& s, Application* w, std::string path, WindowCapture WindowsCheck::*slot) {
  // Looked up here on the UI thread; the shared pointer keeps the framework window alive for the
  // task. A null one becomes a capture error, so the waiting stage fails with a message and does
  // not run into the time-out.
  std::shared_ptr<navo::Window> fw = frameworkOf(w);
  s->threads->start([s, fw, path = std::move(path), slot](std::stop_token stop) {
    base::Status st =
        fw ? writeWindowCapture(stop, *fw, path) : base::Status(base::Fail("navo: the window is closed"));
    navo::postMain([s, st, slot] {
      ((*s).*slot).error = st ? std::nullopt : std::optional<std::string>(st.error().Message());
      ((*s).*slot).done = true;
    });
  });
}

// One tick of the state machine. A stage whose condition is not met yet returns without changing
// stage and is tried again on the next tick; a wrong result ends the check through failWindows.
// Since the stage alone carries the progress, each stage must set its successor before it returns.
void windowsStep(const CheckPtr& s) {
  if (s->finished) return;
  Application* src = liveWindow(s->source);
  if (src == nullptr) return;
  // Tested before busy(), so a source window that stays busy still ends in a time-out.
  if (std::chrono::steady_clock::now() > s->deadline)
    return failWindows(s, fmt::format("multiwindow native smoke timed out at {}", s->stage));
  if (src->busy()) return;
  WindowGroup* g = src->group();
  Application* peer = s->peer;
  switch (s->stage) {
    case 0: {
      // Tabs must be off here, because stage 1 expects the opened folder to get a native window of
      // its own.
      setProjectTabsNow(*src, false);
      src->openLooseFiles();
      s->shell = src->remote().createShell();
      if (!s->shell) return failWindows(s, "multiwindow parent shell unavailable");
      s->stage = 1;
      return;
    }
    case 1: {
      if (!s->shell->term || !s->shell->running) return;
      Application* w = src->frames().switchFolder(s->dir, false);
      // A new logical window is not enough: its frame and its framework window must differ from
      // the source's too.
      if (w == nullptr || w == src || frameOf(w) == nullptr || frameOf(w) == frameOf(src) ||
          frameworkOf(w) == frameworkOf(src) || frameworkWindows() < 2)
        return failWindows(s, "second native window was not created");
      s->peer = w;
      w->files().openFile(w->files().fileSpace(), s->privatePath);
      s->stage = 2;
      return;
    }
    case 2: {
      FileWorkspace* ws = peer->files().fileSpace();
      // Waits until the file is active and no open is pending, so a late load cannot replace the
      // text set next.
      if (ws == nullptr || !ws->active || !ws->opening.empty()) return;
      ws->active->SetText(kPrivateText);
      src->acceptLaunchRequest({s->privatePath}, instance::Position{s->privatePath, 2, 3});
      s->stage = 3;
      return;
    }
    case 3: {
      FileWorkspace* ws = peer->files().fileSpace();
      // The request counts as handled once the peer has no launch folders queued and no file batch
      // under way.
      if (!peer->launchFolders().empty() || (ws != nullptr && ws->fileBatch)) return;
      if (!privateView(peer)) return failWindows(s, "native peer routing lost private buffer or position");
      // Remembered before the first regrouping; the later stages compare against this object.
      s->shellTerm = s->shell->term;
      setProjectTabsNow(*src, true);
      s->stage = 30;
      return;
    }
    case 30: {
      // The gather is complete once both projects share one framework window.
      if (frameworkWindows() != 1) return;
      if (frameOf(src) == nullptr || frameOf(src) != frameOf(peer) || src->windowUnavailable() ||
          peer->windowUnavailable() || !shellAlive(*s) || !privateView(peer))
        return failWindows(s, "ProjectTabs gather changed owner, terminal or private view");
      // Clears the attention of all the source's shells first, so that the bell sent below is what
      // raises it again.
      for (const SessionViewPtr& v : src->sessionViews()) src->remote().clearSessionAttention(v);
      for (auto& [root, shells] : src->folderShells()) {
        for (const SessionViewPtr& v : shells) src->remote().clearSessionAttention(v);
      }
      src->remote().clearSessionAttention(s->shell);
      s->shellTerm->Send(kBellLine);
      s->stage = 32;
      return;
    }
    case 32: {
      // Needs both signs: the bell has raised attention and the echo has printed the marker, so
      // the shell really ran the line after the regrouping.
      if (s->shell->attention <= 0 || !terminalHasLine(s->shellTerm->Text(), kMarker)) return;
      (void)peer->navigateAttention();
      NativeFrame* f = frameOf(src);
      // The jump starts from the peer but must bring the source and its shell to the front.
      // Attention has to be still set here, since revealing a terminal must not count as handling
      // it.
      if (g == nullptr || g->front() != src || f == nullptr || f->active != src ||
          src->remote().currentTerminal() != s->shell || s->shell->attention <= 0)
        return failWindows(s, "cross-owner bell did not reveal original live terminal");
      // Marks the current terminal, which the test above has proved to be the checked shell.
      if (src->knownTerminal(s->shell)) (void)src->markTerminalHandled();
      if (s->shell->attention != 0)
        return failWindows(s, "explicit handling did not clear the revealed terminal");
      s->stage = 34;
      return;
    }
    case 34: {
      NativeFrame* f = frameOf(src);
      // active can change before shown does; the screenshot waits until the frame really displays
      // the source.
      if (f == nullptr || f->active != src || f->shown != src) return;
      s->stage = 33;  // first: a later tick must not start the capture again
      startCapture(s, src, s->reportPath + ".projects-terminal.png", &WindowsCheck::projectsCapture);
      return;
    }
    case 33: {
      if (!s->projectsCapture.done) return;
      if (s->projectsCapture.error) return failWindows(s, *s->projectsCapture.error);
      NativeFrame* f = frameOf(src);
      // The move must put the source first in the rail and leave its terminal object untouched.
      if (f == nullptr || !f->moveProject(src, peer) || f->tabs.empty() || f->tabs.front() != src ||
          s->shell->term != s->shellTerm)
        return failWindows(s, "native rail move lost original owner or terminal");
      // Each command runs on the window that is active at that moment: next on the source, then
      // prev on the peer. If next fails, prev is not run and the check fails.
      bool next = static_cast<bool>(src->commands().runCommand("go.nextProject")) && f->active == peer;
      bool prev =
          next && static_cast<bool>(peer->commands().runCommand("go.prevProject")) && f->active == src;
      if (!prev || !shellAlive(*s))
        return failWindows(s, "project navigation lost the active owner or original PTY");
      // Opened while tabs are on, so this third project must join the source's frame and not
      // create a window.
      Application* fixture = src->frames().openFolderWindow(s->closeDir, false);
      if (fixture == nullptr || frameOf(fixture) != frameOf(src))
        return failWindows(s, "native close fixture did not join project rail");
      s->fixture = fixture;
      fixture->files().openFile(fixture->files().fileSpace(), s->closePath);
      s->stage = 35;
      return;
    }
    case 35: {
      FileWorkspace* ws = s->fixture->files().fileSpace();
      if (ws == nullptr || !ws->active) return;
      // Holding the document itself lets the text be read after the cancel, whatever the workspace
      // then shows as active.
      DocumentPtr doc = ws->active;
      doc->SetText(kCloseText);
      if (!s->fixture->commands().runCommand("file.closeProject"))
        return failWindows(s, "Close Project command was unavailable");
      // The changed buffer must hold the close back behind a pending scope close. It is cancelled
      // first to prove that window and text survive, then the command is run again for the discard
      // in stage 36.
      if (s->fixture->frames().scopeClose() == nullptr)
        return failWindows(s, "native project close did not guard private buffer");
      s->fixture->frames().cancelScopeClose();
      if (s->fixture->windowUnavailable() || doc->Text() != kCloseText)
        return failWindows(s, "native project cancel discarded a buffer");
      (void)s->fixture->commands().runCommand("file.closeProject");
      s->stage = 36;
      return;
    }
    case 36: {
      if (s->fixture->frames().scopeClose() == nullptr) return;
      // True takes the discard path; stage 37 then checks that the file still holds its disk text.
      s->fixture->frames().finishScopeClose(true);
      s->stage = 37;
      return;
    }
    case 37: {
      if (!s->fixture->windowUnavailable()) return;
      auto disk = base::ReadFile(s->closePath);
      // The window count must still be 1: closing one project may not take down the frame it
      // shared with the source and the peer.
      if (!disk || *disk != kCloseDiskText || !shellAlive(*s) || frameworkWindows() != 1)
        return failWindows(s, "native project discard wrote private data or closed a sibling");
      peer->showLaunchWindow();
      setProjectTabsNow(*src, false);
      s->stage = 31;
      return;
    }
    case 31: {
      // The split is complete once source and peer have a framework window each again.
      if (frameworkWindows() != 2) return;
      if (frameOf(src) == frameOf(peer) || frameworkOf(src) == frameworkOf(peer) || !shellAlive(*s) ||
          !privateView(peer))
        return failWindows(s, "ProjectTabs split changed live owner or private view");
      navo::postMain([] { navo::App.Quit(); });
      s->stage = 4;
      return;
    }
    case 4: {
      // The peer's unsaved private text must make the quit ask first. Until it is answered, both
      // windows stay open and the group stays in its quitting state.
      if (!peer->quitPrompt()) return;
      if (src->windowUnavailable() || peer->windowUnavailable() || g == nullptr || !g->quitting ||
          frameworkWindows() < 2)
        return failWindows(s, "global quit closed a window before dirty confirmation");
      (void)peer->cancelNativeClose();
      peer->services().Invalidate();
      s->stage = 5;
      // Closes just the peer, after the global quit was cancelled. The same prompt comes up in
      // stage 5, but there the group must not be quitting.
      if (NativeFrame* f = frameOf(peer); f != nullptr && f->win != nullptr) f->win->close();
      return;
    }
    case 5: {
      if (!peer->quitPrompt()) return;
      if (g == nullptr || g->quitting || peer->windowUnavailable())
        return failWindows(s, "local close changed global quit state");
      s->stage = 6;  // first: a later tick must not start the capture again
      startCapture(s, peer, s->reportPath + ".windows.png", &WindowsCheck::windowsCapture);
      return;
    }
    case 6: {
      if (!s->windowsCapture.done) return;
      if (s->windowsCapture.error) return failWindows(s, *s->windowsCapture.error);
      (void)peer->cancelNativeClose();
      // The cancel must have kept the private text; only then is the close confirmed, which
      // discards it.
      oskel::editor::Document* doc = peer->activeDocument();
      if (doc == nullptr || doc->Text() != kPrivateText)
        return failWindows(s, "cancel close discarded private buffer");
      (void)peer->confirmNativeClose();
      s->stage = 7;
      return;
    }
    case 7: {
      if (!peer->windowUnavailable()) return;
      std::shared_ptr<navo::Window> own = frameworkOf(src);
      auto windows = navo::Windows();
      // The source's own framework window has to be the one that is left; a count of 1 alone could
      // be met by another window.
      bool listed = own != nullptr && std::find(windows.begin(), windows.end(), own) != windows.end();
      if (src->windowUnavailable() || !listed || windows.size() != 1)
        return failWindows(s, "closing peer stopped the source window");
      if (!s->shell->term || !s->shell->running) return failWindows(s, "peer close stopped source terminal");
      if (s->shellTerm->Done()) return failWindows(s, "source terminal exited on peer close");
      auto disk = base::ReadFile(s->privatePath);
      // In the message, "<nil>" means that the file was read but held other text; otherwise the
      // read error is shown.
      if (!disk || *disk != kDiskText)
        return failWindows(s, fmt::format("discard-close wrote private content: {}",
                                          disk ? "<nil>" : disk.error().Message()));
      return finishWindows(s, base::Ok());
    }
    default:
      return;  // codes 8 to 29 are never used
  }
}

}  // namespace

// Accepts the wanted text as a whole line, or at the end of a line after a blank, as when a prompt
// shares the line with the output: "% MARK" matches "MARK". "$ echo MARK" does not, because that
// is the typed command and not its output.
bool terminalHasLine(std::string_view text, std::string_view want) {
  size_t start = 0;
  // With <= the part after a final line break is tested too, as an empty line; start then passes
  // the size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line == want) return true;
    if (line.size() > want.size() && line.ends_with(want)) {
      // Never empty, because the line is longer than the wanted text, so back() is valid.
      std::string_view before = line.substr(0, line.size() - want.size());
      if (before.back() == ' ' && !before.ends_with("echo ")) return true;
    }
    start = end + 1;
  }
  return false;
}

// Returns at once; the work runs on a driver task that posts ticks to the UI thread.
void smokeNativeWindows(Application& source, CheckThreads& threads, const std::string& reportPath,
                        std::function<void(base::Status)> done) {
  auto s = std::make_shared<WindowsCheck>();
  s->source = source.weakSelf();
  s->threads = &threads;
  s->reportPath = reportPath;
  s->done = std::move(done);
  std::string root =
      source.sessions().store() ? source.sessions().store()->Root() : source.prefs().storeRoot();
  s->dir = base::filepath::Join(root, "native-window-check");
  s->privatePath = base::filepath::Join(s->dir, "多窗口 😀.txt");
  s->closeDir = base::filepath::Join(s->dir, "close-project");
  s->closePath = base::filepath::Join(s->closeDir, "close.txt");
  s->savedTabs = source.prefs().current().ProjectTabs;
  // One limit for the whole run, fixture included. With 150 ms between ticks that leaves room for
  // about 166 of them.
  s->deadline = std::chrono::steady_clock::now() + 25s;
  threads.start([s](std::stop_token stop) {
    if (auto st = makeFixture(*s); !st) {
      // No stage has run yet, so there is no window or preference to restore and done is called
      // directly.
      navo::postMain([s, st] {
        if (!s->finished.exchange(true)) s->done(st);
      });
      return;
    }
    while (!s->finished) {
      if (!sleepFor(stop, 150ms) || s->finished) return;
      // Ticks do not wait for earlier steps; a step that finds the check over does nothing.
      if (!navo::postMain([s] { windowsStep(s); })) return;
    }
  });
}

// Runs the check, writes its outcome as JSON with an empty "error" on success, and then quits the
// application whatever the outcome.
void runNativeWindowsHook(Application& app, CheckThreads& threads, const std::string& path) {
  smokeNativeWindows(app, threads, path, [path](base::Status st) {
    nlohmann::json out = {{"error", st ? "" : st.error().Message()}};
    (void)writeNativeReport(path, out, 0600);
    navo::postMain([] { navo::App.Quit(); });
  });
}

}  // namespace pelko
