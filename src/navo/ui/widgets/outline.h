// A tree of application keys shown as a virtualised list: the open branches are
// flattened into rows that the list lays out, scrolls, selects and navigates,
// with indentation, a disclosure chevron, the tree keys (open, close, first
// child, parent; recursively with Shift) and tree semantics for assistive
// technology. The application keeps its data and answers two functions.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "navo/ui/widgets/list.h"
#include "navo/ui/widgets/selection.h"

namespace navo::ui {

// One flattened row of an outline.
template <typename K>
struct OutlineRow {
  K item;
  int depth = 0;
  int parent = -1;  // the parent's row, -1 for a root
  bool branch = false;
};

// The application's record of an outline (K is int64_t or std::string). The
// zero value is ready.
template <typename K>
struct OutlineState {
  ui::ListState List;
  Selection<K> Open;  // the open branches
  float Indent = 0;   // per level in pixels; 0 means 4 spacing units; negative aborts
  std::vector<OutlineRow<K>> rows;

  int Rows() const { return static_cast<int>(rows.size()); }
  const K& Item(int i) const { return rows.at(static_cast<size_t>(i)).item; }
  int Depth(int i) const { return rows.at(static_cast<size_t>(i)).depth; }
};

// The children of a key: none for a leaf, a list (maybe empty) for a branch.
template <typename K>
using OutlineChildren = std::function<std::optional<std::vector<K>>(const K&)>;

// A point mapping turning (x, y) given relative to (cx, cy) by deg degrees
// (clockwise, y down).
std::function<std::pair<float, float>(float, float)> rotate(float cx, float cy, float deg);

// The type-erased outline of one build (outline.cpp).
struct OutlineCore {
  int n = 0;
  std::function<int(int)> depth, parent;
  std::function<bool(int)> branch, open;
  // Opens or closes row i's branch; recursive opens or closes every branch
  // below it too.
  std::function<void(int, bool open, bool recursive)> setOpen;
  std::function<void(int)> row;  // the application's content of row i
  float indent = 0;
};
Element coreOutline(Context& c, ui::ListState* list, OutlineCore core);

template <typename K>
Element Outline(Context& c, OutlineState<K>* s, const std::vector<K>& roots,
                const OutlineChildren<K>& children, const std::function<void(const K&)>& row) {
  if (c.build() == nullptr || s == nullptr) return {};
  if (s->Indent < 0) Fatal("ui: an OutlineState's Indent must not be negative");
  s->rows.clear();
  std::function<void(const std::vector<K>&, int, int)> flatten = [&](const std::vector<K>& keys, int depth,
                                                                     int parent) {
    for (const K& k : keys) {
      std::optional<std::vector<K>> kids = children(k);
      const int at = static_cast<int>(s->rows.size());
      s->rows.push_back({k, depth, parent, kids.has_value()});
      if (kids.has_value() && s->Open.Has(k)) flatten(*kids, depth + 1, at);
    }
  };
  flatten(roots, 0, -1);
  s->List.Key = [s](int i) { return RowKey{s->rows.at(static_cast<size_t>(i)).item}; };
  OutlineCore core;
  core.n = s->Rows();
  core.depth = [s](int i) { return s->rows[static_cast<size_t>(i)].depth; };
  core.parent = [s](int i) { return s->rows[static_cast<size_t>(i)].parent; };
  core.branch = [s](int i) { return s->rows[static_cast<size_t>(i)].branch; };
  core.open = [s](int i) {
    const OutlineRow<K>& r = s->rows[static_cast<size_t>(i)];
    return r.branch && s->Open.Has(r.item);
  };
  OutlineChildren<K> kidsFn = children;
  core.setOpen = [s, kidsFn](int i, bool open, bool recursive) {
    std::function<void(const K&)> walk = [&](const K& k) {
      if (open) {
        s->Open.Add(k);
      } else {
        s->Open.Remove(k);
      }
      if (!recursive) return;
      if (std::optional<std::vector<K>> kids = kidsFn(k)) {
        for (const K& ch : *kids) {
          if (kidsFn(ch).has_value()) walk(ch);
        }
      }
    };
    walk(s->rows[static_cast<size_t>(i)].item);
  };
  std::function<void(const K&)> rowFn = row;
  core.row = [s, rowFn](int i) {
    if (rowFn) rowFn(s->rows[static_cast<size_t>(i)].item);
  };
  core.indent = s->Indent;
  return coreOutline(c, &s->List, std::move(core));
}

}  // namespace navo::ui
