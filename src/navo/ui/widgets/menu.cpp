// Popup menus: requests from the pointer, the keyboard and menu buttons, the two runs of a menu
// function (building the native menu, delivering a pick), the standard edit menu of text fields
// and the hand-over to the window host after the frame.
#include "navo/ui/widgets/menu.h"

#include <algorithm>

#include "navo/internal/l10n/messages/messages.h"
#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/paint/transform.h"

namespace navo::ui {

// ---- the builder ----

MenuItem& MenuItem::Disabled(bool disabled) {
  // Kept on the item too, because the delivering run has no native item and Chosen() must still
  // refuse. Call it before Chosen() for it to count.
  disabled_ = disabled;
  if (p_ != nullptr) p_->Enabled = !disabled;
  return *this;
}

MenuItem& MenuItem::Checked(bool checked) {
  // A submenu entry keeps its type, which Checkbox would overwrite. Checked(false) still turns the
  // item into a checkbox, an unticked one.
  if (p_ != nullptr && !sub_) {
    p_->Type = platform::MenuItemType::Checkbox;
    p_->Checked = checked;
  }
  return *this;
}

MenuItem& MenuItem::Shortcut(Modifiers mods, Key key) {
  if (p_ != nullptr) p_->Accelerator = AcceleratorText(mods, key);
  return *this;
}

// True only in the delivering run, for the item whose number and label both match the pick. If an
// item was inserted above since the menu was shown, the numbers shift and the label comparison
// rejects the wrong one.
bool MenuItem::Chosen() {
  if (run_ == nullptr || run_->collect || disabled_ || sub_) return false;
  // A menu whose content changed between showing and choosing picks nothing.
  if (seq_ != run_->choice || label_ != run_->label) return false;
  run_->chosen = true;
  return true;
}

// Keeps labels and commands parallel across nested menus: with one append for each number taken
// from seq, item n is found at index n - 1, which pick() relies on. Separators therefore fill a
// slot as well.
void Menu::append(std::shared_ptr<platform::MenuItem> item, std::string label, std::string command) {
  menu_->Items.push_back(std::move(item));
  run_->labels.push_back(std::move(label));
  run_->commands.push_back(std::move(command));
}

namespace {

std::shared_ptr<platform::MenuItem> nativeItem(int id, platform::MenuItemType type,
                                               const std::string& label) {
  auto p = std::make_shared<platform::MenuItem>();
  p->ID = id;
  p->Type = type;
  p->Label = label;
  p->Enabled = p->Visible = true;
  return p;
}

}  // namespace

MenuItem Menu::Item(std::string label) {
  MenuItem it;
  it.run_ = run_;
  // The number is taken in both runs, while the native item is made only when collecting.
  it.seq_ = ++run_->seq;
  it.label_ = label;
  if (run_->collect && menu_ != nullptr) {
    it.p_ = nativeItem(it.seq_, platform::MenuItemType::Normal, label);
    append(it.p_, std::move(label), {});
  }
  return it;
}

void Menu::Separator() {
  int n = ++run_->seq;
  if (run_->collect && menu_ != nullptr) append(nativeItem(n, platform::MenuItemType::Separator, {}), {}, {});
}

MenuItem Menu::Submenu(std::string label, const std::function<void(Menu&)>& fn) {
  MenuItem it;
  it.run_ = run_;
  it.seq_ = ++run_->seq;
  it.label_ = label;
  it.sub_ = true;
  std::shared_ptr<platform::Menu> inner;
  if (run_->collect && menu_ != nullptr) {
    it.p_ = nativeItem(it.seq_, platform::MenuItemType::Submenu, label);
    inner = std::make_shared<platform::Menu>();
    it.p_->Submenu = inner;
    // The submenu entry is appended before its contents, so its label lands at its own number and
    // the inner items follow.
    append(it.p_, std::move(label), {});
  }
  // Called in both modes, so the numbers of the items inside are the same in both runs.
  Menu child(run_, inner, rt_, text_);
  if (fn) fn(child);
  return it;
}

// Adds nothing unless the menu was opened for a text field. Numbers are still counted in the
// delivering run, so the items after these keep theirs.
void Menu::EditItems() {
  if (text_ == nullptr || !text_->editFacts) return;
  for (const EditItem& e : EditCommands(text_->editFacts(), rt_ != nullptr ? rt_->lang : std::string())) {
    if (e.name.empty()) {
      Separator();
      continue;
    }
    int n = ++run_->seq;
    if (run_->collect && menu_ != nullptr) {
      auto p = nativeItem(n, platform::MenuItemType::Normal, e.label);
      p->Enabled = e.on;
      append(p, e.label, e.name);
    }
  }
}

std::vector<EditItem> EditCommands(const EditFacts& f, const std::string& lang) {
  // The labels are the framework catalog's messages in the window's language.
  l10n::Messages m(lang);
  // A password field can be neither cut nor copied, but Delete depends on the selection alone. An
  // empty name marks a separator.
  bool copyable = f.selection && !f.password;
  if (f.readOnly)
    return {{m.Copy(), "copy", copyable}, {"", "", false}, {m.SelectAll(), "selectAll", !f.empty}};
  return {{m.Undo(), "undo", f.undo},
          {"", "", false},
          {m.Cut(), "cut", copyable},
          {m.Copy(), "copy", copyable},
          {m.Paste(), "paste", true},
          {m.Delete(), "delete", f.selection},
          {"", "", false},
          {m.SelectAll(), "selectAll", !f.empty}};
}

std::string AcceleratorText(Modifiers mods, Key key) {
  std::string_view name = KeyName(key);
  // A key without a name gives an empty text rather than bare modifiers. Otherwise the order is
  // fixed: Shift and Ctrl with a key named S give "Ctrl+Shift+S".
  if (name.empty()) return {};
  std::string out;
  if (Has(mods, Modifiers::kSuper)) out += "Super+";
  if (Has(mods, Modifiers::kCtrl)) out += "Ctrl+";
  if (Has(mods, Modifiers::kAlt)) out += "Alt+";
  if (Has(mods, Modifiers::kShift)) out += "Shift+";
  out += name;
  return out;
}

// ---- the element's side ----

Element Element::ContextMenu(std::function<void(ui::Menu&)> fn) const {
  Node* n = resolve();
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr) return {};
  // fn is not stored: build() calls it at once if this element was asked for a menu or has a pick
  // waiting, and otherwise only sets flags.
  n->c->rt->menus.build(n, false, fn);
  return *this;
}

