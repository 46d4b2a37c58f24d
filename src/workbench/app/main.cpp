// Start-up: flags, the state folder and its single-instance lock, the first logical window and
// the framework's run loop. Test hooks: PELKO_FIRST_FRAME_REPORT and PELKO_EXIT_AFTER_FIRST_FRAME
// (first_frame.h), and PELKO_TEST_PROBE=<file>, to which the window writes what its chrome shows
// (window width, header form, status items, the allocator's arenas) whenever that changes;
// PELKO_TEST_NATIVE_CHROME=<file> (with PELKO_TEST_FIXED_FRAME=1 on a fixed-size frame), to which
// the menu and caption probe of every language writes its answer before the program quits;
// PELKO_TEST_NATIVE_WINDOWS=<file>, to which the multi-window check writes its verdict;
// PELKO_TEST_RESTORE_WAIT_MS=<ms>, how long the window-restore check waits for the restored
// windows (native_restore.cpp).
#include "workbench/app/main.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/allocator.h"
#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/userdirs.h"
#include "instance/instance.h"
#include "navo/app.h"
#include "navo/queue.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/painter.h"
#include "navo/window.h"
#include "navo/window/popup_menu.h"
#include "navo/plugins/terminal/terminal.h"
#include "oskel/launch/launch.h"
#include "agent/profiles.h"
#include "workspace/store.h"
#include "base/path.h"
#include "workbench/app/application.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/folder_resolve.h"
#include "workbench/frames/saved_frames.h"
#include "workbench/frames/window_group.h"
#include "oskel/editor/document.h"
#include "workbench/app/first_frame.h"
#include "workbench/app/flags.h"
#include "workbench/app/start.h"
#include "workbench/app/storage.h"
#include "workbench/selftest/demo_agent.h"
#include "workbench/selftest/selftest.h"
#include "workbench/sessions/review_probe.h"
#include "workbench/sessions/sessions_probe.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/native_report.h"
#include "workbench/selftest/threads.h"

namespace pelko {

namespace {

namespace ui = navo::ui;

// The services of a frame's window, as its last build saw them.
struct FrameLink {
  ui::Services services;
};

// The framework window's side of a tab's post queue: each update runs on the main thread's queue
// and then asks the tab's frame for a new frame (updateIf: when the call answers true).
class FramePostWindow : public PostWindow {
 public:
  explicit FramePostWindow(std::shared_ptr<FrameLink> link) : link_(std::move(link)) {}
  void update(std::function<void()> fn) override {
    navo::postMain([link = link_, fn = std::move(fn)] {
      fn();
      link->services.Invalidate();
    });
  }
  void updateIf(std::function<bool()> fn) override {
    navo::postMain([link = link_, fn = std::move(fn)] {
      if (fn()) link->services.Invalidate();
    });
  }

 private:
  std::shared_ptr<FrameLink> link_;
};

// The operating-system window of a native frame: a framework window, made at once or, during
// start-up, when the frame is realized (the front frame first, the others after its first frame).
// Until then show and focus are remembered, and a close runs the frame's close guard and closed
// listener as the window's own would.
class FrameworkWindow : public FrameWindow {
 public:
  using Make = std::function<std::shared_ptr<navo::Window>()>;
  FrameworkWindow(Make make, std::function<void()> closeUnmade, std::shared_ptr<FrameLink> link)
      : make_(std::move(make)),
        closeUnmade_(std::move(closeUnmade)),
        link_(link),
        post_(std::make_shared<FramePostWindow>(std::move(link))) {}
  void close() override {
    if (!w_) {
      // Never made: nothing to take off the screen. A refusing guard makes the window to show
      // its prompt; otherwise it is never made.
      std::function<void()> fn = closeUnmade_;
      if (fn) fn();
      if (!w_) make_ = nullptr;
      return;
    }
    // The close guard runs inside Close; the frame may go away there, so the window is held.
    auto w = w_;
    navo::onMain([w] { w->Close(); });
  }
  void show() override {
    if (w_) return w_->Show();
    showAsked_ = true;
  }
  void focus() override {
    if (w_) return w_->Focus();
    focusAsked_ = true;
  }
  void restore() override {
    if (w_) w_->Restore();
  }
  bool minimized() const override { return w_ && w_->IsMinimized(); }
  void redraw() override { link_->services.Invalidate(); }
  std::shared_ptr<PostWindow> postWindow() override { return post_; }
  std::shared_ptr<navo::Window> framework() const override { return w_; }
  void realize() override {
    if (w_ || !make_) return;
    Make make = std::move(make_);
    make_ = nullptr;
    w_ = make();
    if (showAsked_) w_->Show();
    if (focusAsked_) w_->Focus();
  }
  bool realized() const override { return w_ != nullptr || !make_; }

