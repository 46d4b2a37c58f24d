// The restore check: every saved frame verified in turn against the windows start-up restored
// (projects, current project, saved text tabs down to the bytes on disk), a screenshot of each,
// then the report; the caller ends the run.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/log.h"
#include "base/strings.h"
#include "navo/app.h"
#include "navo/queue.h"
#include "navo/window.h"
#include "workbench/app/application.h"
#include "workbench/columns/layout_path.h"
#include "workbench/files/workspace.h"
#include "workbench/frames/window_group.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/native_report.h"
#include "workbench/selftest/threads.h"

namespace pelko {

namespace {

using namespace std::chrono_literals;
using SavedFrame = oskel::settings::NativeFrame;
using Json = nlohmann::json;  // keys in byte order

constexpr std::string_view kNotReady = "native restore or saved tabs did not become ready";

// How long the check waits for the restored windows and tabs to become ready: 30 s, or the
// milliseconds of PELKO_TEST_RESTORE_WAIT_MS (a test hook, so that a test of a check that can never
// pass waits out a short deadline rather than the whole one).
std::chrono::milliseconds restoreWait() {
  int64_t ms = 0;
  if (auto v = base::GetEnv("PELKO_TEST_RESTORE_WAIT_MS"); v && base::ParseInt(*v, ms) && ms > 0)
    return std::chrono::milliseconds(ms);
  return 30s;
}

struct RestoreCheck {
  std::weak_ptr<WindowGroup> group;
  std::string reportPath;
  std::optional<std::vector<SavedFrame>> frames;
  std::function<void(bool)> finished;
  CheckThreads* threads = nullptr;  // owns the driver and the captures
  std::chrono::steady_clock::time_point deadline;
  // UI thread only.
  size_t next = 0;
  bool done = false;
  bool capturing = false;
  // The stop signal the driver task watches.
  std::atomic<bool> stop{false};
};

Application* restoredWindow(WindowGroup& g, int64_t id) {
  for (Application* w : g.windows) {
    if (w->frames().nativeFrameID() == id) return w;
  }
  return nullptr;
}

// The document of the workspace open on the path, or null.
DocumentPtr openDocument(FileWorkspace& ws, const std::string& path) {
  if (path.empty()) return nullptr;
  std::string id = fileIdentity(path);
  for (const DocumentPtr& d : ws.docs) {
    if (d && fileIdentity(d->Path()) == id) return d;
  }
  return nullptr;
}

}  // namespace

bool restoredTabMatchesDisk(const oskel::editor::Document& doc, const std::string& path) {
  auto disk = base::ReadFile(path);
  if (!disk) return false;
  std::string text = doc.Text();
  if (doc.UsesCRLF() && text.find("\r\n") == std::string::npos) {
    std::string crlf;
    for (char ch : text) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    text = std::move(crlf);
  }
  bool diskCRLF = disk->find("\r\n") != std::string::npos;
  return text == *disk && !doc.Dirty() && doc.UsesCRLF() == diskCRLF;
}

bool restoreWindowsPresent(WindowGroup& g, const std::vector<SavedFrame>& frames, size_t frameworkWindows) {
  const size_t n = frames.size();
  Application* seed = g.seedWindow();
  if (n < 2 || seed == nullptr) return false;
  const size_t expected = seed->prefs().current().ProjectTabs ? 1 : n;
  return frameworkWindows == expected && g.windows.size() == n;
}

namespace {

// Whether the saved frame is shown as saved; false means wait. May raise the window.
bool frameReady(WindowGroup& g, const SavedFrame& saved) {
  Application* w = restoredWindow(g, saved.Id);
  if (w == nullptr) return false;
  NativeFrame* f = w->frames().nativeFrame();
  if (f == nullptr) return false;
  if (f->active != w) {
    w->showLaunchWindow();
    return false;
  }
  if (f->shown != w) return false;
  Application* seed = g.seedWindow();
  if (seed == nullptr || w->sessions().store() != g.store ||
      w->prefs().settings() != seed->prefs().settings())
    return false;
  if (w->projects() != saved.Projects || w->project() != saved.ActiveProject) return false;
  FileWorkspace* ws = w->files().find(w->files().fileRoot());
  if (ws == nullptr || ws->layout == nullptr || !ws->layout->loaded || ws->layout->restoring ||
      ws->layout->failed)
    return false;
  oskel::settings::Settings* s = w->prefs().settings();
  if (s == nullptr) return false;
  auto it = s->state().Sessions.find(ws->root);
  if (it == s->state().Sessions.end() || it->second.Columns.empty()) return false;
  for (const oskel::settings::Column& col : it->second.Columns) {
    for (const oskel::settings::Tab& tab : col.Tabs) {
      std::string path = layoutTabPath(localPathRules(), ws->root, tab);
      DocumentPtr doc = openDocument(*ws, path);
      if (doc == nullptr || !restoredTabMatchesDisk(*doc, path)) return false;
    }
  }
  return true;
}

Json frameJson(const SavedFrame& f) {
  Json o = Json::object();
  if (f.HostId != 0) o["hostId"] = f.HostId;
  o["id"] = f.Id;
  if (!f.Projects.empty()) o["projects"] = f.Projects;
  if (!f.ActiveProject.empty()) o["activeProject"] = f.ActiveProject;
  if (!f.ActiveSession.empty()) o["activeSession"] = f.ActiveSession;
  return o;
}

Json actualJson(Application& w) {
  Json o = Json::object();
  std::string root = w.files().fileRoot();
  o["id"] = w.frames().nativeFrameID();
  o["project"] = w.project();
  o["projects"] = w.projects();
  o["root"] = root;
  o["status"] = w.status();
  if (FileWorkspace* ws = w.files().find(root)) {
    o["docs"] = ws->docs.size();
    if (ws->layout) {
      o["loaded"] = ws->layout->loaded;
      o["restoring"] = ws->layout->restoring;
      o["failed"] = ws->layout->failed;
    }
  }
  return o;
}

void finishRestore(const std::shared_ptr<RestoreCheck>& check, const std::optional<std::string>& error) {
  if (check->done) return;
  check->done = true;
  check->stop = true;
  auto g = check->group.lock();
  Json report = Json::object();
  report["passed"] = !error.has_value();
  report["native_windows"] = navo::Windows().size();
  if (check->frames) {
    Json frames = Json::array();
    for (const SavedFrame& f : *check->frames) frames.push_back(frameJson(f));
    report["frames"] = frames;
  } else {
    report["frames"] = nullptr;
  }
  if (error) {
    report["error"] = *error;
    Json actual = Json::array();
    if (g) {
      for (Application* w : g->windows) actual.push_back(actualJson(*w));
    }
    report["actual"] = actual;
  }
  bool written = true;
  if (auto st = writeNativeReport(check->reportPath, report, 0600); !st) {
    written = false;
    if (Application* seed = g ? g->seedWindow() : nullptr) {
      seed->reportError(st.error().Message());
    } else {
      base::LogLine(st.error().Message());
    }
  }
  // The caller decides whether the run ends here (it does not while a smoke test runs beside).
  if (check->finished) check->finished(written && !error);
}

void restoreStep(const std::shared_ptr<RestoreCheck>& check) {
  if (check->done || check->capturing) return;
  if (std::chrono::steady_clock::now() > check->deadline) return finishRestore(check, std::string(kNotReady));
  auto g = check->group.lock();
  if (!g) return;
  const std::vector<SavedFrame> none;
  const std::vector<SavedFrame>& frames = check->frames ? *check->frames : none;
  const size_t n = frames.size();
  if (!restoreWindowsPresent(*g, frames, navo::Windows().size())) return;
  if (check->next == n) {
    Application* front = g->front();
    if (front != nullptr && front->frames().nativeFrameID() == frames[0].Id)
      return finishRestore(check, std::nullopt);
    if (Application* first = restoredWindow(*g, frames[0].Id)) first->showLaunchWindow();
    return;
  }
  const SavedFrame& saved = frames[check->next];
  if (!frameReady(*g, saved)) return;
  Application* w = restoredWindow(*g, saved.Id);
  std::shared_ptr<navo::Window> fw = frameworkWindowOf(*w);
  if (!fw) return;
  check->capturing = true;
  std::string path = fmt::format("{}.{}.png", check->reportPath, saved.Id);
  check->threads->start([check, fw, path](std::stop_token stop) {
    base::Status st = writeWindowCapture(stop, *fw, path);
    onMainUnless(stop, [&] {
      if (check->done) return;
      if (!st) return finishRestore(check, st.error().Message());
      ++check->next;
      check->capturing = false;
      // The next frame is looked at now rather than at the next tick: a frame's check waits for
      // no one but its capture.
      restoreStep(check);
    });
  });
}

}  // namespace

void smokeNativeRestore(WindowGroup& group, CheckThreads& threads, const std::string& reportPath,
                        std::optional<std::vector<SavedFrame>> frames, std::function<void(bool)> finished) {
  auto check = std::make_shared<RestoreCheck>();
  check->group = group.weak_from_this();
  check->threads = &threads;
  check->reportPath = reportPath;
  check->frames = std::move(frames);
  check->finished = std::move(finished);
  check->deadline = std::chrono::steady_clock::now() + restoreWait();
  threads.start([check](std::stop_token stop) {
    // One step at a time: the next tick waits until this one has run.
    while (!check->stop && sleepFor(stop, 100ms) && onMainUnless(stop, [&] { restoreStep(check); })) {
    }
  });
}

}  // namespace pelko