// Tells the caller whether a menu function is needed in this pass. kFills means build() would call
// it now, and the flags are left for build() to set; kMarked means setting the flags was enough.
Element::MenuPass Element::markMenu(bool asButton) const {
  Node* n = resolve();
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr) return MenuPass::kNone;
  const Menus& m = n->c->rt->menus;
  // The passes Menus::build calls the function in.
  if ((n->id == m.asked && asButton == m.button) || (n->id == m.chosen && asButton == m.chosenButton))
    return MenuPass::kFills;
  if (!asButton)
    n->flags |= flagContextMenu;
  else
    n->flags |= flagMenuButton | flagPress | flagFocusable;
  return MenuPass::kMarked;
}

Element Element::Menu(std::function<void(ui::Menu&)> fn) const {
  Node* n = resolve();
  if (n == nullptr || n->c == nullptr || n->c->rt == nullptr) return {};
  n->c->rt->menus.build(n, true, fn);
  return *this;
}

// ---- the engine's side ----

void Menus::ask(State* st, bool asButton, float atX, float atY) {
  asked = st->id;
  x = atX;
  y = atY;
  button = asButton;
  // Clears the text field, so callers opening a menu for one must set text after this call, as
  // release() and keyFor() do.
  text = 0;
  rt.pointer.releasePress();
  rt.requestFrame();
}

