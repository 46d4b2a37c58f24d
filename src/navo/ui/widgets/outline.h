// A tree of application keys shown as a virtualised list: the open branches are
// flattened into rows that the list lays out, scrolls, selects and navigates,
// with indentation, a disclosure chevron, the tree keys (open, close, first
// child, parent; recursively with Shift) and tree semantics for assistive
// technology. The application keeps its data and answers two functions.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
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
  // The children function of the last build, for toggling from the inputs after it.
  std::function<std::optional<std::vector<K>>(const K&)> children;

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

// The type-erased outline of one build (outline.cpp). coreOutline moves it into
// the outline element's retained state, so no build makes a new one.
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

namespace detail {
template <typename T>
inline constexpr bool nullableRow = std::is_pointer_v<T> || std::is_null_pointer_v<T>;
template <typename S>
inline constexpr bool nullableRow<std::function<S>> = true;
}  // namespace detail

// The row function is any callable taking a const K& (an empty std::function
// or null pointer shows bare rows); it is called only while Outline runs, so it
// is held by reference and costs no copy.
template <typename K, typename RowFn>
Element Outline(Context& c, OutlineState<K>* s, const std::vector<K>& roots,
                const OutlineChildren<K>& children, const RowFn& row) {
  if (c.build() == nullptr || s == nullptr) return {};
  if (s->Indent < 0) Fatal("ui: an OutlineState's Indent must not be negative");
  // The rows of the last call are assigned over, so that keys equal to theirs (an unchanged tree)
  // keep their storage and the flattening allocates nothing.
  size_t used = 0;
  auto flatten = [&](auto& self, const std::vector<K>& keys, int depth, int parent) -> void {
    for (const K& k : keys) {
      std::optional<std::vector<K>> kids = children(k);
      const int at = static_cast<int>(used);
      if (used < s->rows.size()) {
        OutlineRow<K>& r = s->rows[used];
        if (!(r.item == k)) r.item = k;
        r.depth = depth;
        r.parent = parent;
        r.branch = kids.has_value();
      } else {
        s->rows.push_back({k, depth, parent, kids.has_value()});
      }
      used++;
      if (kids.has_value() && s->Open.Has(k)) self(self, *kids, depth + 1, at);
    }
  };
  flatten(flatten, roots, 0, -1);
  s->rows.erase(s->rows.begin() + static_cast<std::ptrdiff_t>(used), s->rows.end());
  // Every function below holds at most two pointers, so none allocates; the
  // tree keys may toggle after this call, so they read the kept copy of children.
  s->children = children;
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
  core.setOpen = [s](int i, bool open, bool recursive) {
    const OutlineChildren<K>& kidsFn = s->children;
    auto walk = [&](auto& self, const K& k) -> void {
      if (open) {
        s->Open.Add(k);
      } else {
        s->Open.Remove(k);
      }
      if (!recursive) return;
      if (std::optional<std::vector<K>> kids = kidsFn(k)) {
        for (const K& ch : *kids) {
          if (kidsFn(ch).has_value()) self(self, ch);
        }
      }
    };
    walk(walk, s->rows[static_cast<size_t>(i)].item);
  };
  core.row = [s, r = &row](int i) {
    if constexpr (detail::nullableRow<RowFn>) {
      if (!*r) return;
    }
    (*r)(s->rows[static_cast<size_t>(i)].item);
  };
  core.indent = s->Indent;
  return coreOutline(c, &s->List, std::move(core));
}

}  // namespace navo::ui
