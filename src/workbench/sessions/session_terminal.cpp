// Starting a session view's terminal and the hooks that bring its events back to the window.
#include "workbench/sessions/session_terminal.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/strings.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/prefs/prefs.h"
#include "workbench/remote/remote.h"

namespace pelko {

namespace term = navo::plugins::terminal;

namespace {
// The grid of a terminal never laid out (the terminal's own default).
constexpr int kDefaultCols = 80, kDefaultRows = 24;
}  // namespace

term::Options terminalOptions(const oskel::settings::Prefs& prefs, const std::string& folder,
                              std::vector<std::string> command) {
  term::Options o;
  o.Command = std::move(command);
  // A remote command line changes folder on the host itself; the local process starts in home.
  o.Dir = oskel::remote::Is(folder) ? std::string() : folder;
  o.Font = terminalFont(prefs);
  TerminalThemes themes = terminalThemes(prefs.Theme);
  o.Theme = themes.light;
  o.DarkTheme = themes.dark;
  o.CopyOnSelect = prefs.TerminalCopyOnSelect ? term::CopyOnSelect::CopyOnSelectClipboard
                                              : term::CopyOnSelect::CopyOnSelectOff;
  o.ClipboardRead = term::ClipboardAccess::ClipboardAsk;
  return o;
}

std::string pasteStatusText(const term::PasteProgress& p, const std::string& name) {
  switch (p.Status) {
    case term::PasteStatus::PasteOffered:
      return "Paste offered to " + name;
    case term::PasteStatus::PasteSending:
      return fmt::format("Pasting to {} · {} / {} bytes", name, p.Sent, p.Total);
    case term::PasteStatus::PasteReceived:
      return "Paste received by " + name;
    case term::PasteStatus::PasteNotRead:
      return "Paste not read yet by " + name;
    case term::PasteStatus::PasteUnsupported:
      return "This program does not accept image/file paste; use a program with clipboard or bracketed-paste "
             "support";
  }
  return {};
}

void terminalAlert(Application& app, SessionView& view, const std::string& text) {
  if (!view.standalone && view.data && app.workspaceClosed(view.data->Project, view.data->Dir)) return;
  view.attention += 1;
  view.message = text;
  if (view.standalone) {
    if (auto owner = view.owner.lock()) owner->message = text;
  }
}

namespace {

// The last line of a terminal's text holding more than blanks, without its trailing blanks.
std::string lastTextLine(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find_last_of('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
    line = base::TrimSpace(line);
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    text = text.substr(0, nl);
  }
  return {};
}

// A negative code with the terminal showing why: the program never started (its folder or
// program is missing), a start failure rather than an exit. Whether it started.
bool judgeExit(Application& app, SessionView& v, int64_t code) {
  std::string why = code < 0 && v.term ? lastTextLine(v.term->Text()) : std::string();
  if (!why.empty()) {
    v.message = "Start failed";
    app.reportError("Terminal error: " + why);
    return false;
  }
  terminalAlert(app, v, fmt::format("Process exited ({})", code));
  return true;
}

// The hooks a terminal calls from its own tasks: each posts to the window and acts only while the
// view still has the launch's generation.
void bindHooks(Application& app, const SessionViewPtr& view, int64_t g, term::Options& o) {
  std::shared_ptr<PostGate> gate = app.remote().gate();
  std::weak_ptr<SessionView> weak = view;
  Application* window = &app;
  auto onView = [gate, weak, g, window](std::function<void(Application&, SessionView&)> fn) {
    gate->post([weak, g, window, fn = std::move(fn)] {
      auto v = weak.lock();
      if (!v || v->generation != g) return;
      fn(*window, *v);
    });
  };
  o.OnBell = [onView] {
    onView([](Application& a, SessionView& v) { terminalAlert(a, v, "Bell · needs attention"); });
  };
  o.OnNotify = [onView](const std::string& title, const std::string& body) {
    std::string text = std::string(base::TrimSpace(title + " " + body));
    onView([text](Application& a, SessionView& v) { terminalAlert(a, v, text); });
  };
  o.OnExit = [onView, weak](int64_t code) {
    onView([code, weak](Application& a, SessionView& v) {
      a.remote().cancelTerminalTransfers(weak.lock());
      v.running = false;
      // A process that failed to start can end before the start's result reaches the window; its
      // reason is read once the terminal is the view's.
      if (code < 0 && !v.term) {
        v.exitBeforeTerminal = code;
        return;
      }
      judgeExit(a, v, code);
    });
  };
  o.OnPasteStatus = [onView](term::PasteProgress p) {
    onView([p](Application& a, SessionView& v) {
      if (!v.running || !v.data) return;
      a.setStatus(pasteStatusText(p, v.data->Name));
    });
  };
  // Keys come on the UI thread from the terminal element: the workbench's key route first.
  o.OnKey = [window, weak, g](navo::ui::Modifiers mods, navo::ui::Key key) {
    auto v = weak.lock();
    if (!v) return false;
    return window->keys().terminalKey(Remote::terminalId(v.get()), static_cast<uint64_t>(g), mods, key);
  };
  // Links to loopback ports of a host go through a forward; others are the terminal's own.
  o.OpenLink = [window, weak](const std::string& link) {
    auto v = weak.lock();
    return v && window->remote().remoteTerminalLink(terminalDirectory(*v), link);
  };
  // Files and images pasted into an ssh terminal are uploaded to the host first.
  o.OnPaste = [window, weak, g](const term::Data& content) {
    return window->remote().terminalPaste(weak.lock(), g, content);
  };
}

}  // namespace

std::pair<int, int> startingGrid(Application& app, const SessionView& view) {
  if (view.term) return view.term->Size();
  FolderWorkspace* ws = app.columns().fileSpace();
  if (ws == nullptr) return {kDefaultCols, kDefaultRows};
  auto gridOf = [&](const SessionViewPtr& peer) -> std::optional<std::pair<int, int>> {
    if (!peer || peer.get() == &view || !peer->term) return std::nullopt;
    return peer->term->Size();
  };
  // A column shows its terminals one at a time in one box: a peer there has the view's grid.
  bool inColumn = false;
  for (const ColumnPtr& col : ws->cols.columns) {
    std::vector<TerminalPtr> tabs = col->terminals;
    if (col->terminal) tabs.insert(tabs.begin(), col->terminal);
    auto isView = [&](const TerminalPtr& t) { return Remote::viewOf(t).get() == &view; };
    if (std::none_of(tabs.begin(), tabs.end(), isView)) continue;
    inColumn = true;
    for (const TerminalPtr& t : tabs) {
      if (auto grid = gridOf(Remote::viewOf(t))) return *grid;
    }
    break;
  }
  // So does the folder's terminal panel, for the shells held by no column.
  if (!inColumn) {
    for (const SessionViewPtr& shell : app.remote().rootShells(ws->root).terminals) {
      if (app.remote().terminalColumn(*ws, shell)) continue;
      if (auto grid = gridOf(shell)) return *grid;
    }
  }
  return {kDefaultCols, kDefaultRows};
}

void launchWithResult(Application& app, const SessionViewPtr& view, std::vector<std::string> command,
                      std::function<void(bool)> done) {
  app.prefs().ensureSettings();
  oskel::settings::Prefs prefs = app.prefs().current();
  if (app.busy() || !view || view->running) return;
  const std::pair<int, int> grid = startingGrid(app, *view);
  const int64_t g = ++view->generation;
  view->running = true;
  app.remote().cancelTerminalTransfers(view);
  if (view->term) {
    // The earlier terminal (exited or failed) is closed first; it counts as running in its
    // folder until its process has really ended.
    app.remote().trackTerminal(*view, view->term);
    (void)view->term->Close();
    view->term.reset();
  }
  view->message = "Running";
  view->exitBeforeTerminal.reset();
  const std::string folder = terminalDirectory(*view);
  term::Options options = terminalOptions(prefs, folder, std::move(command));
  bindHooks(app, view, g, options);
  std::weak_ptr<SessionView> weak = view;
  Application* window = &app;
  app.job("Starting Ghostty terminal…",
          [options = std::move(options), grid, weak, g, window, folder,
           done = std::move(done)](std::stop_token) mutable -> base::Result<std::function<void()>> {
            auto made = term::Terminal::New(std::move(options));
            if (made) {
              std::shared_ptr<term::Terminal> t = *made;
              // Sizing the new terminal starts its process now, at its starting grid.
              t->Resize(grid.first, grid.second);
              return std::function<void()>([t, weak, g, window, folder, done] {
                Remote& remote = window->remote();
                auto v = weak.lock();
                if (!v || v->generation != g || !remote.knownTerminal(v)) {
                  // Stale: counted in its folder until its process ends, and closed at once.
                  remote.trackTerminal(folder, t);
                  (void)t->Close();
                  return;
                }
                v->term = t;
                remote.trackTerminal(folder, t);
                window->prefs().applyPreferences();
                if (auto code = std::exchange(v->exitBeforeTerminal, std::nullopt)) {
                  // The process has already ended: a start failure is reported as one.
                  if (!judgeExit(*window, *v, *code)) {
                    if (done) done(false);
                    return;
                  }
                }
                window->setStatus("Terminal started · " + (v->data ? v->data->Name : std::string()));
                if (done) done(true);
              });
            }
            base::Error err = made.error();
            return std::function<void()>([err, weak, g, window, done] {
              auto v = weak.lock();
              if (!v || v->generation != g) return;
              if (!window->remote().knownTerminal(v)) return;
              v->running = false;
              v->message = "Start failed";
              window->reportError("Terminal error: " + err.Message());
              if (done) done(false);
            });
          });
}

}  // namespace pelko
