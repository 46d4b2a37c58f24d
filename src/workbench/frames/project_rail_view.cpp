// The frame rail: a column of square project buttons down the left edge of a frame with more
// than one project tab. A click shows the tab and its project, a drag moves the whole tab (also
// onto another frame's rail), folders dropped from the system open, and each button has a menu.
#include "navo/modules.h"
#include "navo/ui/input/drops.h"
#include "navo/ui/widgets/tooltip.h"
#include "navo/ui/widgets/widgets.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/frames/project_rail.h"
#include "workbench/frames/window_group.h"

namespace pelko {

namespace ui = navo::ui;

namespace {

// The value a frame-rail button drags: the project tab.
struct NativeProjectDrag {
  Application* owner = nullptr;
};

// One square rail button: the project's logo at 24 by 24 pixels or its initials, a badge and the
// unsaved-changes dot. logoLabel is the logo's accessible label.
ui::Element railButton(ui::Context& c, const SharedColors& col, const std::string& key,
                       const std::string& label, const std::string& initials, bool selected,
                       const std::string& tip, int64_t badge, bool dirty, const ui::ImageSource* logo,
                       const std::string& logoLabel, std::function<void()> click) {
  c.Key(key);
  ui::Element b = ui::ButtonBase(c).Size(38, 38).Radius(9).Shrink(0).Center().Label(label);
  if (selected) {
    b.Background(col.accent.Alpha(0.2f)).Border(1, col.accent);
  } else {
    b.Background(col.editor);
  }
  b.OnClick(std::move(click));
  b.Children([&] {
    if (logo != nullptr) {
      ui::Image(c, *logo).Size(24, 24).Label(logoLabel);
    } else {
      ui::Text(c, initials).FontSize(12).Bold().TextColor(col.text);
    }
    if (std::string text = railBadge(badge); !text.empty())
      ui::Text(c, text).FontSize(9).Bold().TextColor(col.modified).Absolute().Top(0).Right(2);
  });
  if (dirty) {
    ui::Color dot = col.text;
    b.DrawOver([dot](ui::Painter& p, ui::Rect r) {
      p.Fill(ui::Rect{r.X + r.W - 8, r.Y + r.H - 8, 6, 6}, dot, 3);
    });
  }
  ui::Tooltip(c, b, tip);
  return b;
}

}  // namespace

void NativeFrame::projectRailView(ui::Context& c) {
  if (active == nullptr) return;
  Application* a = active;
  const SharedColors& col = a->chrome().colors();
  auto dropOn = [this, a](ui::Element el, Application* target) {
    if (auto [drag, dropped] = ui::Drop<NativeProjectDrag>(el); dropped && drag.owner != nullptr) {
      Application* dragged = drag.owner;
      a->post([this, dragged, target] { moveProject(dragged, target); });
    }
    if (std::vector<std::string> files = el.DroppedFiles(); !files.empty()) {
      a->post([this, files] { openRailFolders(files); });
    }
  };
  c.Key(std::string_view("native-project-rail"));
  ui::Element rail = ui::Column(c)
                         .Label(a->tr("Project rail"))
                         .Width(48)
                         .FillHeight()
                         .MinHeight(0)
                         .Shrink(0)
                         .Background(col.chrome);
  dropOn(rail, nullptr);
  // The buttons' boxes of the last layout, read before this pass binds them again. The handles
  // and the box records are kept between passes (a rail drawn every frame allocates nothing for
  // them once its buttons stay); handles of buttons gone from the rail are let go after it.
  const uint64_t pass = ++railPass_;
  size_t boxes = 0;
  auto bind = [&](ui::Element b, const std::string& key, int64_t tab, const std::string& folder) {
    auto& [h, seen] = railHandles_[key];
    seen = pass;
    if (boxes == railBoxes_.size()) railBoxes_.emplace_back();
    RailBox& box = railBoxes_[boxes++];
    box.tab = tab;
    box.folder.assign(folder);
    box.box = h.Bounds(c);
    b.Bind(&h);
  };
  rail.Children([&] {
    ui::Scroll(c).Label(a->tr("Project rail scroll")).Grow(1).MinHeight(0).Children([&] {
      ui::Column(c).FillWidth().Padding(5).Gap(7).AlignItems(ui::AlignCenter).Children([&] {
        std::vector<Application*> copy = tabs;
        for (Application* t : copy) {
          int64_t tid = t->frames().nativeFrameID();
          t->frames().syncProjectLogos();
          std::vector<std::string> projects = t->projects();
          auto menu = [this, t](const std::string& folder) {
            return [this, t, folder](ui::Menu& m) { railMenu(m, *t, folder); };
          };
          for (const std::string& folder : projects) {
            std::string name = folderName(folder);
            std::string tip = t->frames().projectRailTip(folder);
            const ui::ImageSource* logo = t->frames().projectLogo(folder);
            ui::Element b =
                railButton(c, col, projectRailKey(tid, folder), name, projectInitials(name),
                           t == active && t->project() == folder, tip, t->frames().projectAttention(folder),
                           t->frames().projectDirty(folder), logo,
                           logo ? a->tr("Project icon ") + tip : std::string(), [this, t, folder] {
                             activate(*t);
                             t->frames().showProject(folder);
                           });
            b.Drag(NativeProjectDrag{t}).ContextMenu(menu(folder));
            if (ui::DragOver<NativeProjectDrag>(b).second) b.Border(2, col.accent);
            dropOn(b, t);
            bind(b, projectRailKey(tid, folder), tid, folder);
          }
          if (t->hasLooseFiles() || t->project().empty()) {
            ui::Element b = railButton(c, col, projectRailKey(tid, ""), "Loose files", "LF",
                                       t == active && t->project().empty(), t->frames().projectRailTip(""),
                                       t->frames().projectAttention(""), t->dirtyRoot(t->files().looseID()),
                                       nullptr, "", [this, t] {
                                         activate(*t);
                                         t->openLooseFiles();
                                       });
            b.Drag(NativeProjectDrag{t}).ContextMenu(menu(""));
            dropOn(b, t);
            bind(b, projectRailKey(tid, ""), tid, "");
          }
        }
        c.Key(std::string_view("native-project-open"));
        ui::Element open = ui::Button(c, "+").Label(a->tr("Open project folder")).Shrink(0).OnClick([a] {
          a->openProject();
        });
        ui::Tooltip(c, open, a->tr("Open Folder…"));
      });
    });
  });
  railBoxes_.resize(boxes);
  std::erase_if(railHandles_, [pass](const auto& entry) { return entry.second.second != pass; });
}

void NativeFrame::railMenu(ui::Menu& m, Application& t, const std::string& folder) {
  bool remote = oskel::remote::Is(folder);
  auto reveal = m.Item(t.tr("Reveal in File Manager"));
  reveal.Disabled(folder.empty() || remote);
  if (reveal.Chosen()) {
    navo::Shell.ShowItemInFolder(folder);
  }
  auto copy = m.Item(t.tr("Copy Path"));
  copy.Disabled(folder.empty());
  if (copy.Chosen() && active != nullptr) {
    std::string text = remote ? oskel::remote::Split(folder).path : folder;
    if (auto st = active->services().WriteClipboard(text); !st) active->reportError(st.error().Message());
  }
  m.Separator();
  auto close = m.Item(t.tr(t.projects().size() < 2 ? "Close Project" : "Close Project Group"));
  close.Disabled(!closable(t));
  Application* tab = &t;
  if (close.Chosen() && active != nullptr) active->post([this, tab] { closeProject(*tab, nullptr); });
  auto others = m.Item(t.tr("Close Other Projects"));
  others.Disabled(!closable(t) || tabs.size() < 2);
  if (others.Chosen() && active != nullptr) active->post([this, tab] { closeOthers(*tab); });
}

}  // namespace pelko