 private:
  Make make_;  // null once made or closed
  std::function<void()> closeUnmade_;
  std::shared_ptr<navo::Window> w_;
  std::shared_ptr<FrameLink> link_;
  std::shared_ptr<PostWindow> post_;
  bool showAsked_ = false, focusAsked_ = false;
};

// The frames whose operating-system windows start-up puts off: the front frame's window is made
// before the first frame, the others once it is on the screen, a few on each turn of the loop, so
// that a start with many saved frames shows its first window as soon as a start with one does.
// UI thread only.
struct HeldFrames {
  bool hold = true;             // frames made now put their windows off
  bool recordsUnsaved = false;  // start-up's frame records wait for the first frame to be written
};

// How many put-off frame windows one turn of the loop makes.
constexpr int kFramesPerTurn = 2;

// Makes the put-off frame windows, kFramesPerTurn a turn; then gives the window that was in front
// the focus back (the windows made after it came up above it).
void realizeHeldFrames(std::weak_ptr<WindowGroup> weak, std::shared_ptr<HeldFrames> held, Application* front,
                       bool made) {
  auto g = weak.lock();
  if (!g || g->quitting) return;
  for (int i = 0; i < kFramesPerTurn; ++i) {
    if (!g->realizeNextFrame()) {
      if (!made || std::find(g->windows.begin(), g->windows.end(), front) == g->windows.end()) return;
      if (NativeFrame* f = front->frames().nativeFrame(); f != nullptr && f->win && !f->closing)
        f->win->focus();
      return;
    }
    made = true;
  }
  navo::postMain([weak, held, front] { realizeHeldFrames(weak, held, front, true); });
}

// A fatal start-up failure: logged with the date and time; the process ends with status 1.
int fatal(std::string_view message) {
  base::LogLine(message);
  return 1;
}

// How long the session views' change monitors wait for the first frame at most.
constexpr std::chrono::seconds kMonitorsDeadline{2};

// How long the program may take to end after the self test's report before it is ended.
constexpr std::chrono::seconds kSmokeQuitDeadline{10};

// The self test's log file: the report path (the window-restore report's when both are given)
// with ".log" added, appended to and created with mode 0644. From "smoke startup" to "main
// returned" the log's lines go there too; a file that cannot be opened leaves them on stderr.
class SmokeLog {
 public:
  explicit SmokeLog(const Flags& flags) {
    const std::string& report =
        !flags.smokeWindowRestoreReport.empty() ? flags.smokeWindowRestoreReport : flags.smokeReport;
    if (report.empty()) return;
    active_ = true;
    const std::string path = report + ".log";
#ifndef _WIN32
    // Created with its mode here: the logger's own open would take the process's umask.
    if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); fd >= 0) {
      ::close(fd);
      base::SetLogFile(path);
      open_ = true;
    }
#endif
    base::LogLine("smoke startup");
  }
  ~SmokeLog() {
    if (!active_) return;
    base::LogLine("main returned");
    if (open_) base::SetLogFile("");
  }
  SmokeLog(const SmokeLog&) = delete;
  SmokeLog& operator=(const SmokeLog&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  bool open_ = false;
};

// The state folder of a self test: the one given, unless it holds settings, sessions or agent
// profiles (the test would change or depend on them), or else a new temporary folder, named in
// the log.
base::Result<std::string> smokeState(const Flags& flags) {
  if (flags.state.empty()) {
    std::string dir = TRY(base::MakeTempDir(base::TempDir(), "pelko-smoke-*"));
    base::LogLine("smoke state folder " + dir);
    return dir;
  }
  // The window-restore check reads the state of an earlier run: that folder is its input.
  if (!flags.smokeReport.empty()) {
    for (const char* name : {"settings.json", "sessions.json", "agents.json"}) {
      if (base::Exists(base::filepath::Join(flags.state, name)))
        return base::Fail(fmt::format("pelko: the self test needs a state folder of its own: {} holds {}",
                                      flags.state, name));
    }
  }
  return flags.state;
}

// What the start did to the allocator, for the probe.
base::AllocatorTuning startTuning;

// The chrome as the probe file describes it.
std::string probeJson(Application& app, ui::Context& c) {
  const StatusFrame& f = app.chrome().lastFrame();
  const SharedColors& colors = app.chrome().colors();
  base::Json status = base::Json::object();
  const std::pair<const char*, bool> flags[] = {
      {"encoding", f.fit.encoding},
      {"folder", f.fit.folder},
      {"lines", f.fit.lines},
      {"eol", f.fit.eol},
      {"indent", f.fit.indent},
      {"language", f.fit.language},
      {"branchLabel", f.fit.branchLabel},
      {"platform", f.fit.platform},
      {"bytes", f.fit.bytes},
      {"terminal", f.fit.terminal},
  };
  for (auto [name, on] : flags) status[name] = on;
  base::Json doc = {
      {"width", f.width},
      {"compactHeader", f.compactHeader},
      {"status", f.statusText},
      {"statusActivity", f.activityText},
      {"visible", status},
      {"editorColor", fmt::format("#{:02x}{:02x}{:02x}", colors.editor.R, colors.editor.G, colors.editor.B)}};
  doc["windowStatus"] = app.status();
  doc["failures"] = app.failures();
  doc["busy"] = app.busy();
  doc["launchReceived"] = app.launchReceived();
  static constexpr const char* kAreas[] = {"settings", "keybindings", "sourceControl",
                                           "session",  "files",       "welcome"};
  doc["mainArea"] = kAreas[static_cast<int>(app.mainArea())];
  doc["panel"] = app.settingsOpen() ? "settings" : "";
  doc["chord"] = app.chordPending();
  doc["project"] = app.project();
  doc["projects"] = app.projects();
  auto documentsOf = [](Application& w) {
    base::Json docs = base::Json::array();
    for (const OpenDocument& d : w.openDocuments())
      docs.push_back({{"root", d.root}, {"path", d.path}, {"line", d.line}, {"column", d.column}});
    return docs;
  };
  doc["documents"] = documentsOf(app);
  doc["columns"] = app.columns().probe();
  doc["scm"] = app.scm().probe();
  doc["allocator"] = {{"arenaMax", startTuning.arenaMax},
                      {"userSet", startTuning.userSet},
                      {"arenas", base::AllocatorArenas()}};
  // Each session view as the sessions topic keeps it.
  base::Json sessions = base::Json::array();
  SessionViewPtr selected = app.sessions().selected();
  for (const SessionViewPtr& v : app.sessionViews()) {
    sessions.push_back({{"id", v->data->ID},
                        {"name", v->data->Name},
                        {"dir", v->data->Dir},
                        {"selected", v == selected},
                        {"running", v->running},
                        {"attention", v->attention},
                        {"message", v->message},
                        {"agentID", v->agentID},
                        {"hasBackup", v->hasBackup},
                        {"diffError", v->diffError},
                        {"revision", v->watchRevision},
                        {"layer", v->reviewMode},
                        {"lines", v->lines.size()}});
    // The end of what the session's terminal shows (kept after its process exits).
    std::string output = v->term ? v->term->Text() : "";
    if (output.size() > 2000) output.erase(0, output.size() - 2000);
    sessions.back()["output"] = output;
  }
  doc["sessions"] = sessions;
  doc["rollbackPreview"] = app.sessions().preview() ? app.sessions().preview()->Files : -1;
  // Where the sessions' controls were laid out.
  doc["sessionControls"] = sessionProbeTargets(c, sessionProbeTexts());
  // The review: comment root, draft, notes, the selected view's list and the review's controls.
  doc["review"] = reviewProbe(app, c);
  // The menu bar's labels, its builds and the rows of the toolkit popups open now.
  doc["menuBar"] = app.menuBar().labels();
  base::Json menuBoxes = base::Json::array();
  for (const navo::ui::Rect& r : app.menuBar().labelBoxes()) menuBoxes.push_back({r.X, r.Y, r.W, r.H});
  doc["menuBarBoxes"] = menuBoxes;
  doc["menuRebuilds"] = app.menuBar().rebuilds();
  doc["popups"] = navo::openPopupLabels();
  doc["quickOpen"] = app.commands().quickOpen();
  // The window's native frame, then every frame of the group with its project tabs.
  WindowGroup* g = app.group();
  if (const NativeFrame* f = app.frames().nativeFrame()) {
    base::Json tabs = base::Json::array();
    for (Application* t : f->tabs) tabs.push_back(t->frames().nativeFrameID());
    doc["frame"] = {{"id", f->id}, {"tabs", tabs}, {"windows", g != nullptr ? g->frames.size() : 0}};
  }
  base::Json frames = base::Json::array();
  if (g != nullptr) {
    for (const NativeFramePtr& f : g->frames) {
      base::Json tabs = base::Json::array();
      for (Application* t : f->tabs) {
        tabs.push_back({{"id", t->frames().nativeFrameID()},
                        {"project", t->project()},
                        {"projects", t->projects()},
                        {"documents", documentsOf(*t)},
                        {"launchReceived", t->launchReceived()},
                        {"active", t == f->active}});
      }
      // The rail's buttons where the last layout placed them (none without a rail).
      base::Json rail = base::Json::array();
      for (const NativeFrame::RailBox& b : f->railBoxes())
        rail.push_back({{"tab", b.tab}, {"folder", b.folder}, {"box", {b.box.X, b.box.Y, b.box.W, b.box.H}}});
      // The frame's operating-system window and its outer bounds (0 and null while none is made).
      base::Json record = {{"id", f->id}, {"tabs", tabs}, {"rail", rail}, {"window", 0}, {"bounds", nullptr}};
      if (std::shared_ptr<navo::Window> fw = f->win ? f->win->framework() : nullptr;
          fw && !fw->IsDestroyed()) {
        navo::platform::Rect b = fw->Bounds();
        record["bounds"] = {b.X, b.Y, b.Width, b.Height};
        if (std::shared_ptr<navo::platform::Window> native = fw->Native())
          record["window"] = native->Handle();
      }
      frames.push_back(std::move(record));
    }
  }
  doc["frames"] = frames;
  return doc.dump();
}

// Hands each launch of a later start to the UI thread, in arrival order, until the server closes:
// the group's front window routes it.
void readLaunches(std::stop_token stop, instance::Server& server, std::shared_ptr<WindowGroup> group) {
  while (auto request = server.Next(stop)) {
    navo::onMain([group, &request] {
      // least form: without the frames topic no window is opened when every one is unavailable.
      Application* front = group->front();
      if (front == nullptr) return;
      front->acceptLaunchRequest(request->Paths, request->Position);
      front->services().Invalidate();
    });
  }
}

}  // namespace

