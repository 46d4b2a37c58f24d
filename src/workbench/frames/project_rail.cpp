// The project rail's logic: initials and badges, the window's project order in the state file and
// its restore, moving project tabs between frames, and opening folders dropped on a rail.
#include "workbench/frames/project_rail.h"

#include <algorithm>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/remote/location.h"
#include "oskel/settings/settings.h"
#include "workbench/app/application.h"
#include "workbench/frames/folder_identity.h"
#include "workbench/frames/window_group.h"

namespace pelko {

namespace {

// Unicode white space (property White_Space).
bool whiteSpace(char32_t r) {
  // The range ends at U+200A, so a zero-width space (U+200B) does not part two words.
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F ||
         r == 0x3000;
}

}  // namespace

// Dashes, underscores and dots become spaces, and a space goes between a lower-case and an
// upper-case ASCII letter: "myApp-core" gives "my App core". "HTTPServer" stays one word, as no
// lower-case letter comes before the S.
std::string projectWords(std::string_view name) {
  std::string out;
  char32_t last = 0;
  for (size_t i = 0; i < name.size();) {
    base::Decoded d = base::DecodeRune(name, i);
    if (d.size == 0) break;
    char32_t r = d.rune;
    if (r == '-' || r == '_' || r == '.') {
      out += ' ';
      // Remembering a space keeps a capital after a separator from adding a second one: "foo-Bar"
      // gives "foo Bar".
      last = ' ';
    } else {
      if (r >= 'A' && r <= 'Z' && last >= 'a' && last <= 'z') out += ' ';
      out.append(name.substr(i, d.size));
      last = r;
    }
    i += d.size;
  }
  return out;
}

// Takes the first character of each of the first two words, in upper case: "myApp-core" gives
// "MA", "tools" gives "T". A name that is empty or holds only separators gives "?".
std::string projectInitials(std::string_view name) {
  std::string words = projectWords(name);
  std::string out;
  int taken = 0;
  bool inWord = false;
  for (size_t i = 0; i < words.size() && taken < 2;) {
    base::Decoded d = base::DecodeRune(words, i);
    if (d.size == 0) break;
    if (whiteSpace(d.rune)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      base::AppendRune(out, base::unicode::ToUpper(d.rune));
      ++taken;
    }
    i += d.size;
  }
  return out.empty() ? "?" : out;
}

// The text has at most two digits: 7 gives "7", 250 gives "99", and 0 or less gives no badge.
std::string railBadge(int64_t count) {
  if (count <= 0) return {};
  return count >= 100 ? "99" : std::to_string(count);
}

// The id keeps the keys of one folder shown in two windows apart: id 7 with "/src/a" gives
// "native-7:/src/a", and without a folder "native-loose-7".
std::string projectRailKey(int64_t id, const std::string& folder) {
  if (folder.empty()) return "native-loose-" + std::to_string(id);
  return "native-" + std::to_string(id) + ":" + folder;
}

// For a remote location only its path counts. Closing separators go first, so "/srv/app/" gives
// "app" rather than an empty name.
std::string folderName(const std::string& folder) {
  oskel::remote::SplitLocation loc = oskel::remote::Split(folder);
  std::string path = loc.remote ? loc.path : folder;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// ---- the project order ----

bool Frames::keepProjectOrder() {
  app_.prefs().ensureSettings();
  oskel::settings::Settings* settings = app_.prefs().settings();
  // Without settings there is nothing to store, and that counts as success.
  if (settings == nullptr) return true;
  std::vector<std::string> kept = settings->state().ProjectOrder;
  if (WindowGroup* g = app_.group()) {
    settings->state().ProjectOrder = g->projectOrderRoots(app_.projects(), kept);
    // Done before PersistState, so the order and the frame records reach the file in one write.
    g->rememberNativeFrames();
  } else {
    settings->state().ProjectOrder = app_.projects();
  }
  if (auto st = settings->PersistState(); !st) {
    settings->state().ProjectOrder = std::move(kept);
    app_.reportError("Project order: " + st.error().Message());
    return false;
  }
  return true;
}

// Merges the saved order with the current projects, then settles which project is active. Saved
// folders come first in their order, current ones not among them follow, and closed folders and
// duplicates are left out.
void Frames::restoreProjectOrder() {
  oskel::settings::Settings* settings = app_.prefs().settings();
  if (settings == nullptr) return;
  oskel::settings::State& st = settings->state();
  if (app_.explicitFolder() && !app_.project().empty()) {
    // An explicitly opened folder loses its closed mark first, or the filter below would drop it.
    std::erase(st.ClosedProjects, app_.project());
    if (auto it = st.Sessions.find(app_.project()); it != st.Sessions.end()) it->second.Closed = false;
  }
  auto closed = [&](const std::string& p) {
    return std::find(st.ClosedProjects.begin(), st.ClosedProjects.end(), p) != st.ClosedProjects.end();
  };
  std::vector<std::string> list;
  const std::vector<std::string>& current = app_.projects();
  for (const std::string& p : st.ProjectOrder) {
    // The limit holds for the saved part only; current projects are still appended after 64 saved
    // ones.
    if (list.size() >= 64) break;
    if (!validFrameRoot(p) || std::find(list.begin(), list.end(), p) != list.end() || closed(p)) continue;
    list.push_back(p);
    // Folders known only from the state file are marked, and showProject opens these through
    // openFolderPath.
    if (std::find(current.begin(), current.end(), p) == current.end()) restoredProjects_.insert(p);
  }
  for (const std::string& p : current) {
    if (std::find(list.begin(), list.end(), p) == list.end() && !closed(p)) list.push_back(p);
  }
  std::string active = app_.project();
  app_.setProjects(list, active);
  if (!app_.explicitFolder()) {
    // A stored empty value differs from a missing one: empty leaves no project active, while
    // missing goes on to the fallbacks below.
    if (st.ActiveProject.has_value()) {
      const std::string value = *st.ActiveProject;
      app_.setProjects(list, "");
      app_.setSelectedIndex(-1);
      restorePending_.clear();
      if (value.empty() || std::find(list.begin(), list.end(), value) == list.end() ||
          oskel::remote::Is(value))
        return;
      const auto& views = app_.sessionViews();
      for (size_t i = 0; i < views.size(); ++i) {
        const SessionViewPtr& v = views[i];
        // The project becomes active at once only together with its saved session; without that
        // session it is kept as pending.
        if (v && v->data && v->data->Project == value && v->data->ID == st.ActiveSession &&
            !app_.workspaceClosed(value, v->data->Dir)) {
          app_.setProjects(list, value);
          app_.setSelectedIndex(static_cast<int>(i));
          return;
        }
      }
      restorePending_ = value;
      return;
    }
    if (!active.empty() && closed(active)) {
      app_.setProjects(list, "");
      app_.setSelectedIndex(-1);
    }
  }
  if (app_.project().empty()) {
    for (const std::string& p : list) {
      // The first local folder is taken; remote ones are passed over.
      if (!oskel::remote::Is(p)) {
        restorePending_ = p;
        break;
      }
    }
  }
}

// ---- moving tabs ----

bool NativeFrame::closable(Application& t) {
  return !t.windowUnavailable() && !t.busy() && t.fileBusyRoot().empty() && t.hunkBusyRoot().empty() &&
         t.scm().sourceBusyScope().empty() && t.frames().scopeClose() == nullptr && !t.anySaving();
}

// Puts dragged in front of target, or at the end when target is null; the source may be this same
// frame. Memory is changed first and then saved, and a failed save puts the old state back.
bool NativeFrame::moveProject(Application* dragged, Application* target) {
  if (dragged == nullptr || dragged == target || dragged->nativeClosed() || dragged->frames().nativeClosing())
    return false;
  NativeFrame* source = dragged->frames().nativeFrame();
  if (source == nullptr || source->closing || &source->g != &g || closing || merged) return false;
  if (target != nullptr && !hasTab(target)) return false;
  if (!source->hasTab(dragged)) return false;
  if (g.anyOperation()) {
    dragged->setStatus("Wait for file operations before moving a project.");
    return false;
  }
  Application* seed = g.seedWindow();
  oskel::settings::Settings* settings = seed != nullptr ? seed->prefs().settings() : nullptr;
  if (settings == nullptr) return false;
  // The whole state is copied because both the project order and the frame records change below.
  const oskel::settings::State oldState = settings->state();
  const std::vector<Application*> oldSource = source->tabs, oldTabs = tabs;
  Application* oldSourceActive = source->active;
  const int64_t oldHost = dragged->frames().nativeHostID();
  const bool oldBlurred = dragged->frames().blurred();
  const uint64_t failures = dragged->failures();
  const bool between = source != this;
  if (between) {
    dragged->frames().parkNativeProject();
    // A risen failure count shows that parking went wrong. It is checked before the tab lists
    // change, so leaving here needs no rollback.
    if (dragged->failures() != failures) return false;
  }
  std::erase(source->tabs, dragged);
  // Looked up after the erase, since erasing from the same list would invalidate the position.
  // With tabs A, B, C, dragging C onto A gives C, A, B.
  auto at = target != nullptr ? std::find(tabs.begin(), tabs.end(), target) : tabs.end();
  tabs.insert(at, dragged);
  if (between) {
    // Set before rememberNativeFrames, which takes the host id of the record from the window's
    // frame.
    dragged->frames().setNativeFrame(this);
    dragged->frames().setNativeHostID(id);
    if (win) dragged->setPostWindow(win->postWindow());
  }
  std::vector<std::string> roots;
  for (Application* t : tabs) roots.insert(roots.end(), t->projects().begin(), t->projects().end());
  settings->state().ProjectOrder = g.projectOrderRoots(roots, oldState.ProjectOrder);
  g.rememberNativeFrames();
  if (auto st = settings->PersistState(); !st) {
    settings->state() = oldState;
    source->tabs = oldSource;
    tabs = oldTabs;
    source->active = oldSourceActive;
    dragged->frames().setNativeFrame(source);
    dragged->frames().setNativeHostID(oldHost);
    dragged->frames().setBlurred(oldBlurred);
    if (source->win) dragged->setPostWindow(source->win->postWindow());
    dragged->reportError("Project order: " + st.error().Message());
    return false;
  }
  if (!between) {
    if (dragged != active) dragged->frames().setBlurred(true);
    if (win) win->redraw();
    return true;
  }
  // A source that lost its active tab falls back to its first remaining one.
  if (source->active == dragged) source->active = source->tabs.empty() ? nullptr : source->tabs.front();
  if (source->tabs.empty()) {
    // An emptied frame is marked merged, which makes moveProject refuse it as a destination.
    // Without a window it is taken out of the group here, so source must not be used after that.
    source->merged = true;
    if (source->win) {
      source->win->close();
    } else {
      std::erase_if(g.frames, [source](const NativeFramePtr& f) { return f.get() == source; });
    }
  }
  dragged->showLaunchWindow();
  return true;
}

// The folders are looked up inside a job, which returns the function that does the switching. The
// job holds its own copy of the lookup and of the paths.
void NativeFrame::openRailFolders(const std::vector<std::string>& paths) {
  if (active == nullptr || closing || active->busy()) return;
  Application* a = active;
  auto lookup = std::make_shared<FolderLookup>(a->frames().folderLookup());
  a->job("Opening project folders…",
         [a, lookup, paths](std::stop_token) -> base::Result<std::function<void()>> {
           std::vector<FolderResolution> found;
           for (const std::string& p : paths) {
             auto info = base::Stat(p);
             // A path that is missing or no directory is skipped, but a failed resolve ends the
             // job with its error, and then none of the folders is opened.
             if (!info || !info->IsDir()) continue;
             found.push_back(TRY(lookup->resolve(p)));
           }
           return [a, found] {
             for (const FolderResolution& r : found) a->switchFolder(r.folder, r.repository);
           };
         });
}

}  // namespace pelko

// ---- the rail's marks and switching projects ----

namespace pelko {

std::string Frames::projectRailTip(const std::string& folder) {
  std::string tip = folder.empty() ? "Loose files" : oskel::remote::Display(folder);
  std::string message;
  app_.remote().eachTerminal([&](const SessionViewPtr& v) {
    // The first non-empty message of a terminal of this folder that wants attention wins; later
    // ones are ignored.
    if (!message.empty() || !v || !v->data || v->attention <= 0 || v->data->Project != folder) return;
    message = v->message;
  });
  if (!message.empty()) tip += "\n" + message;
  return tip;
}

// Adds up the attention of all the folder's terminals: two with 1 and 3 give 4.
int64_t Frames::projectAttention(const std::string& folder) {
  int64_t n = 0;
  app_.remote().eachTerminal([&](const SessionViewPtr& v) {
    if (v && v->data && v->data->Project == folder) n += v->attention;
  });
  return n;
}

bool Frames::projectDirty(const std::string& folder) {
  if (app_.dirtyRoot(folder)) return true;
  for (const SessionViewPtr& v : app_.sessionViews()) {
    // Sessions may work in a directory other than the project folder, so theirs is checked as
    // well; standalone ones do not count.
    if (v && v->data && !v->standalone && v->data->Project == folder && app_.dirtyRoot(v->data->Dir))
      return true;
  }
  return false;
}

// Shows the first session of the project whose workspace is open, or the folder's files if there
// is none. A project still marked as restored takes the openFolderPath route instead.
void Frames::showProject(const std::string& folder) {
  if (restoredProjects_.contains(folder)) {
    openFolderPath(folder);
    return;
  }
  app_.addProject(folder);
  app_.setSelectedIndex(-1);
  const auto& views = app_.sessionViews();
  for (size_t i = 0; i < views.size(); ++i) {
    const SessionViewPtr& v = views[i];
    if (v && v->data && !v->standalone && v->data->Project == folder &&
        !app_.workspaceClosed(folder, v->data->Dir)) {
      app_.selectSession(static_cast<int>(i));
      return;
    }
  }
  app_.showFolderFiles(folder);
  if (auto st = keepActiveProject(); !st) app_.reportError("Active project: " + st.error().Message());
}

}  // namespace pelko
