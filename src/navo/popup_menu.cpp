// Sections: the open popups · the view · showing and ending.
#include "navo/popup_menu.h"

#include <algorithm>

#include "navo/queue.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/attach.h"
#include "navo/window.h"

namespace navo {

// ---- the open popups ----

namespace {

struct Row {
  int id = 0;  // 0 for a separator
  std::string label, accelerator;
  bool enabled = false, checked = false, separator = false;
  // The row as the menu shows it: the accelerator after a tab.
  std::string shown() const { return accelerator.empty() ? label : label + "\t" + accelerator; }
};

struct OpenPopup {
  std::shared_ptr<Window> win;
  std::vector<Row> rows;
  std::function<void(int)> chosen;
  bool finished = false;
  bool focused = false;  // a blur counts only after the popup had the focus
};

// The open popups, oldest first; UI thread only.
std::vector<std::shared_ptr<OpenPopup>>& popups() {
  static auto* p = new std::vector<std::shared_ptr<OpenPopup>>;
  return *p;
}

// Reports the choice once, forgets the popup and closes its window.
void finish(const std::shared_ptr<OpenPopup>& p, int id) {
  if (p->finished) return;
  p->finished = true;
  auto& all = popups();
  all.erase(std::remove(all.begin(), all.end(), p), all.end());
  // The window goes after the event that chose (its content may still be handling it).
  if (auto win = p->win) postMain([win] { win->Destroy(); });
  if (auto fn = std::move(p->chosen)) fn(id);
}

std::vector<Row> rowsOf(const platform::Menu& menu) {
  std::vector<Row> rows;
  for (const auto& item : menu.Items) {
    if (!item || !item->Visible) continue;
    Row r;
    r.separator = item->Type == platform::MenuItemType::Separator;
    if (!r.separator) {
      r.id = item->ID;
      r.label = item->Label;
      r.accelerator = item->Accelerator;
      // A sub-menu cannot be opened from this popup: its row is shown but not chosen.
      r.enabled = item->Enabled && item->Type != platform::MenuItemType::Submenu && item->Submenu == nullptr;
      r.checked = item->Checked;
    }
    // No separator first, last or twice in a row.
    if (r.separator && (rows.empty() || rows.back().separator)) continue;
    rows.push_back(std::move(r));
  }
  while (!rows.empty() && rows.back().separator) rows.pop_back();
  return rows;
}

// ---- the view ----

constexpr float kRowHeight = 26, kSeparatorHeight = 9, kPadding = 4;

void view(ui::Context& c, const std::weak_ptr<OpenPopup>& weak) {
  auto p = weak.lock();
  const bool dark = false;
  ui::Color bg = dark ? ui::RGB(0x2B, 0x2B, 0x2B) : ui::RGB(0xF9, 0xF9, 0xF9);
  ui::Color fg = dark ? ui::RGB(0xEE, 0xEE, 0xEE) : ui::RGB(0x1A, 0x1A, 0x1A);
  ui::Color dim = ui::RGB(0x8A, 0x8A, 0x8A);
  ui::Color hover = dark ? ui::RGB(0x3D, 0x3D, 0x3D) : ui::RGB(0xE4, 0xE4, 0xE4);
  ui::Color line = ui::RGB(0xC8, 0xC8, 0xC8);
  ui::Column(c).Fill().Background(bg).Border(1, line).PaddingY(kPadding).Children([&] {
    if (!p) return;
    for (size_t i = 0; i < p->rows.size(); i++) {
      const Row& r = p->rows[i];
      if (r.separator) {
        ui::Box(c).Key(i).Height(1).MarginY((kSeparatorHeight - 1) / 2).MarginX(8).Background(line);
        continue;
      }
      auto row = ui::Row(c).Key(i).Height(kRowHeight).PaddingX(12).Gap(24).AlignItems(ui::AlignCenter);
      if (r.enabled) {
        if (row.Hovered()) row.Background(hover);
        int id = r.id;
        row.OnClick([weak, id] {
          if (auto p = weak.lock()) finish(p, id);
        });
      }
      row.Children([&] {
        ui::Text(c, r.checked ? "\u2713" : "").Width(12).TextColor(fg);
        ui::Text(c, r.label).Grow(1).TextColor(r.enabled ? fg : dim);
        if (!r.accelerator.empty()) ui::Text(c, r.accelerator).TextColor(dim);
      });
    }
  });
}

}  // namespace

// ---- showing and ending ----

void showToolkitPopup(const platform::Menu& menu, const std::shared_ptr<Window>& owner, double x, double y,
                      std::function<void(int)> chosen) {
  auto p = std::make_shared<OpenPopup>();
  p->rows = rowsOf(menu);
  p->chosen = std::move(chosen);
  if (p->rows.empty()) {
    if (auto fn = std::move(p->chosen)) fn(0);
    return;
  }
  size_t longest = 0;
  float height = 2 * kPadding + 2;
  for (const Row& r : p->rows) {
    longest = std::max(longest, r.label.size() + r.accelerator.size() + (r.accelerator.empty() ? 0 : 4));
    height += r.separator ? kSeparatorHeight : kRowHeight;
  }
  WindowOptions o;
  o.Title = "menu";
  o.Width = static_cast<int>(std::clamp<size_t>(60 + longest * 8, 140, 560));
  o.Height = static_cast<int>(height);
  platform::Rect origin = owner && !owner->IsDestroyed() ? owner->ContentBounds() : platform::Rect{};
  // Both 0 would centre the window: a popup at the very corner of the screen moves by one.
  o.X = origin.X + static_cast<int>(x);
  o.Y = origin.Y + static_cast<int>(y);
  if (o.X == 0 && o.Y == 0) o.X = 1;
  o.Frameless = true;
  o.SkipTaskbar = true;
  o.AlwaysOnTop = true;
  o.DisableResize = o.DisableMinimize = o.DisableMaximize = o.DisableFullScreen = true;
  o.Panel = true;  // Escape closes it
  o.Parent = owner;
  std::weak_ptr<OpenPopup> weak = p;
  ui::Content content = ui::View([weak](ui::Context& c) { view(c, weak); });
  o.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
  popups().push_back(p);
  p->win = NewWindow(std::move(o));
  // Closed any other way (Escape, the owner going) or left for another window: nothing chosen.
  p->win->OnClosed([weak] {
    if (auto p = weak.lock()) finish(p, 0);
  });
  p->win->OnFocus([weak] {
    if (auto p = weak.lock()) p->focused = true;
  });
  p->win->OnBlur([weak] {
    postMain([weak] {
      if (auto p = weak.lock(); p && p->focused) finish(p, 0);
    });
  });
  p->win->Focus();
}

std::vector<std::vector<std::string>> openPopupLabels() {
  std::vector<std::vector<std::string>> out;
  for (const auto& p : popups()) {
    std::vector<std::string> labels;
    for (const Row& r : p->rows) labels.push_back(r.separator ? std::string() : r.shown());
    out.push_back(std::move(labels));
  }
  return out;
}

bool choosePopupRow(size_t row) {
  if (popups().empty()) return false;
  auto p = popups().back();
  if (row >= p->rows.size() || !p->rows[row].enabled) return false;
  finish(p, p->rows[row].id);
  return true;
}

void endPopups() {
  auto all = popups();
  for (auto it = all.rbegin(); it != all.rend(); ++it) finish(*it, 0);
}

}  // namespace navo
