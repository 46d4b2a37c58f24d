// Records of key routing, focus, the text-input bridge and the accessibility snapshot that the
// engine keeps (input/keyboard.cpp, input/focus.cpp, input/text_input.cpp, input/access.cpp).
// Internal to the toolkit and its tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/ui/input/focus_ops.h"
#include "navo/ui/input/keys.h"

namespace navo::ui {

struct Node;

// Behaviour bits that lists, menu buttons and toggles set on node::flags.
enum : uint32_t {
  flagToggle = 0x100000,       // Enter on it counts window shortcuts (a checkbox in a dialog)
  flagListRow = 0x200000,      // a row of a list: focusing it selects it
  flagTypeAhead = 0x800000,    // letters typed while it has the focus fill its type-ahead buffer
  flagNoTabStop = 0x20000000,  // Tab passes over it
};

// The arrow keys a focus group moves with, a bit set: 1 horizontal, 2 vertical, 3 both.
enum Orientation : uint8_t { OrientNone = 0, Horizontal = 1, Vertical = 2, BothAxes = 3 };

// Accessibility roles an element declares (sent to the surface minus 2).
enum Role : uint8_t {
  RoleAuto = 0,
  RoleNone = 1,
  RoleGroup = 2,
  RoleText = 3,
  RoleButton = 4,
  RoleLink = 5,
  RoleCheckbox = 6,
  RoleRadio = 7,
  RoleSwitch = 8,
  RoleSlider = 9,
  RoleProgress = 10,
  RoleTextField = 11,
  RoleImage = 12,
  RoleList = 13,
  RoleScrollArea = 14,
  RoleDialog = 15,
  RolePopup = 16,
  RoleTooltip = 17,
  RoleSelect = 18,
  RoleTabs = 19,
  RoleTab = 20,
  RoleSplitter = 21,
  RoleStatus = 22,
  RoleTable = 23,
  RoleTableRow = 24,
  RoleCell = 25,
  RoleColumnHeader = 26,
  RoleTree = 27,
  RoleTreeItem = 28,
  RoleListItem = 29,
  RoleMenuButton = 30,
  RoleToolbar = 31,
  RoleRadioGroup = 32,
  RoleToggle = 33,
  RoleCombobox = 34,
  RoleDisclosure = 35,
  RoleMeter = 36,
  RoleStepper = 37,
  RoleColorWell = 38,
  RoleAlertDialog = 39,
  RoleMenu = 40,
  RoleMenuBar = 41,
  RoleMenuItem = 42,
  RoleMenuItemCheckbox = 43,
  RoleMenuItemRadio = 44,
  RoleHeading = 45,
};

// A key press waiting for shortcut routing.
struct KeyPress {
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
};

// One queued edit for a text editor: 0 a key, 1 inserted text, 2 a composition, 3 an edit command.
enum EditKind : uint8_t { editKey = 0, editInsert = 1, editComposition = 2, editCommand = 3 };
struct EditEvent {
  EditKind kind = editKey;
  Modifiers mods = Modifiers::kNone;
  Key key = Key::kNone;
  std::string text;  // inserted or composed text, or the command name
  int caret = 0;     // the caret inside a composition, in characters
  bool replace = false;
  int from = 0, to = 0;  // the range to replace when replace is set
  bool operator==(const EditEvent&) const = default;
};

// What key routing, the text-input bridge and accessibility need of a text widget's editor. The
// text widgets implement it; the engine finds it in the element's retained state.
class TextEditor {
 public:
  virtual ~TextEditor() = default;
  // Whether the editor handles the key itself, ahead of shortcuts.
  virtual bool wants(Modifiers mods, Key key) = 0;
  // Whether a text-key callback is set, and offering the key to it.
  virtual bool hasTextKey() { return false; }
  virtual bool textKey(Modifiers mods, Key key) {
    (void)mods, (void)key;
    return false;
  }
  // Selection keys and commands on selectable text (copy, select all); true when taken.
  virtual bool selectionKey(Modifiers mods, Key key) {
    (void)mods, (void)key;
    return false;
  }
  virtual bool selectionCommand(std::string_view command) {
    (void)command;
    return false;
  }
  // Appends an edit to the queue the editor applies in its next build pass.
  virtual void queue(EditEvent e) = 0;
  virtual bool readOnly() { return false; }
  virtual bool multiline() { return false; }
  virtual bool password() { return false; }
  virtual std::string placeholder() { return {}; }
  // The whole text and its length in characters.
  virtual std::string text() = 0;
  virtual int length() = 0;
  // The selection: anchor and caret, and the ranges of a visual (multi-range) selection.
  virtual std::pair<int, int> anchorCaret() = 0;
  virtual std::vector<std::pair<int, int>> ranges() { return {}; }
  // Sets anchor and caret, each limited to 0 .. length; the editor keeps the caret in view.
  virtual void setSelection(int anchor, int caret) = 0;
  // A pointer press at (x, y) in the element's local coordinates with its click count, and the
  // release of the button at (x, y), which ends a drag there.
  virtual void press(Modifiers mods, int clicks, int button, float x, float y) {
    (void)mods, (void)clicks, (void)button, (void)x, (void)y;
  }
  virtual void release(float x, float y) { (void)x, (void)y; }
};

// Presents an element's text-input client to the surface. Released when the surface's state
// moves on to another client: a composition still in progress then ends.
class TextAdapter : public platform::TextInputClient {
 public:
  explicit TextAdapter(platform::TextInputClient* client) : client_(client) {}
  platform::TextInputClient* client() const { return client_; }
  // A composition still in progress is committed as it stands; the toolkit's own adapter is told
  // directly, since by now its element has usually lost the focus it checks (input/text_input.cpp).
  void release();
  // The client goes away (its element's state is discarded or its editor replaced) while the
  // surface may still hold this adapter: from now on every call does nothing.
  void detach() { client_ = nullptr; }
  Bounds BoundsForRange(platform::TextRange r) override {
    return client_ ? client_->BoundsForRange(r) : Bounds{};
  }
  std::pair<int, bool> IndexForPoint(double x, double y) override {
    return client_ ? client_->IndexForPoint(x, y) : std::pair<int, bool>{0, false};
  }
  std::optional<platform::TextRange> MarkedRange() override {
    return client_ ? client_->MarkedRange() : std::nullopt;
  }
  void ReplaceText(const platform::TextRange* range, std::string_view text) override {
    if (client_) client_->ReplaceText(range, text);
  }
  platform::TextSelection Selection() override {
    return client_ ? client_->Selection() : platform::TextSelection{};
  }
  void SetMarkedText(const platform::TextRange* range, std::string_view text,
                     platform::TextRange selected) override {
    if (client_) client_->SetMarkedText(range, text, selected);
  }
  std::pair<std::string, platform::TextRange> TextForRange(platform::TextRange r) override {
    return client_ ? client_->TextForRange(r) : std::pair<std::string, platform::TextRange>{};
  }
  void UnmarkText() override {
    if (client_) client_->UnmarkText();
  }

