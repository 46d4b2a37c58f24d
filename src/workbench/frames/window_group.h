// The window group: every logical window of the process (one per project tab), the operating-system
// windows (native frames) that host them as tabs, the quit and close guards, routing of paths and
// sessions to their windows, and the saved frame records that bring the windows back.
//
// Threads: everything here is the UI thread's. The one background task, the wait of a retired
// window for its closed terminals, hands its retry back through the main-thread queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/ui/element/types.h"

namespace navo {
class Window;
}
namespace navo::ui {
class Context;
class Menu;
}  // namespace navo::ui
namespace sourcecontrol {
class Manager;
}
namespace workspace {
class Store;
}

namespace pelko {

class Application;
class PostWindow;
struct WindowGroup;

// The operating-system window of a native frame, as the group drives it. The program's is a
// framework window; tests hand in a recording one.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  // Asks the window to close: its close guard (NativeFrame::prepareClose) runs first.
  virtual void close() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  // Restores a minimised window; whether it is minimised now.
  virtual void restore() = 0;
  virtual bool minimized() const = 0;
  // Asks for a new frame of the window.
  virtual void redraw() = 0;
  // The target that drains the posts of the window's tabs; null when the window has none.
  virtual std::shared_ptr<PostWindow> postWindow() = 0;
  // The framework window, on which the shown tab's menu bar is installed; null for none (also
  // while its making is put off).
  virtual std::shared_ptr<navo::Window> framework() const { return nullptr; }
  // A window whose making was put off (start-up makes the front frame's first and the others
  // once its first frame shows) is made now, shown and focused when that was asked meanwhile;
  // nothing for a window that exists. Whether it exists now.
  virtual void realize() {}
  virtual bool realized() const { return true; }
};

// One operating-system window hosting logical windows as project tabs; one tab is shown.
class NativeFrame : public std::enable_shared_from_this<NativeFrame> {
 public:
  NativeFrame(WindowGroup& group, int64_t id, std::unique_ptr<FrameWindow> win)
      : g(group), id(id), win(std::move(win)) {}

  WindowGroup& g;
  int64_t id;                        // positive, unique among the open frames
  std::unique_ptr<FrameWindow> win;  // null for a frame without an operating-system window
  std::vector<Application*> tabs;    // in tab order
  Application* active = nullptr;     // the tab shown; null only while there is no tab
  Application* shown = nullptr;      // the tab the last frame of the view showed
  bool merged = false;               // its tabs moved to another frame; its window is closing
  bool closing = false;              // its window has closed

  bool hasTab(const Application* w) const;
  // ---- tabs ----
  // Appends the window as a tab (once) and points its frame, host id and post target here; a frame
  // without an active tab makes it active.
  void add(Application& w);
  // Shows the tab: the tab shown before auto-saves and is parked, the window is focused in the
  // group and the frame redrawn. Nothing for a closing frame or a window that is not a tab.
  void activate(Application& w);
  // Builds the frame's content: drains every tab's posts, then the active tab's root view, which
  // draws the frame's menu bar and, beside its content, the rail (railView).
  void view(navo::ui::Context& c);
  // The rail, with project tabs on and more than one tab; nothing otherwise.
  void railView(navo::ui::Context& c);
  // Makes the frame's operating-system window when it was put off and installs the shown tab's
  // menu bar on it; whether the frame had to wait for it.
  bool realize();
  // The close guard: whether the window may close now. A refusal activates the tab that holds it.
  bool prepareClose();
  // The closed listener: the frame leaves the group; unless merged, each of its tabs is closed.
  void closed();

  // ---- closing and dropping tabs ----
  // "Close Project": the tab's scope close (a prompt when needed), or the window's close for the
  // only tab. done runs after a successful drop.
  void closeProject(Application& t, std::function<void()> done);
  // Takes a tab out after its scope close: state written first (rolled back on failure), the
  // follower activated, the window retired. Whether it was dropped or its window is closing.
  bool dropProject(Application& t);
  // "Close Other Projects": the other tabs close one after another, left to right.
  void closeOthers(Application& keep);

