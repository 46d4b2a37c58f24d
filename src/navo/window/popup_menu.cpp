// Sections: the open popups · opening and closing · keys and hovering · the view · showing and
// ending · Menu.Popup.
#include "navo/window/popup_menu.h"

#include <algorithm>
#include <any>
#include <optional>

#include "navo/core/backend.h"
#include "navo/core/queue.h"
#include "navo/menu/menu.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/theme/theme.h"
#include "navo/window/roles.h"
#include "navo/window/window.h"

namespace navo {

// ---- the open popups ----

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

struct Row {
  int id = 0;  // 0 for a separator
  std::string label, accelerator;
  bool enabled = false, checked = false, separator = false;
  std::shared_ptr<platform::Menu> submenu;  // set on rows that open a sub-menu
  // The row as the menu shows it: the accelerator after a tab.
  std::string shown() const { return accelerator.empty() ? label : label + "\t" + accelerator; }
};

// One popup window: the outermost one of a menu, or a sub-menu opened from a row of its parent.
struct OpenPopup {
  std::shared_ptr<Window> win;
  std::vector<Row> rows;
  std::function<void(int)> chosen;  // the outermost popup's only
  std::weak_ptr<OpenPopup> parent;
  std::weak_ptr<Window> owner;       // the outermost popup's only: the window it was opened for
  std::shared_ptr<OpenPopup> child;  // the open sub-menu
  size_t childRow = kNone;           // the row it was opened from
  size_t active = kNone;             // the highlighted row
  size_t hovered = kNone;            // the row under the pointer at the last pass
  ui::Theme palette;
  bool rtl = false;
  bool finished = false;
  bool focused = false, hadFocus = false;  // a blur counts only after a popup had the focus
};

// The open popups, oldest first (a sub-menu after its parent); UI thread only.
std::vector<std::shared_ptr<OpenPopup>>& popups() {
  static auto* p = new std::vector<std::shared_ptr<OpenPopup>>;
  return *p;
}

std::shared_ptr<OpenPopup> rootOf(std::shared_ptr<OpenPopup> p) {
  while (auto up = p->parent.lock()) p = up;
  return p;
}

std::shared_ptr<OpenPopup> innermost(std::shared_ptr<OpenPopup> p) {
  while (p->child) p = p->child;
  return p;
}

void redraw(const std::shared_ptr<OpenPopup>& p) {
  if (p->win && !p->win->IsDestroyed() && p->win->conn() && p->win->conn()->Invalidate)
    p->win->conn()->Invalidate();
}

// The set of open popups changed: the owner's content is drawn again, as what it shows may
// follow the open menus (the open popups it reports, the menu it highlights). Nothing else asks
// it to: a popup mapped over it exposes none of it.
void ownerChanged(const std::shared_ptr<OpenPopup>& p) {
  auto owner = rootOf(p)->owner.lock();
  if (owner && !owner->IsDestroyed() && owner->conn() && owner->conn()->Invalidate)
    owner->conn()->Invalidate();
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
      r.checked = item->Checked;
      if (item->Type == platform::MenuItemType::Submenu || item->Submenu) {
        // A sub-menu row opens its menu; it is never chosen itself and shows no shortcut.
        r.submenu = item->Submenu;
        r.enabled = item->Enabled && r.submenu != nullptr;
      } else {
        r.accelerator = item->Accelerator;
        r.enabled = item->Enabled;
      }
    }
    // No separator first, last or twice in a row.
    if (r.separator && (rows.empty() || rows.back().separator)) continue;
    rows.push_back(std::move(r));
  }
  while (!rows.empty() && rows.back().separator) rows.pop_back();
  return rows;
}

// ---- opening and closing ----

constexpr float kRowHeight = 26, kSeparatorHeight = 9, kPadding = 4;

// The popup's window size for its rows.
std::pair<int, int> sizeOf(const std::vector<Row>& rows) {
  size_t longest = 0;
  float height = 2 * kPadding + 2;
  for (const Row& r : rows) {
    size_t n = r.label.size() + (r.accelerator.empty() ? 0 : r.accelerator.size() + 4) + (r.submenu ? 4 : 0);
    longest = std::max(longest, n);
    height += r.separator ? kSeparatorHeight : kRowHeight;
  }
  return {static_cast<int>(std::clamp<size_t>(60 + longest * 8, 140, 560)), static_cast<int>(height)};
}

// The top of a row inside its popup window.
float rowTop(const std::vector<Row>& rows, size_t row) {
  float y = kPadding + 1;
  for (size_t i = 0; i < row && i < rows.size(); i++) y += rows[i].separator ? kSeparatorHeight : kRowHeight;
  return y;
}

