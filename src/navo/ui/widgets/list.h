// The toolkit's virtualised list: the state an application keeps for a list,
// the row builder entry points and the read-backs of the view position. Only
// the rows near the view are built, measured and laid out in a frame; the
// position is kept as an anchor row plus an offset into it, so rows above the
// view may change height, appear or vanish while the rows on screen stay put.
//
// Sections: the pending scroll request; the per-build record (ListPass);
// ListState; builders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/frame_lists.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/motion/channel.h"
#include "navo/ui/widgets/list_heights.h"
#include "navo/ui/widgets/selection.h"

namespace navo::ui {

struct ListState;
struct State;

// One pending scroll request of a list; the last one before a layout wins.
struct ListRequest {
  bool set = false, end = false, near = false, offset = false, hint = false, position = false;
  int row = 0;
  Align align = AlignStart;
  double y = 0;
};

// The cache of the last header search.
struct ListHeader {
  int row = -1, from = 0, stop = 0;
  bool ok = false;
};

// A row placed by the last layout: its index and key.
struct ListRowID {
  int row = 0;
  RowKey key;
};

// One row built in the current build.
struct PassRow {
  int i = 0;
  RowKey key;
  Node* n = nullptr;
  double y = 0;
};

// Where a row's element was made in a build: its creation slot (BuildContext::slotStates).
struct RowSlot {
  int row = 0;
  uint32_t slot = 0;
};

// The most rows a list builds in one frame.
inline constexpr int kMaxListRows = 4096;

// The current build of one list (one per build pass, kept inside the ListState
// and reused).
struct ListPass : ListLayout {
  Context* c = nullptr;
  Node* e = nullptr;  // rows parent and owner (one element for every caller)
  ListState* s = nullptr;
  int n = 0;
  ListRowFunction row;  // let go at the end of the frame (frame/frame_lists.h)
  FrameListing listing;
  uint64_t frame = 0;
  int pass = -1;
  bool tree = false;
  Theme* theme = nullptr;
  std::vector<PassRow> rows;
  // The slots of this build's rows and of the last build's, in the order built: eight bytes a row,
  // so that the rows' hints read a line of them for every eight rows (hintState).
  std::vector<RowSlot> slots, lastSlots;
  float w = 0;  // the content width of the running layout
  std::vector<Node*> othersScratch;
  // Whole rows kept in this build (Version): whether any may be, the list's inputs folded, and
  // the window row of the view's top with the list's box then.
  bool keeping = false;
  uint64_t keepInputs = 0;
  double viewTop = 0;
  Rect box;
  int topRow = -1;  // the row whose top topAt holds (the one after the last asked for)
  double topAt = 0;
  std::vector<Node*> keepScratch;

  // Builds row r under the current parent.
  Node* build(int r);
  // Whether row r, whose element rn is made, is kept whole, and then keeps it; notes a row built
  // whole (list.cpp).
  bool keep(Node* rn, int r, uint64_t version, double top);
  void built(Node* rn, uint64_t version, bool chosen, double top);
  // Builds the elements of a row kept whole whose paint was of another width than the layout's.
  void fill(PassRow& r);
  // Row r's top in the list's content, as ListHeights::top gives it.
  double rowTop(int r);
  void beginKeeping(Node* e);
  // Builds row r during layout.
  Node* buildLate(int r);
  // The position of row r among rows, or -1.
  int at(int r) const;
  // Files row r's state of the last build in the slot its element is about to take.
  void hintState(int r);
  // Makes sure row r is built and measured; false once the frame holds 4096
  // rows.
  bool ensure(int r);

  // Interaction (list_input.cpp).
  void click(int r, Modifiers m);
  void choose(int r);
  void toggle(int r);
  void extend(int r, bool additive);
  void lead(int r, bool resetPivot);
  int step(int from, int d);
  int page(int d);
  void navigate();
  int typed(const std::string& buf);
  std::vector<int> dragged(int r);
  void reorder();
  int dropAt(double y);
  void markChange();