// Walks the chain in order and returns the first element that can show a menu. Disabled elements
// are passed over, while an unselectable one ends the search unless it has a menu or edit facts
// itself.
State* Menus::targetOf(const std::vector<uint64_t>& chain) {
  for (uint64_t id : chain) {
    State* st = rt.states.find(id);
    if (st == nullptr || (st->flags & flagDisabled) != 0) continue;
    if ((st->flags & (flagContextMenu | flagSelectable)) != 0 || st->editFacts) return st;
    if ((st->flags & flagUnselectable) != 0) return nullptr;
  }
  return nullptr;
}

// Only remembers the target; the menu is asked for in release(). Ids are held instead of pointers,
// since the state may be gone by then.
bool Menus::press(const std::vector<uint64_t>& chain, float x, float y, uint64_t selText) {
  (void)x, (void)y;
  State* target = targetOf(chain);
  if (target == nullptr) return false;
  // A press on a selectable box away from its texts (its padding, the gap between paragraphs):
  // the menu belongs to the text that took the press, unless the box has a menu of its own.
  if (selText != 0 && selText != target->id && !target->editFacts && (target->flags & flagContextMenu) == 0) {
    if (State* t = rt.states.find(selText); t != nullptr) target = t;
  }
  uint64_t field = 0;
  if (target->editFacts) {
    // A right-click on a text field focuses it; the ring shows only for keyboard focus.
    if (rt.focusState.focused != target->id) rt.focusState.visible = false;
    rt.focusState.focused = target->id;
    field = target->id;
  }
  pressed = target->id;
  pressedText = field;
  rt.requestFrame();
  return true;
}

bool Menus::release() {
  if (pressed == 0) return false;
  uint64_t id = pressed, held = pressedText;
  // Cleared before anything else, so one press opens at most one menu. The release counts as
  // handled even if the element has disappeared.
  pressed = pressedText = 0;
  if (State* st = rt.states.find(id)) {
    ask(st, false, rt.pointer.x, rt.pointer.y);
    text = held;
  }
  return true;
}

bool Menus::key() {
  std::vector<uint64_t> chain;
  // Builds the chain from the focused element outward through its parents; the limit of 1000 also
  // ends a loop of parents.
  for (State* st = rt.states.find(rt.focusState.focused); st != nullptr && chain.size() < 1000;
       st = rt.states.find(st->parent))
    chain.push_back(st->id);
  State* target = targetOf(chain);
  if (target == nullptr) return false;
  keyFor(target);
  return true;
}

void Menus::openButton(State* st) {
  // The menu hangs from the button's bottom edge, starting at the right side in right-to-left
  // layout.
  float x = st->rtl ? st->vx + st->vw : st->vx;
  ask(st, true, x, st->vy + st->vh);
}

void Menus::keyFor(State* target) {
  float x = target->rtl ? target->vx + target->vw : target->vx;
  // At most 32 below the top, so a tall element opens its menu near its start: a height of 20
  // gives 20, a height of 400 gives 32.
  float y = target->vy + std::min(target->vh, 32.f);
  uint64_t field = 0;
  if (target->editFacts) {
    field = target->id;
    // In a text field with a known caret the menu opens just below it, after the caret is mapped
    // through the element's transform.
    if (target->caret.W > 0 || target->caret.H > 0) {
      Rect c = transformRect(target->world, target->caret);
      x = c.X;
      y = c.Y + c.H;
    }
  }
  ask(target, false, x, y);
  text = field;
}

