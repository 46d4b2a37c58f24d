// The bar drawn by the toolkit: a row of the menus' labels above the window's content; a click on
// a label pops its menu up under it.
#include "navo/menu/menu.h"
#include "navo/ui/frame/engine.h"
#include "workbench/app/application.h"
#include "workbench/chrome/controls.h"
#include "workbench/frames/menu_bar.h"

namespace pelko {

namespace ui = navo::ui;

std::vector<std::shared_ptr<navo::MenuItem>> MenuBar::topMenus() const {
  std::vector<std::shared_ptr<navo::MenuItem>> out;
  topMenusInto(out);
  return out;
}

void MenuBar::topMenusInto(std::vector<std::shared_ptr<navo::MenuItem>>& out) const {
  out.clear();
  std::shared_ptr<navo::Menu> bar = menu();
  if (!bar) return;
  bar->ItemsInto(out);
  // Hidden roles (the application menu on this platform) are not shown.
  std::erase_if(out, [](const std::shared_ptr<navo::MenuItem>& it) {
    return !it->IsVisible() || it->sub() == nullptr;
  });
}

std::vector<std::string> MenuBar::labels() const {
  std::vector<std::string> out;
  for (const auto& it : topMenus()) out.push_back(it->Label);
  return out;
}

void MenuBar::openMenu(size_t index, float x, float y) {
  auto tops = topMenus();
  if (index >= tops.size()) return;
  std::shared_ptr<navo::platform::Menu> snap = navo::snapshot(tops[index]->sub());
  if (!snap) return;
  PopupFn& show = popup_ ? popup_ : hostPopup_;
  if (!show) return;
  std::weak_ptr<MenuBar*> alive = alive_;
  show(*snap, x, y, [alive](int chosen) {
    if (auto bar = alive.lock(); bar && chosen > 0) (*bar)->pick(static_cast<uint64_t>(chosen));
  });
}

void MenuBar::view(ui::Context& c) {
  if (ui::Engine* rt = c.runtime(); rt != nullptr && rt->host != nullptr) {
    ui::Host* host = rt->host;
    hostPopup_ = [host](const navo::platform::Menu& m, float x, float y, std::function<void(int)> chosen) {
      host->popupMenu(m, x, y, std::move(chosen));
    };
  }
  // The row is drawn every frame: the lists are written over, keeping their storage.
  std::vector<std::shared_ptr<navo::MenuItem>>& tops = tops_;
  topMenusInto(tops);
  drawn_.resize(tops.size());
  for (size_t i = 0; i < tops.size(); ++i) drawn_[i].assign(tops[i]->Label);
  if (tops.empty()) {
    boxes_.clear();
    return;
  }
  const SharedColors& col = app_.chrome().colors();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  // The labels are kept whole while nothing they show changes: their texts and colours, and the
  // boxes their last build read of the layout before it (built again until those hold still).
  ViewInputs in;
  in.palette(pal).color(col.chrome).color(col.text).num(tops.size());
  for (const std::string& label : drawn_) in.text(label);
  for (const ui::Rect& r : boxes_) in.size(r.X).size(r.Y).size(r.W).size(r.H);
  // Keys are given before the elements are made (a key given after looks a state up under the
  // element's place first, made and dropped again on every pass).
  c.Key(std::string_view("menu-bar"));
  ui::Row(c)
      .Height(24)
      .Shrink(0)
      .PaddingX(4)
      .AlignItems(ui::AlignCenter)
      .Background(col.chrome)
      .KeepWhole(in.key(), [&] {
        boxes_.clear();
        for (size_t i = 0; i < tops.size(); ++i) {
          c.Key(i);
          ui::Element b = ui::Row(c);
          // Where the label lay in the last layout (the popup opens under it).
          boxes_.push_back(b.Bounds());
          const bool hot = b.Hovered() || b.Pressed();
          b.Height(22)
              .PaddingX(8)
              .Radius(4)
              .AlignItems(ui::AlignCenter)
              .Background(hot ? pal.SurfaceHover : col.chrome)
              .Focusable()
              .Label(tops[i]->Label)
              // The click runs after this pass's build, which laid the boxes out: the box is read
              // then, so the callback holds no more than fits in place.
              .OnClick([this, i] {
                if (i < boxes_.size()) openMenu(i, boxes_[i].X, boxes_[i].Y + boxes_[i].H);
              })
              .Children([&] { ui::Text(c, tops[i]->Label).FontSize(12).TextColor(col.text).SingleLine(); });
        }
      });
}

}  // namespace pelko