  // Layout (list_layout.cpp).
  void layout(Node* n, float w, float h) override;
  double contentHeight(Node* n, float width) override;
  void relayout(Node* n, Node* child, double y) override;
  Node* pinHeader(int a, int l, double y0);
};

// The value binding of a built row: its list and its row index (-1 on the list element itself).
struct ListRowInput {
  ListState* s = nullptr;
  int i = 0;
};

// The value input of a built row: a click chooses, toggles or extends through the list; a double
// click submits the list.
void listRowValueInput(Node* row);
// The value input of the list element: keyboard navigation and reordering.
void listInput(Node* list);

// The drag value of dragged rows.
struct RowDrag {
  ListState* s = nullptr;
  std::vector<int> rows;
  int dragCount() const { return static_cast<int>(rows.size()); }
};

// Everything a list remembers between frames. The application owns it for as
// long as the list is shown; the zero value is ready, and it must stay at one
// address while in use.
struct ListState : Handle {
  // ---- options ----
  std::function<RowKey(int)> Key;  // a row's key; without it, its index
  // A row's version: what its row function reads, folded (0: it is built in every frame). A row
  // whose version, selection, width and the list's inputs (theme, scale, text generation,
  // disabled) are those of its last build, built or kept in the frame before, is kept whole
  // while it moves by whole device pixels, wherever it lay then and lies now (beyond the view,
  // across its edge or inside it): its row function is not called, and no element is built or
  // laid out under it. The tree holds its elements as their last build left them, moved with it.
  // Their last commit (hit entries, focus order) is written again, moved, where it still holds
  // (the row wholly inside the view then and now, or beyond it on the same side), else they are
  // committed anew; their last paint is appended at the new place where the frame before painted
  // it wholly inside the view and it lies wholly inside again, else they are painted (as also
  // when the paint's stretch no longer holds: an atlas emptied, an opacity above the list
  // changed). So a row built beyond the view for the layout is the one that enters it, not built
  // again. The frame after is asked for, and a row that stays is built. A row is built as usual
  // while the pointer is pressed anywhere, an element of it that follows the pointer (flagHover,
  // flagPointerPos) is on the hover chain, input waits at one (a click, a menu), or the focus is or
  // was in it (at its last paint). A kept row's elements register nothing (actions, shortcuts,
  // value inputs) until their next build.
  std::function<uint64_t(int)> Version;
  bool KeepOffset = false;
  bool FollowEnd = false;
  const Animation* FollowAnimation = nullptr;
  int* Selected = nullptr;        // single selection: the selected row
  Selector* Selection = nullptr;  // multiple selection: the selected keys
  std::function<std::string(int)> Label;
  std::function<bool(int)> Header;
  std::function<void(const std::vector<int>& rows, int at)> Reorder;

  // ---- requests and read-backs ----
  void ScrollTo(int row, Align align);
  void ScrollIntoView(int row);
  void ScrollToEnd();
  // Ignored when y is not finite.
  void RestorePosition(int row, double y);
  struct Position {
    int row = 0;
    double offset = 0;
    bool laidOut = false;
  };
  Position ViewPosition();
  std::pair<int, int> Visible();
  bool AtEnd();

  // Focus forms acting on the list element of the current pass.
  bool Focus(Context& c);
  bool Focused(Context& c);
  bool FocusWithin(Context& c);
  bool Shortcut(Context& c, Modifiers mods, ui::Key key);

  // ---- kept by the list ----
  int anchor = 0;
  double inset = 0;
  RowKey anchorKey;
  bool following = false, started = false;
  Channel followLag;
  int followRow = 0;
  RowKey followKey;
  double followBelow = 0;
  float followWidth = 0;
  bool followSeen = false;
  bool laidOut = false;
  double wroteY = 0;
  ListRequest req;
  ListHeights heights;
  float width = -1;
  double gap = 0, padTop = 0, border = 0;
  int first = 0, last = -1;
  bool atEnd = false, read = false;
  int selRow = -1;
  RowKey selKey;
  int leadRow = -1;  // the cursor in multiple mode ("lead")
  int pivot = -1;
  RowKey pivotKey;
  ListHeader header;
  std::vector<std::pair<uint64_t, ListRowID>> rows;  // element id -> row placed by the last layout
  ListPass frame;
  float viewH = 0;                    // the list element's height at the last layout
  std::shared_ptr<ListFrame> access;  // what the accessibility tree and the layout read
  State* scrollOf = nullptr;          // the scroll state the last layout of this list wrote
  uint64_t keptWhole = 0;             // rows kept whole (their row function not called), for tests
  uint64_t slotHints = 0;             // rows whose state was filed in their new slot, for tests

  // ---- internals ----
  int* cursor();
  bool multi() const { return Selection != nullptr; }
  RowKey keyOf(int r) const { return Key ? Key(r) : RowKey{int64_t{r}}; }
  bool isHeader(int r) const { return Header && Header(r); }
  bool selected(int r);
  void sync(Node* e, int n);
  struct Plan {
    int anchor = 0, from = 0, to = 0;
  };
  Plan plan(Node* e, int n);
  std::pair<int, double> anchorAt(double y);
  std::pair<int, bool> find(const RowKey& k, int near, int n) const;
  std::pair<int, bool> focusedRow(Node* e, int n);
  int headerAbove(int r, int n);
  void remember(Node* e, int a, int b, bool end, double v);
  void reconcile(Node* e);
  double glideToEnd(Node* e, int n, int q, double cap);
};

// The rows parent's list build: used by List, Rows and the outline.
void buildList(Context& c, Element e, ListState* s, int n, std::function<void(int)> row, bool tree);

// What a row function of the two-step form receives.
struct ListRow {
  Context* Ctx = nullptr;
  int Index = 0;
  Element owner;
  bool selected = false;
  bool Selected() const { return owner.Valid() && selected; }
  bool ListFocused() const;
};

// A list of n rows; row builds row i's content. Without a state the list keeps
// its own.
Element List(Context& c, ListState* s, int n, std::function<void(int)> row);
// A list element whose rows come later from ListRows; ListKey and ListSelection
// configure it first.
Element List(Context& c, ListState* s, int n);
Element ListRows(Element list, const std::function<void(const ListRow&)>& row);
Element ListKey(Element list, std::function<RowKey(int)> key);
Element ListSelection(Element list, Selector* sel);
// Gives any element the selected look of a list row (true) or marks it not
// selected (false).
Element MarkSelected(Element e, bool on);

}  // namespace navo::ui
