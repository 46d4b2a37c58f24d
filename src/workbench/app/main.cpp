// Start-up: flags, the state folder and its single-instance lock, the first logical window and
// the framework's run loop. Test hooks: PELKO_FIRST_FRAME_REPORT and PELKO_EXIT_AFTER_FIRST_FRAME
// (first_frame.h), and PELKO_TEST_PROBE=<file>, to which the window writes what its chrome shows
// (window width, header form, status items) whenever that changes.
#include "workbench/app/main.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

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
#include "workbench/app/application.h"
#include "workbench/app/first_frame.h"
#include "workbench/app/flags.h"
#include "workbench/app/storage.h"

namespace pelko {

namespace {

namespace ui = navo::ui;

// The framework window's side of the post queue: each update runs on the main thread's queue
// and then asks the window for a new frame.
class FramePostWindow : public PostWindow {
 public:
  explicit FramePostWindow(Application& app) : app_(app) {}
  void update(std::function<void()> fn) override {
    navo::postMain([this, fn = std::move(fn)] {
      fn();
      app_.services().Invalidate();
    });
  }

 private:
  Application& app_;
};

// A fatal start-up failure: logged with the date and time; the process ends with status 1.
int fatal(std::string_view message) {
  base::LogLine(message);
  return 1;
}

// The chrome as the probe file describes it.
std::string probeJson(const StatusFrame& f, const SharedColors& colors) {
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
      {"visible", status},
      {"editorColor", fmt::format("#{:02x}{:02x}{:02x}", colors.editor.R, colors.editor.G, colors.editor.B)}};
  return doc.dump();
}

// Hands each launch of a later start to the UI thread, in arrival order, until the server closes.
void readLaunches(std::stop_token stop, instance::Server& server, Application& app,
                  std::shared_ptr<navo::Window> window) {
  while (auto request = server.Next(stop)) {
    navo::onMain([&app, window, paths = request->Paths] {
      if (!paths.empty()) app.reportError("Launch: opening paths is not available yet");
      window->Show();
      window->Focus();
      app.services().Invalidate();
    });
  }
}

}  // namespace

int Main(int argc, char** argv, std::string_view version) {
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (!args.empty() && args[0] == "--demo-agent") {
    std::fprintf(stderr, "the demo agent is not available yet\n");
    return 1;
  }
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
  if (auto wd = base::WorkingDir(); !wd) return fatal(wd.error().Message());

  std::string state = flags.state;
  if (state.empty()) {
    auto config = base::UserConfigDir();
    if (!config) return fatal(config.error().Message());
    state = defaultStateDirectory(*config, kReleaseChannel);
  }
  if (auto st = configureReleaseStorage(state); !st) return fatal(st.error().Message());

  auto acquired = instance::Acquire(state, {}, std::nullopt);
  if (!acquired) return fatal(acquired.error().Message());
  if (acquired->forwarded) return 0;
  std::unique_ptr<instance::Server> server = std::move(acquired->server);

  auto app = std::make_unique<Application>();
  app->prefs().setStoreRoot(state);
  // The legacy editor.json gives the Vim switch the workbench defaults start from.
  app->prefs().loadLegacyEditorPreferences();
  app->prefs().ensureSettings();
  if (!kReleaseVersion.empty()) navo::App.SetVersion(std::string(kReleaseVersion));

  std::string report = base::GetEnv("PELKO_FIRST_FRAME_REPORT").value_or("");
  bool exitAfterFirst = base::GetEnv("PELKO_EXIT_AFTER_FIRST_FRAME").value_or("") == "1";
  std::string probe = base::GetEnv("PELKO_TEST_PROBE").value_or("");
  std::jthread launchReader;

  navo::App.WhenReady([&] {
    navo::WindowOptions o;
    o.Title = "Pelko Code";
    o.Width = 800;
    o.Height = 600;
    Application* a = app.get();
    auto lastProbe = std::make_shared<std::string>();
    ui::Content content = ui::View([a, probe, lastProbe](ui::Context& c) {
      // The toolkit's window host lays text out with its fixed stand-in measurer unless given
      // one; the window measures with the text system it paints with, so texts fit their boxes.
      static ui::SystemTextMeasurer systemMeasurer;
      if (ui::Engine* rt = c.runtime(); rt != nullptr && rt->measurer != &systemMeasurer)
        rt->measurer = &systemMeasurer;
      a->drainPosts();
      a->view(c);
      if (probe.empty()) return;
      std::string now = probeJson(a->chrome().lastFrame(), a->chrome().colors());
      if (now == *lastProbe) return;
      *lastProbe = now;
      // A test hook: readers want it soon, not durable, so it is not flushed to the disk.
      base::AtomicWriteOptions quick;
      quick.sync = false;
      if (auto st = base::WriteFileAtomic(probe, now, quick); !st) base::LogLine("probe: " + st.error().Message());
    });
    o.Content = [content](navo::surface::Conn* conn) { content.AttachContent(conn); };
    auto w = navo::NewWindow(o);
    a->setPostWindow(std::make_shared<FramePostWindow>(*a));
    a->setNativeWindow(true);
    a->prefs().startSettingsWatch();
    a->keys().startKeybindingsWatch();
    a->prefs().applyPreferences();
    navo::App.OnQuit([s = server.get(), a] {
      s->Close();
      a->prefs().stopSettingsWatch();
      a->keys().stopKeybindingsWatch();
    });
    launchReader =
        std::jthread([s = server.get(), a, w](std::stop_token stop) { readLaunches(stop, *s, *a, w); });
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
  if (!run) return fatal(run.error().Message());
  return 0;
}

}  // namespace pelko