size_t nextEnabled(const OpenPopup& p, size_t from, int step) {
  size_t n = p.rows.size();
  if (n == 0) return kNone;
  size_t i = from;
  for (size_t k = 0; k < n; k++) {
    if (i == kNone)
      i = step > 0 ? 0 : n - 1;
    else
      i = (i + n + step) % n;
    if (p.rows[i].enabled) return i;
  }
  return kNone;
}

// Forgets a popup and its sub-menus and closes their windows; reports nothing.
void close(const std::shared_ptr<OpenPopup>& p) {
  auto c = std::exchange(p->child, nullptr);
  p->childRow = kNone;
  if (c) close(c);
  if (p->finished) return;
  p->finished = true;
  auto& all = popups();
  all.erase(std::remove(all.begin(), all.end(), p), all.end());
  ownerChanged(p);
  // The window goes after the event that closed it (its content may still be handling it).
  if (auto win = p->win) postMain([win] { win->Destroy(); });
}

void closeChild(const std::shared_ptr<OpenPopup>& p) {
  auto c = std::exchange(p->child, nullptr);
  p->childRow = kNone;
  if (!c) return;
  // The keys come back to this popup when the focus was in the closed ones (window systems
  // without a window manager focus every window shown).
  bool hadFocus = false;
  for (auto q = c; q; q = q->child) hadFocus = hadFocus || q->focused;
  close(c);
  if (hadFocus && p->win) p->win->Focus();
  redraw(p);
}

// Closes every popup of the menu and reports the choice (0: none), once.
void finish(const std::shared_ptr<OpenPopup>& any, int id) {
  auto root = rootOf(any);
  if (root->finished) return;
  close(root);
  if (auto fn = std::move(root->chosen)) fn(id);
}

// Whether a popup of the menu holds the focus.
bool chainFocused(const std::shared_ptr<OpenPopup>& root, bool& hadFocus) {
  bool focused = false;
  for (auto p = root; p; p = p->child) {
    focused = focused || p->focused;
    hadFocus = hadFocus || p->hadFocus;
  }
  return focused;
}

void view(ui::Context& c, const std::weak_ptr<OpenPopup>& weak);

// Makes the window of a popup at (x, y) on the screen and wires its life to the popup's.
void makeWindow(const std::shared_ptr<OpenPopup>& p, const std::shared_ptr<Window>& parent, int x, int y) {
  auto [width, height] = sizeOf(p->rows);
  WindowOptions o;
  o.Title = "menu";
  o.Width = width;
  o.Height = height;
  // Both 0 would centre the window: a popup at the very corner of the screen moves by one.
  o.X = x;
  o.Y = y;
  if (o.X == 0 && o.Y == 0) o.X = 1;
  o.Frameless = true;
  o.SkipTaskbar = true;
  o.AlwaysOnTop = true;
  o.DisableResize = o.DisableMinimize = o.DisableMaximize = o.DisableFullScreen = true;
  o.Panel = true;  // Escape closes it when the content leaves the key
  o.Parent = parent;
  std::weak_ptr<OpenPopup> weak = p;
  ui::Content content = ui::View([weak](ui::Context& c) { view(c, weak); });
  o.Content = [content](surface::Conn* conn) { content.AttachContent(conn); };
  popups().push_back(p);
  ownerChanged(p);
  p->win = NewWindow(std::move(o));
  // Closed any other way (the owner going): a sub-menu just goes, the outermost popup reports 0.
  p->win->OnClosed([weak] {
    auto p = weak.lock();
    if (!p || p->finished) return;
    if (auto up = p->parent.lock()) return closeChild(up);
    finish(p, 0);
  });
  p->win->OnFocus([weak] {
    if (auto p = weak.lock()) p->focused = p->hadFocus = true;
  });
  // Focus moving between the popups of one menu keeps it open; anywhere else ends it.
  p->win->OnBlur([weak] {
    if (auto p = weak.lock()) p->focused = false;
    postMain([weak] {
      auto p = weak.lock();
      if (!p || p->finished) return;
      auto root = rootOf(p);
      bool hadFocus = false;
      if (!chainFocused(root, hadFocus) && hadFocus) finish(root, 0);
    });
  });
}