int Main(int argc, char** argv, std::string_view version) {
  // Before any thread starts: every arena the allocator makes keeps what its threads freed.
  startTuning = base::TuneAllocator();
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (!args.empty() && args[0] == "--demo-agent") return runDemoAgent({args.begin() + 1, args.end()});
  FlagParse parsed = parseFlags(args, version);
  if (parsed.exit) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.status;
  }
  if (std::string unavailable = unavailableUse(parsed.flags); !unavailable.empty()) {
    std::fprintf(stderr, "%s\n", unavailable.c_str());
    return 1;
  }
  const Flags& flags = parsed.flags;
  // The self test's log lies beside its report; it is closed when Main ends, after everything
  // else Main made is gone.
  SmokeLog smokeLog(flags);
#ifdef _WIN32
  if (smokeLog.active()) return fatal("pelko: the self test is not supported on this platform");
#endif
  auto wd = base::WorkingDir();
  if (!wd) return fatal(wd.error().Message());

  // The launch: positional paths made absolute, then the goto file with its position.
  auto launch = startLaunch(flags, *wd);
  if (!launch) return fatal(launch.error().Message());
  const std::vector<std::string>& paths = launch->paths;
  const std::vector<std::string>& launchPaths = launch->launchPaths;
  const std::optional<instance::Position>& position = launch->position;
  const std::string& repo = launch->repo;

  std::string state = flags.state;
  if (smokeLog.active()) {
    auto own = smokeState(flags);
    if (!own) return fatal(own.error().Message());
    state = *own;
  }
  if (state.empty()) {
    auto folder = defaultStateFolder();
    if (!folder) return fatal(folder.error().Message());
    state = *folder;
  }
  if (auto st = configureReleaseStorage(state); !st) return fatal(st.error().Message());

  // A self test never hands its run to a program already running on the folder: it does not
  // even contact it.
  auto acquired =
      instance::Acquire(state, paths, position,
                        smokeLog.active() ? instance::Handover::kOwnOnly : instance::Handover::kForward);
  if (!acquired) return fatal(acquired.error().Message());
  if (acquired->ownedElsewhere || (acquired->forwarded && smokeLog.active()))
    return fatal("pelko: the self test needs a state folder no running program owns: " + state);
  if (acquired->forwarded) return 0;
  std::unique_ptr<instance::Server> server = std::move(acquired->server);

  auto store = workspace::Store::New(state);
  if (!store) return fatal(store.error().Message());
  agent::Loaded agents = agent::Load((*store)->Root());

  auto group = std::make_shared<WindowGroup>();
  auto app = std::make_unique<Application>();
  if (agents.err) app->reportError(agents.err->Message());
  if (!launchPaths.empty()) app->setExplicitFolder(true);
  app->prefs().setStoreRoot(state);
  // The legacy editor.json gives the Vim switch the workbench defaults start from.
  app->prefs().loadLegacyEditorPreferences();
  app->prefs().ensureSettings();
  std::shared_ptr<workspace::Store> sessionStore = std::move(*store);
  app->sessions().setStore(sessionStore);
  app->sessions().setAgents(agents.config);
  if (auto joined = group->attach(*app); !joined) return fatal(joined.error().Message());
  // Further windows of the group: the first window's store, settings and agents, "New task",
  // showing files. They live until the process ends.
  std::vector<std::unique_ptr<Application>> more;
  group->openWindow = [&more, &agents, sessionStore, state,
                       g = group.get()](Application& creator) -> base::Result<Application*> {
    auto w = std::make_unique<Application>();
    w->prefs().setStoreRoot(state);
    w->prefs().shareSettings(creator.prefs().sharedSettings());
    w->sessions().setStore(sessionStore);
    w->sessions().setAgents(agents.config.Clone());
    w->showFileView();
    w->setExplicitFolder(true);
    if (auto joined = g->attach(*w); !joined) return std::unexpected(joined.error());
    more.push_back(std::move(w));
    return more.back().get();
  };
  group->requestQuit = [] { navo::postMain([] { navo::App.Quit(); }); };
  // The session views' change monitors wait for the first frame on the screen: each reads its
  // session at once with several git processes, and those of a start with many sessions would
  // hold the first frame back competing for the processor. Windows made later start them at once.
  auto monitorsHeld = std::make_shared<std::vector<Application*>>();
  auto holdMonitors = std::make_shared<bool>(true);
  auto heldFrames = std::make_shared<HeldFrames>();
  group->startMonitors = [monitorsHeld, holdMonitors](Application& w) {
    // The window is ready: the session views added before get their change monitors.
    if (*holdMonitors) {
      monitorsHeld->push_back(&w);
    } else {
      w.sessions().startWatching();
    }
  };
  group->startWatches = [](Application& w) {
    // The settings are shared and may have changed while the window was not shown.
    w.prefs().applyPreferences();
    w.prefs().startSettingsWatch();
    w.keys().startKeybindingsWatch();
  };
  // Starts the monitors held back, of the windows still in the group, once; not while quitting.
  // The put-off frame windows follow.
  auto releaseMonitors = [monitorsHeld, holdMonitors, heldFrames, g = group.get()] {
    if (!*holdMonitors) return;
    *holdMonitors = false;
    std::vector<Application*> held = std::move(*monitorsHeld);
    heldFrames->hold = false;
    if (g->quitting) return;
    if (heldFrames->recordsUnsaved) g->persistNativeFrames();
    heldFrames->recordsUnsaved = false;
    for (Application* w : g->windows) {
      if (std::find(held.begin(), held.end(), w) != held.end()) w->sessions().startWatching();
    }
    realizeHeldFrames(g->weak_from_this(), heldFrames, g->front(), false);
  };
  // The store's own records, so a rollback's new backup is the one sessions.json keeps.
  // Adding a view selects it; afterwards the session selected when the program last ran is
  // selected again when it is still there. The state file records the selection once.
  std::string active = app->prefs().settings() ? app->prefs().settings()->state().ActiveSession : "";
  app->sessions().restoreSessions(sessionStore->Sessions(), active);
  // The repo folder: resolved without git before the window shows (git may be slow); its
  // repository flag is probed in the background once the window exists.
  std::string repoFolder, repoLocation;
  if (!repo.empty()) {
    auto found = app->frames().folderLookup().resolveForStartup(repo);
    if (!found) return fatal(found.error().Message());
    std::tie(repoFolder, repoLocation) = *found;
    app->addProject(repoFolder);
    app->setExplicitFolder(true);
  }
  if (!kReleaseVersion.empty()) navo::App.SetVersion(std::string(kReleaseVersion));

  std::string report = base::GetEnv("PELKO_FIRST_FRAME_REPORT").value_or("");
  bool exitAfterFirst = base::GetEnv("PELKO_EXIT_AFTER_FIRST_FRAME").value_or("") == "1";
  std::string probe = base::GetEnv("PELKO_TEST_PROBE").value_or("");
  std::jthread launchReader;
  // Releases the held monitors should no first frame be shown (a window that never paints).
  std::jthread monitorsDeadline;
  // The tasks of the test hooks' native checks; stopped and joined once the loop has ended.
  CheckThreads hookChecks;
  // Whether the restore check wrote a report that says it passed.
  bool restorePassed = false;
  // The framework window of the first frame made (start-up hooks watch it).
  std::shared_ptr<navo::Window> firstWindow;

  navo::App.WhenReady([&] {
    Application* a = app.get();
    if (smokeLog.active()) base::LogLine("native application ready");
    // The probe names the source-control rows' boxes, which the panel notes only when asked.
    if (!probe.empty()) a->scm().setRecordBoxes(true);
    if (!probe.empty()) a->columns().setRecordBoxes(true);
    WindowGroup* g = group.get();
    // The probe describes the group's front window; any frame's pass may write it.
    auto lastProbe = std::make_shared<std::string>();
    auto settledWritten = std::make_shared<bool>(false);
    // Every native frame gets a framework window with its listeners.
    group->openPhysical = [&, probe, lastProbe, settledWritten, g](
                              NativeFrame& f, Application&) -> std::unique_ptr<FrameWindow> {
      auto link = std::make_shared<FrameLink>();
      std::weak_ptr<NativeFrame> wf = f.weak_from_this();
      ui::Content content = ui::View([wf, link, probe, lastProbe, settledWritten, g](ui::Context& c) {
        // The toolkit's window host lays text out with its fixed stand-in measurer unless given
        // one; the window measures with the text system it paints with, so texts fit their boxes.
        static ui::SystemTextMeasurer systemMeasurer;
        if (ui::Engine* rt = c.runtime(); rt != nullptr && rt->measurer != &systemMeasurer)
          rt->measurer = &systemMeasurer;
        link->services = c.Services();
        auto frame = wf.lock();
        if (!frame) return;
        frame->view(c);
        Application* shown = g->front();
        if (probe.empty() || shown == nullptr) return;
        // Windows opened later record their rows' boxes too.
        shown->scm().setRecordBoxes(true);
        shown->columns().setRecordBoxes(true);
        std::string now = probeJson(*shown, c);
        // Boxes come from the last layout, so a changed probe may still hold the old places of
        // what moved: it is written with "settled": false and one more frame is asked for. Once a
        // frame finds it unchanged it is written again with "settled": true, and readers that
        // click boxes wait for that.
        bool settled = now == *lastProbe;
        if (settled && *settledWritten) return;
        if (!settled) shown->services().Invalidate();
        *lastProbe = now;
        *settledWritten = settled;
        std::string text = std::string("{\"settled\":") + (settled ? "true," : "false,") + now.substr(1);
        // A test hook: readers want it soon, not durable, so it is not flushed to the disk.
        base::AtomicWriteOptions quick;
        quick.sync = false;
        if (auto st = base::WriteFileAtomic(probe, text, quick); !st)
          base::LogLine("probe: " + st.error().Message());
      });
      navo::WindowOptions o;
      o.Title = "Pelko Code";
      o.Width = kFrameWidth;
      o.Height = kFrameHeight;
      o.MinWidth = kFrameMinWidth;
      o.MinHeight = kFrameMinHeight;
      o.TitleBarStyle = "hidden";
      o.StateKey = frameStateKey(state, f.id);
      o.Content = [content](navo::surface::Conn* conn) { content.AttachContent(conn); };
      auto make = [&firstWindow, o, wf, g]() -> std::shared_ptr<navo::Window> {
        auto w = navo::NewWindow(o);
        if (!firstWindow) firstWindow = w;
        w->OnFocus([wf] {
          if (auto frame = wf.lock(); frame && frame->active) frame->activate(*frame->active);
        });
        w->OnBlur([wf, g] {
          auto frame = wf.lock();
          if (!frame || frame->active == nullptr) return;
          Application& t = *frame->active;
          t.frames().setBlurred(true);
          t.keys().resetKeys();
          if (g->quitting) return;
          for (FolderWorkspace* ws : t.columns().folders()) {
            if (ws->closed) continue;
            for (const DocumentPtr& d : ws->docs) t.columns().autoSaveDoc(*ws, d);
          }
        });
        w->OnClose([wf](navo::CloseEvent& e) {
          if (auto frame = wf.lock(); frame && !frame->prepareClose()) e.PreventDefault();
        });
        w->OnClosed([wf] {
          auto frame = wf.lock();
          if (!frame) return;
          frame->closed();
          // The frame (and its window) goes once the listener has returned.
          navo::postMain([frame] {});
        });
        return w;
      };
      // A frame closed before its window was made: its guard and closed listener, as above.
      auto closeUnmade = [wf] {
        auto frame = wf.lock();
        if (!frame) return;
        if (!frame->prepareClose()) {
          frame->realize();
          if (frame->win) frame->win->show();
          return;
        }
        frame->closed();
        navo::postMain([frame] {});
      };
      auto win = std::make_unique<FrameworkWindow>(std::move(make), std::move(closeUnmade), link);
      if (!heldFrames->hold) win->realize();
      return win;
    };

    // The saved frames come back as logical windows, split one owner group per window.
    group->restoreNativeFrames(*a, repoFolder);
    group->splitStartupProjects();

    // The quit hooks: the group decides when the program may end.
    navo::App.OnWindowAllClosed([] {});
    navo::App.OnBeforeQuit([g](navo::QuitEvent& e) {
      if (!g->beforeQuit()) return e.PreventDefault();
      // The framework closes the windows it made; frames whose windows were never made close here.
      std::vector<NativeFramePtr> unmade;
      for (const NativeFramePtr& f : g->frames) {
        if (f->win && !f->win->realized()) unmade.push_back(f);
      }
      for (const NativeFramePtr& f : unmade) f->win->close();
    });
    navo::App.OnWillQuit([g](navo::QuitEvent& e) {
      if (!g->willQuit()) e.PreventDefault();
    });
    navo::App.OnQuit([s = server.get(), g] {
      s->Close();
      if (Application* seed = g->seedWindow(); seed != nullptr && seed->prefs().settings() != nullptr) {
        if (auto st = seed->prefs().settings()->PersistState(); !st)
          base::LogLine("Save state before quit: " + st.error().Message());
      }
      for (Application* w : g->windows) {
        w->prefs().stopSettingsWatch();
        w->keys().stopKeybindingsWatch();
      }
    });

    // The windows, from the last in group order to the first, each shown, then regrouped as
    // tabs and the front one raised. The frame records are remembered once at the end (each of
    // those steps would write the state file) and written after the first frame (releaseMonitors)
    // or by a quit before it.
    group->creatingWindows = true;
    group->createNativeWindows([](Application& w) {
      if (NativeFrame* f = w.frames().nativeFrame(); f != nullptr && f->win) f->win->show();
    });
    group->layoutReady = true;
    group->orderProjectTabs();
    group->syncProjectTabs();
    if (Application* front = group->front()) front->showLaunchWindow();
    group->creatingWindows = false;
    heldFrames->recordsUnsaved = group->rememberNativeFrames();
    // The front frame's window is made now; the other frames' follow the first frame
    // (releaseMonitors). Without a front frame every window is made.
    NativeFrame* shownFrame = group->front() != nullptr ? group->front()->frames().nativeFrame() : nullptr;
    if (shownFrame != nullptr && shownFrame->win) {
      shownFrame->realize();
    } else {
      heldFrames->hold = false;
      while (group->realizeNextFrame()) {
      }
    }

    launchReader =
        std::jthread([s = server.get(), group](std::stop_token stop) { readLaunches(stop, *s, group); });
    if (!repoFolder.empty()) {
      Application* owner = group->exactFolder(repoFolder);
      if (owner == nullptr) owner = a;
      // The folder's workspace (its file tree follows the disk from a thread of its own) opens
      // once the framework runs: no thread may reach the framework before App.Run.
      owner->switchFolder(repoFolder, false);
      owner->frames().beginFolderCapability(repoFolder, repoLocation, readFolderHead);
    }
    // The command line's own paths (the repository not counted) are routed to their owners.
    if (!launchPaths.empty()) {
      Application* front = group->front();
      (front != nullptr ? front : a)->acceptLaunchRequest(launchPaths, position);
    }
    if (!flags.smokeReport.empty()) {
      a->selfTest().setQuitDeadline(kSmokeQuitDeadline);
      a->selfTest().smoke(flags.smokeReport);
    }
    // Test hook: the menu and caption probe in every language, its answer written to the file.
    if (std::string chrome = base::GetEnv("PELKO_TEST_NATIVE_CHROME").value_or(""); !chrome.empty()) {
      if (Application* front = group->front())
        runNativeChromeHook(*front, hookChecks, chrome,
                            base::GetEnv("PELKO_TEST_FIXED_FRAME").value_or("") == "1");
    }
    // Test hook: the multi-window check on the front window, its verdict written to the file. The
    // self test runs that check itself once its stages pass; a second copy beside them would clear
    // the attention marks its stages wait for, so with a self test the hook only says so.
    if (std::string windows = base::GetEnv("PELKO_TEST_NATIVE_WINDOWS").value_or(""); !windows.empty()) {
      if (!flags.smokeReport.empty()) {
        nlohmann::json out = {{"error", "the multi-window check runs inside the self test"}};
        if (auto st = writeNativeReport(windows, out, 0600); !st)
          base::LogLine("multi-window hook: " + st.error().Message());
      } else if (Application* front = group->front()) {
        runNativeWindowsHook(*front, hookChecks, windows);
      }
    }
    if (!flags.smokeWindowRestoreReport.empty()) {
      // The saved frames as the restore recorded them, checked against the windows shown.
      std::optional<std::vector<oskel::settings::NativeFrame>> saved;
      if (Application* seed = g->seedWindow(); seed != nullptr && seed->prefs().settings() != nullptr &&
                                               !seed->prefs().settings()->state().NativeFrames.empty())
        saved = seed->prefs().settings()->state().NativeFrames;
      smokeNativeRestore(*g, hookChecks, flags.smokeWindowRestoreReport, std::move(saved),
                         [&restorePassed, &flags](bool passed) {
                           restorePassed = passed;
                           // Alone, the restore check's report ends the run; beside the smoke
                           // test, that test's report does.
                           if (flags.smokeReport.empty()) navo::postMain([] { navo::App.Quit(); });
                         });
    }
    // The window the start-up hooks watch: the front window's frame. Restoring saved frames makes
    // a frame for each before merging those of one host into it, and a merged frame's window is
    // closed and never shows, so the first window made is only the fallback.
    std::shared_ptr<navo::Window> w = firstWindow;
    if (Application* front = group->front(); front != nullptr) {
      if (NativeFrame* f = front->frames().nativeFrame(); f != nullptr && f->win && f->win->framework())
        w = f->win->framework();
    }
    if (w == nullptr) {
      releaseMonitors();
      return;
    }
    // Released on the loop's turn after the one that handles the first frame's listeners, so that
    // a quit one of them asks for (a quit is itself posted) is under way first and none start.
    w->OnReadyToShow(
        [releaseMonitors] { navo::postMain([releaseMonitors] { navo::postMain(releaseMonitors); }); });
    monitorsDeadline = std::jthread([releaseMonitors](std::stop_token stop) {
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, stop, kMonitorsDeadline, [] { return false; }) && !stop.stop_requested())
        navo::postMain(releaseMonitors);
    });
    if (exitAfterFirst) {
      // Benchmark hook: the program ends once its first frame is on the screen.
      w->OnReadyToShow([] { navo::App.Quit(); });
    } else if (!report.empty()) {
      // Test hook: the first frame as the display shows it and as the content renders it.
      w->OnReadyToShow([w, report] {
        WriteFirstFrameReport(*w, report);
        navo::App.Quit();
      });
    }
  });
  auto run = navo::App.Run();
  server->Close();
  launchReader = {};
  monitorsDeadline = {};
  hookChecks.stop();
  if (!run) return fatal(run.error().Message());
  if (smokeLog.active()) {
    // The verdict is the exit status: 0 only when each report asked for was written saying
    // "passed": true.
    bool smokePassed = flags.smokeReport.empty() || app->selfTest().passed();
    bool restoreOK = flags.smokeWindowRestoreReport.empty() || restorePassed;
    return smokePassed && restoreOK ? 0 : 1;
  }
  return 0;
}

}  // namespace pelko