  // ---- the rail ----
  // Moves a tab before the target tab (to the end without one), also from another frame; the
  // project order and frame records are written (everything rolled back when that fails).
  bool moveProject(Application* dragged, Application* target);
  // The column of project buttons at the frame's left edge.
  void projectRailView(navo::ui::Context& c);
  // Opens the dropped folders from the active tab, in a job ("Opening project folders…").
  void openRailFolders(const std::vector<std::string>& paths);
  // The context menu of a rail button: the tab and its folder (empty for the loose files).
  void railMenu(navo::ui::Menu& m, Application& t, const std::string& folder);
  // Whether the tab can be closed from the rail's menu now.
  static bool closable(Application& t);
  // A project button of the rail as the last layout placed it (window coordinates): its tab's
  // id and folder (empty for the loose files). For the test probe.
  struct RailBox {
    int64_t tab = 0;
    std::string folder;
    navo::ui::Rect box;
  };
  const std::vector<RailBox>& railBoxes() const { return railBoxes_; }

 private:
  // By button key: the handle bound at every build and the pass that last bound it.
  std::map<std::string, std::pair<navo::ui::Handle, uint64_t>, std::less<>> railHandles_;
  std::vector<RailBox> railBoxes_;
  uint64_t railPass_ = 0;
};

using NativeFramePtr = std::shared_ptr<NativeFrame>;

// The window group: one per process.
struct WindowGroup : std::enable_shared_from_this<WindowGroup> {
  // The attached logical windows in group order: the most recently focused first.
  std::vector<Application*> windows;
  // The one source-control service and session store of the group.
  std::shared_ptr<sourcecontrol::Manager> sourceIndex;
  std::shared_ptr<workspace::Store> store;
  bool quitting = false;       // a quit passed the before-quit guard and is under way
  bool emptyQuit = false;      // the group asked to quit because its last window retired
  bool sessionsDirty = false;  // the set of windows changed: sessions are to be reconciled
  bool restoring = false;      // frames are being restored: records are not saved meanwhile
  bool layoutReady = false;    // start-up made the windows: tabs may be regrouped
  bool layoutChanging = false;
  bool creatingWindows = false;  // createNativeWindows runs: the records are kept once at its end
  bool pendingLayout = false;    // a regrouping waits for the group to be idle
  // The window whose settings carry group-wide state: the first attached, later the most
  // recently focused.
  Application* seed = nullptr;
  // The open operating-system windows in creation order.
  std::vector<NativeFramePtr> frames;

  // Makes a new logical window for a creator: sharing its store, settings and agents, named
  // "New task", showing files, attached. Unset: windows cannot be made ("not supported on this
  // platform").
  std::function<base::Result<Application*>(Application& creator)> openWindow;
  // Makes the operating-system window of a new frame (the framework's in the program); unset, a
  // frame has no operating-system window.
  std::function<std::unique_ptr<FrameWindow>(NativeFrame& frame, Application& first)> openPhysical;
  // Posts a quit request to the framework.
  std::function<void()> requestQuit;
  // Starts a window's session monitors when it first gets its operating-system window, and its
  // watches of settings.json and keybindings.json when it is first shown (a background tab
  // follows neither file until then: the settings are shared and the keybindings read when
  // they start, so it is up to date once shown); unset in head-less use.
  std::function<void(Application&)> startMonitors;
  std::function<void(Application&)> startWatches;

  Application* seedWindow() const {
    return seed != nullptr ? seed : windows.empty() ? nullptr : windows.front();
  }