// Opens the sub-menu of a row beside it (closing another open one); with highlight its first
// enabled row is highlighted, as when it is opened from the keyboard.
void openChild(const std::shared_ptr<OpenPopup>& p, size_t row, bool highlight) {
  if (p->finished || row >= p->rows.size()) return;
  p->active = row;
  if (p->child && p->childRow == row) {
    if (highlight && p->child->active == kNone) p->child->active = nextEnabled(*p->child, kNone, 1);
    redraw(p->child);
    return;
  }
  closeChild(p);
  const Row& r = p->rows[row];
  if (!r.enabled || !r.submenu) return;
  auto c = std::make_shared<OpenPopup>();
  c->rows = rowsOf(*r.submenu);
  if (c->rows.empty()) return;
  c->parent = p;
  c->palette = p->palette;
  c->rtl = p->rtl || r.submenu->RightToLeft;
  if (highlight) c->active = nextEnabled(*c, kNone, 1);
  platform::Rect pb = p->win->Bounds();
  int width = sizeOf(c->rows).first;
  int y = pb.Y + static_cast<int>(rowTop(p->rows, row)) - static_cast<int>(kPadding) - 1;
  int right = pb.X + pb.Width - 2, left = pb.X - width + 2;
  // It opens after the row's end (before it in right-to-left menus) unless the screen ends there.
  int x = c->rtl ? left : right;
  for (const platform::Display& d : CurrentBackend().Screen().Displays()) {
    const platform::Rect& b = d.Bounds;
    if (pb.X < b.X || pb.X >= b.X + b.Width || pb.Y < b.Y || pb.Y >= b.Y + b.Height) continue;
    if (!c->rtl && right + width > b.X + b.Width) x = left;
    if (c->rtl && left < b.X) x = right;
    break;
  }
  p->child = c;
  p->childRow = row;
  makeWindow(c, p->win, x, y);
  redraw(p);
}

// Runs a row: a sub-menu opens, an item is chosen.
void activate(const std::shared_ptr<OpenPopup>& p, size_t row, bool fromKeys) {
  if (row >= p->rows.size() || !p->rows[row].enabled) return;
  if (p->rows[row].submenu) return openChild(p, row, fromKeys);
  finish(p, p->rows[row].id);
}

// ---- keys and hovering ----

// Keys reach the popup that holds the focus (normally the outermost one); they act on the
// innermost open popup of its menu.
void key(const std::weak_ptr<OpenPopup>& weak, ui::Key k) {
  auto held = weak.lock();
  if (!held || held->finished) return;
  auto p = innermost(rootOf(held));
  auto parent = p->parent.lock();
  switch (k) {
    case ui::Key::kDown:
    case ui::Key::kUp:
      p->active = nextEnabled(*p, p->active, k == ui::Key::kDown ? 1 : -1);
      redraw(p);
      break;
    case ui::Key::kRight:
    case ui::Key::kLeft: {
      bool opens = (k == ui::Key::kRight) != p->rtl;
      if (opens) {
        if (p->active != kNone && p->rows[p->active].submenu) openChild(p, p->active, true);
      } else if (parent) {
        closeChild(parent);
      }
      break;
    }
    case ui::Key::kEnter:
    case ui::Key::kSpace:
      if (p->active != kNone) activate(p, p->active, true);
      break;
    case ui::Key::kEscape:
      if (parent)
        closeChild(parent);
      else
        finish(p, 0);
      break;
    default:
      break;
  }
}

// The pointer came to rest on another row: it is highlighted, its sub-menu opens and any other
// open sub-menu closes.
void hover(const std::weak_ptr<OpenPopup>& weak, size_t row) {
  auto p = weak.lock();
  if (!p || p->finished || row >= p->rows.size()) return;
  if (p->child && p->childRow != row) closeChild(p);
  if (p->rows[row].submenu) openChild(p, row, false);
}

// ---- the view ----

