// Attention navigation: every terminal of every window that rang, notified or exited, in a fixed
// order (windows in group order; in each, its sessions, then the shells of its folders by folder
// key), and one cursor that "Next attention" moves through them, wrapping around.
#include <set>

#include "navo/ui/paint/svg.h"

#include "workbench/app/application.h"
#include "workbench/sessions/sessions.h"

namespace pelko {

namespace ui = navo::ui;

ui::Element sessionIconButton(ui::Context& c, const oskel::theme::Palette& pal,
                              const std::shared_ptr<ui::SVG>& icon, std::string_view label, bool disabled,
                              std::function<void()> onClick);

namespace {

// Lucide's "check" icon (ISC License, Copyright (c) Lucide Icons and Contributors).
const std::shared_ptr<ui::SVG>& checkIcon() {
  static const std::shared_ptr<ui::SVG> icon = ui::MustParseSVG(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )svg"
      R"svg(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)svg"
      R"svg(<path d="M20 6 9 17l-5-5"/></svg>)svg");
  return icon;
}

}  // namespace

std::vector<AttentionTarget> Sessions::attentionTargets(std::vector<Application*>* windows) const {
  std::vector<AttentionTarget> out;
  app_.eachWindow([&](Application& w) {
    if (windows != nullptr) windows->push_back(&w);
    if (w.windowUnavailable()) return;
    std::set<const SessionView*> taken;
    auto consider = [&](const SessionViewPtr& v) {
      if (!v || !v->data || taken.contains(v.get()) || v->attention < 1) return;
      if (!w.knownTerminal(v)) return;
      if (!v->standalone && w.workspaceClosed(v->data->Project, v->data->Dir)) return;
      taken.insert(v.get());
      out.push_back({&w, v});
    };
    for (const SessionViewPtr& v : w.sessionViews()) consider(v);
    // The folder keys ascend: the map is ordered by them.
    for (const auto& [folder, shells] : w.folderShells()) {
      if (!folder.empty() && w.workspaceClosed(folder, folder)) continue;
      for (const SessionViewPtr& sh : shells) consider(sh);
    }
  });
  return out;
}

base::Status Sessions::navigateAttention() {
  std::vector<Application*> windows;
  std::vector<AttentionTarget> targets = attentionTargets(&windows);
  if (targets.empty()) {
    attentionCursor_.reset();
    app_.setStatus("No sessions need attention.");
    return base::Ok();
  }
  // From the cursor; without one from the current terminal (none known yet: the first target).
  SessionViewPtr start = attentionCursor_.lock();
  int index = -1;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].session == start) index = static_cast<int>(i);
  }
  const AttentionTarget& next = targets[(index + 1) % static_cast<int>(targets.size())];
  Application& w = *next.owner;
  const SessionViewPtr& view = next.session;
  if (view->standalone) {
    // A shell of the loose files has the loose-files key as its folder, which is no project.
    if (view->data->Project.empty() || view->data->Project.starts_with(kLooseFilesKey)) {
      w.openLooseFiles();
    } else {
      w.addProject(view->data->Project);
      SessionViewPtr owner = view->owner.lock();
      const auto& list = w.sessionViews();
      auto it = owner ? std::find(list.begin(), list.end(), owner) : list.end();
      w.setSelectedIndex(it != list.end() ? static_cast<int>(it - list.begin()) : -1);
    }
    w.sessions().keepActiveProject();
  } else {
    w.sessions().selectSession(view);
  }
  for (Application* other : windows) other->sessions().setAttentionCursor(view);
  w.showLaunchWindow();
  return base::Ok();
}

void Sessions::terminalAttentionAction(ui::Context& c, const SessionViewPtr& view) {
  if (!view || view->attention < 1) return;
  const oskel::theme::Palette& pal = app_.chrome().palette();
  std::string label = app_.tr("Mark terminal handled (%d)");
  if (size_t at = label.find("%d"); at != std::string::npos)
    label.replace(at, 2, std::to_string(view->attention));
  std::weak_ptr<SessionView> weak = view;
  sessionIconButton(c, pal, checkIcon(), label, false, [this, weak] {
    auto v = weak.lock();
    if (!v || !app_.knownTerminal(v)) return;
    v->attention = 0;
    v->message = "Handled";
  });
}

}  // namespace pelko