void Menus::build(Node* n, bool asButton, const std::function<void(Menu&)>& fn) {
  // A menu button is pressable and focusable, and a press or its keys open the menu.
  if (!asButton)
    n->flags |= flagContextMenu;
  else
    n->flags |= flagMenuButton | flagPress | flagFocusable;
  if (n->id == asked && asButton == button) {
    // The request is used up before the checks, so a disabled element drops it and settle() does
    // not answer it with the standard menu.
    asked = 0;
    if (n->st == nullptr || rt.closed || isDisabledAction(n) || (n->st->flags & flagDisabled) != 0) return;
    MenuRun run;
    auto native = std::make_shared<platform::Menu>();
    Menu m(&run, native, &rt, rt.states.find(text));
    if (fn) fn(m);
    // A function that adds no items shows no menu.
    if (native->Items.empty()) return;
    native->RightToLeft = n->st->rtl;
    auto shown = std::make_shared<ShownMenu>();
    shown->id = n->id;
    shown->button = asButton;
    shown->menu = native;
    shown->labels = std::move(run.labels);
    if (std::any_of(run.commands.begin(), run.commands.end(),
                    [](const std::string& c) { return !c.empty(); }))
      shown->commands = std::move(run.commands);
    shown->x = x;
    shown->y = y;
    shown->text = text;
    pending = std::move(shown);
    return;
  }
  if (n->id == chosen && asButton == chosenButton) {
    chosen = 0;
    // Runs the function again without a native menu; items are only numbered and compared with the
    // pick, so application code behind Chosen() runs inside a normal pass.
    MenuRun run;
    run.collect = false;
    run.choice = choice;
    run.label = label;
    Menu m(&run, nullptr, &rt, rt.states.find(chosenText));
    if (fn) fn(m);
    if (run.chosen) rt.consumed = true;
  }
}

void Menus::settle() {
  // A request still set here was taken by no element in build(). Only a text field seen in this
  // frame gets the standard menu; other requests lapse.
  if (asked != 0) {
    uint64_t id = asked;
    asked = 0;
    State* st = rt.states.find(id);
    if (st != nullptr && st->seen == rt.frame && st->editFacts && !button) {
      // The standard edit menu of a text field without a menu of its own.
      auto native = std::make_shared<platform::Menu>();
      auto shown = std::make_shared<ShownMenu>();
      int n = 0;
      for (const EditItem& e : EditCommands(st->editFacts(), rt.lang)) {
        auto p = std::make_shared<platform::MenuItem>();
        // Numbers start at 1 and match the label and command slots, as in a menu built by a
        // function.
        p->ID = ++n;
        p->Label = e.label;
        p->Enabled = e.on;
        p->Visible = true;
        if (e.name.empty()) p->Type = platform::MenuItemType::Separator;
        native->Items.push_back(p);
        shown->labels.push_back(e.label);
        shown->commands.push_back(e.name);
      }
      if (!native->Items.empty()) {
        native->RightToLeft = st->rtl;
        shown->id = id;
        shown->menu = native;
        shown->x = x;
        shown->y = y;
        shown->text = text;
        pending = std::move(shown);
      }
    }
  }
  // A pick is delivered only in the first pass after it arrives.
  chosen = 0;
}

void Menus::popPending() {
  if (pending == nullptr) return;
  // Taken out of pending before the host is called, so the same menu is not shown twice. The
  // callback shares ownership, keeping labels and native menu alive until the pick.
  std::shared_ptr<ShownMenu> shown = std::move(pending);
  pending = nullptr;
  rt.host->popupMenu(*shown->menu, shown->x, shown->y, [this, shown](int n) { pick(*shown, n); });
}

void Menus::pick(const ShownMenu& shown, int n) {
  // n counts from 1; anything outside the labels is ignored.
  if (n <= 0 || static_cast<size_t>(n) > shown.labels.size()) return;
  // Edit commands go straight to the text field, or to the menu's own element when no field was
  // recorded, and need no second run.
  if (!shown.commands.empty() && !shown.commands[n - 1].empty()) {
    State* st = rt.states.find(shown.text != 0 ? shown.text : shown.id);
    if (st != nullptr && st->editCommand) st->editCommand(shown.commands[n - 1]);
    rt.requestFrame();
    return;
  }
  // Other picks are stored with number and label, and the requested frame lets build() deliver
  // them.
  chosen = shown.id;
  chosenButton = shown.button;
  choice = n;
  label = shown.labels[n - 1];
  chosenText = shown.text;
  rt.requestFrame();
}

}  // namespace navo::ui