void view(ui::Context& c, const std::weak_ptr<OpenPopup>& weak) {
  auto p = weak.lock();
  for (ui::Key k : {ui::Key::kDown, ui::Key::kUp, ui::Key::kLeft, ui::Key::kRight, ui::Key::kEnter,
                    ui::Key::kSpace, ui::Key::kEscape}) {
    c.OnShortcut(ui::Modifiers::kNone, k, [weak, k] { key(weak, k); });
  }
  const ui::Theme t = p ? p->palette : ui::LightTheme();
  ui::Color bg = t.Surface, fg = t.Text, dim = t.TextMuted, hot = t.SurfaceHover, line = t.Border;
  ui::Column(c).Fill().Background(bg).Border(1, line).PaddingY(kPadding).Children([&] {
    if (!p) return;
    std::vector<std::pair<size_t, ui::Element>> rows;
    size_t hoveredNow = kNone;
    for (size_t i = 0; i < p->rows.size(); i++) {
      const Row& r = p->rows[i];
      // Keyed before they are made: a key given afterwards would look a state up under the
      // element's place first, made and dropped again on every pass.
      c.Key(i);
      if (r.separator) {
        ui::Box(c).Height(1).MarginY((kSeparatorHeight - 1) / 2).MarginX(8).Background(line);
        continue;
      }
      auto row = ui::Row(c).Height(kRowHeight).PaddingX(12).Gap(24).AlignItems(ui::AlignCenter);
      if (r.enabled) {
        if (row.Hovered()) hoveredNow = i;
        rows.emplace_back(i, row);
        row.OnClick([weak, i] {
          if (auto p = weak.lock()) activate(p, i, false);
        });
      }
      row.Children([&] {
        // The mark's column; a text only where there is a mark.
        if (r.checked)
          ui::Text(c, "\u2713").Width(12).TextColor(fg);
        else
          ui::Box(c).Width(12);
        ui::Text(c, r.label).Grow(1).TextColor(r.enabled ? fg : dim);
        if (r.submenu)
          ui::Text(c, p->rtl ? "\u2039" : "\u203A").TextColor(r.enabled ? fg : dim);
        else if (!r.accelerator.empty())
          ui::Text(c, r.accelerator).TextColor(dim);
      });
    }
    if (hoveredNow != p->hovered) {
      p->hovered = hoveredNow;
      if (hoveredNow != kNone) {
        p->active = hoveredNow;
        postMain([weak, hoveredNow] { hover(weak, hoveredNow); });
      }
    }
    // The highlight: the row under the pointer, else the one the keys (or an open sub-menu) chose.
    size_t lit = hoveredNow != kNone ? hoveredNow : p->child ? p->childRow : p->active;
    for (auto& [i, row] : rows) {
      if (i == lit) row.Background(hot);
    }
  });
}

// The palette of the popups: the owner's content's when it draws with one, else the system's.
ui::Theme paletteOf(const std::shared_ptr<Window>& owner) {
  if (owner && !owner->IsDestroyed() && owner->conn() && owner->conn()->Palette) {
    std::any a = owner->conn()->Palette();
    if (const auto* t = std::any_cast<ui::Theme>(&a)) return *t;
  }
  return CurrentBackend().Theme().IsDark() ? ui::DarkTheme() : ui::LightTheme();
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
  p->palette = paletteOf(owner);
  p->rtl = menu.RightToLeft;
  p->owner = owner;
  platform::Rect origin = owner && !owner->IsDestroyed() ? owner->ContentBounds() : platform::Rect{};
  makeWindow(p, owner, origin.X + static_cast<int>(x), origin.Y + static_cast<int>(y));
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
  activate(p, row, true);
  return true;
}

bool popupIsDark() { return !popups().empty() && popups().back()->palette.Dark; }

void endPopups() {
  auto all = popups();
  for (auto it = all.rbegin(); it != all.rend(); ++it) finish(*it, 0);
}

std::function<void(ui::Context&)> toolkitPopupContent(const platform::Menu& menu, const ui::Theme& palette,
                                                      size_t openRow) {
  // A popup of no window, not among the open ones: its rows draw, nothing chooses.
  auto p = std::make_shared<OpenPopup>();
  p->rows = rowsOf(menu);
  p->palette = palette;
  p->rtl = menu.RightToLeft;
  p->finished = true;
  if (openRow < p->rows.size()) p->active = openRow;
  return [p](ui::Context& c) { view(c, p); };
}

// ---- Menu.Popup ----

namespace {

// Shows a menu at the point (the pointer without one) and returns once it has closed: drawn by
// the toolkit on back ends without native popups, else the platform's own, placed in the
// window's client coordinates.
void popupMenu(const std::shared_ptr<Menu>& menu, Window* window, std::optional<platform::Point> at) {
  auto snap = snapshot(menu);
  if (!snap) return;
  if (CurrentBackend().ToolkitMenus()) {
    // The caller waits until the popup has closed, the UI thread's loop running meanwhile.
    ResultQueue<int> closed;
    std::shared_ptr<Window> owner = window ? window->shared_from_this() : nullptr;
    onMain([&] {
      platform::Point p = at.value_or(platform::Point{0, 0});
      showToolkitPopup(*snap, owner, p.X, p.Y, [&closed, owner](int id) {
        if (id != 0) menuItemClicked(static_cast<uint64_t>(id), owner.get());
        deliver(closed, 0);
      });
    });
    if (!mainLoop().closed()) await(closed);
    return;
  }
  onMain([&] {
    platform::Window* pw = window ? window->platformWindow() : nullptr;
    CurrentBackend().PopupMenu(snap, pw, at);
  });
}

}  // namespace

void Menu::Popup(Window* window) {
  needsApp("Menu.Popup");
  popupMenu(shared_from_this(), window, std::nullopt);
}

void Menu::PopupAt(Window* window, int x, int y) {
  needsApp("Menu.PopupAt");
  popupMenu(shared_from_this(), window, platform::Point{x, y});
}

}  // namespace navo