 private:
  platform::TextInputClient* client_;
};

// The state last sent to the surface, and where its text excerpt starts in the element's text.
struct ImeState {
  platform::TextInputState state;
  std::shared_ptr<TextAdapter> adapter;  // keeps state.Client alive
  int base = 0;
};

// The accessibility description of an element beyond its role and label.
// What the accessibility tree asks of a list whose rows are elements: how many rows it has, whether
// it binds a selected index or a selection, its current row (the selected index or the lead row
// of the selection, -1 for none), and how to bring a row into view (it may not be built).
// The layout of an element holding a virtualised list's rows (widgets/list_layout.cpp): the box
// layout hands such an element to it instead of laying its children out as a flex box.
struct ListLayout {
  virtual ~ListLayout() = default;
  virtual void layout(Node* n, float w, float h) = 0;
  // The height of every row, measured or estimated, with the gaps between them.
  virtual double contentHeight(Node* n, float width) = 0;
  // Revealing: keeps child (one of n's children) at content offset y by a request, and lays n out
  // again at once at its size, so the rows move in the same frame.
  virtual void relayout(Node* n, Node* child, double y) = 0;
};

struct ListFrame {
  int rows = 0;
  bool selectsOne = false, selectsMany = false;
  int current = -1;
  std::function<void(int row)> bringNear;
  ListLayout* layout = nullptr;  // the list's own layout, when it has one
};

struct AccessProps {
  std::string value;
  bool expanded = false, expandable = false;
  int level = 0;
  bool hasRange = false;
  double min = 0, max = 0, now = 0, step = 0;
  Node* activeDescendant = nullptr;
  Node* nameFrom = nullptr;  // another element that names this one
  bool nameJoin = false;     // put that name in front of this one's own
  int setPos = 0, setSize = 0;
  bool choosesItems = false, chooseMany = false;
  bool segment = false, vertical = false, search = false, invalid = false;
  int8_t sort = 0;                     // 1 ascending, 2 descending
  std::shared_ptr<ListFrame> rowsOf;   // the list whose rows this element holds
  std::shared_ptr<ListFrame> rowList;  // the list of which this element is a row
  int rowIndex = -1;                   // that row's index
  std::function<void(platform::AccessNode&)> fill;
};

// One element bound to a value of a focus field in the current pass.
struct FocusMember {
  std::shared_ptr<void> value;
  uint64_t id = 0;
  Node* node = nullptr;
};

// A variable of the program's model that the focus is bound to, its type erased behind ops.
struct FocusField {
  void* field = nullptr;
  std::type_index type = typeid(void);
  FocusOps ops;
  std::shared_ptr<void> zero, last, wanted;
  bool pending = false;
  std::vector<FocusMember> members, committed;
  uint64_t stamp = 0;  // the pass members belong to (frame * 4 + pass); older members are stale
  bool same(const std::shared_ptr<void>& a, const std::shared_ptr<void>& b) const {
    return ops.eq(a.get(), b.get());
  }
  bool isZero(const std::shared_ptr<void>& v) const { return same(v, zero); }
};

}  // namespace navo::ui