  // ---- joining and leaving ----
  // Joins the window, checking in order: a session store ("window needs the shared state owner"),
  // no other group ("window already belongs to another state owner"), the group's store ("windows
  // must share one Store instance"), the group's service ("windows must share one recovery
  // manager"). Nothing changes on an error.
  base::Status attach(Application& w);
  // Leaves the group: "window still owns a file operation" while an operation runs, "window
  // terminals have not exited" while a terminal lives.
  base::Status detach(Application& w);
  // The first window that is not unavailable; null when there is none.
  Application* front() const;
  // The available window whose projects, session projects or session worktrees name the folder
  // (or whose session worktree strictly holds it), by identity; null when none does.
  Application* exactFolder(const std::string& folder) const;
  // The frame with the id that is not closing, or null.
  NativeFrame* frameByID(int64_t id) const;

  // ---- frames and windows ----
  // Gives the window its operating-system window: a tab of its host frame when that exists, else
  // a new frame. Monitors start once, watches wait for the tab to show; the frame records are
  // kept.
  void createNativeWindow(Application& w);
  // Start-up: gives every window its operating-system window, from the last in group order to the
  // first (so the first ends in front), calling shown after each. The frame records are kept once
  // at the end: kept after each window, a start-up with N saved windows would rewrite the state
  // file N times, each time longer (quadratic in N).
  void createNativeWindows(const std::function<void(Application&)>& shown = {});
  // Makes a new frame for the window (its own id, or the smallest free one when taken).
  NativeFrame& newPhysicalFrame(Application& w);
  // Makes the operating-system window of the first open frame (in creation order) whose making
  // was put off; false when there is none left.
  bool realizeNextFrame();
  // A window whose frame closed (or whose tab was dropped): projects recorded closed when others
  // remain, terminals closed, watches stopped, then retired.
  void closedNative(Application& w);
  // Detaches a closed window; retried when its terminals end or its running operation ends.
  void retireNative(Application& w);
  // Retries the windows whose retirement waited for an operation; the end of every job.
  void afterJob();

  // ---- quitting ----
  // The before-quit guard: whether the quit may go on.
  bool beforeQuit();
  // The will-quit veto: whether the quit may go on (no window attached).
  bool willQuit() const { return windows.empty(); }
  // Ends a quit: every window's prompt and choice are cleared.
  void cancelQuit();

  // ---- ids and records ----
  // Gives the window its own id once: the smallest positive one that no window of the group and
  // no saved frame record (id or host id) uses.
  int64_t ensureFrameID(Application& w);
  // Puts one record per available window into the seed's state; whether the list changed.
  bool rememberNativeFrames();
  // rememberNativeFrames, writing the state file when the list changed ("Window state: " and the
  // error on the seed's status line, one failure, when that write fails).
  void keepNativeFrames();
  // Writes the state file with the records as remembered (the failure as keepNativeFrames says).
  void persistNativeFrames();
  // Brings the saved records back as logical windows before any frame exists; project is the
  // start-up folder (may be empty). Whether windows were restored.
  bool restoreNativeFrames(Application& first, const std::string& project);
  // Splits each window's start-up projects into one window per owner group; whether windows were
  // made.
  bool splitStartupProjects();

  // ---- project tabs ----
  // Sorts every frame's tabs by the saved project order (stable).
  void orderProjectTabs();
  // Regroups tabs after "projectTabs" or the set of windows changed; put off while busy.
  void syncProjectTabs();

  // ---- routing ----
  // Makes the window the seed and the first of the group; the records are kept.
  void focus(Application* w);
  // The live window that owns path: 4 when it has the file open unsaved, 3 open and saved, 2
  // when a project or session root equals the path, 1 for the longest project or session root
  // that contains it (closed roots skipped); the best score wins, the earlier window on a tie.
  Application* ownerForPath(const std::string& path) const;
  // The shared project order after a window's list takes the places its members held before.
  std::vector<std::string> projectOrderRoots(const std::vector<std::string>& current,
                                             const std::vector<std::string>& previous) const;
  // Gives the sessions of retired windows back to the windows that show their projects; put off
  // while a quit runs (cancelQuit does it).
  void reconcileSessions();

  // Whether any window runs an operation that holds regrouping and moves back.
  bool anyOperation() const;
};

}  // namespace pelko
