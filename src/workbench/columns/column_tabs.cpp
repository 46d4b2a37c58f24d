#include <algorithm>
#include <unordered_set>

#include "base/path.h"
#include "fmt/format.h"
#include "workbench/columns/tabs.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace {

struct TabHash {
  size_t operator()(const HeldTab& t) const { return std::hash<uintptr_t>()(t.word()); }
};

// The base name of a path of either separator.
std::string baseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string ColumnTab::path() const {
  if (doc) return doc->Path();
  if (image) return image->path;
  return {};
}

std::string ColumnTab::tooltip() const {
  std::string p = path();
  if (!p.empty()) return p;
  if (doc) return doc->Name();
  if (term) return term->name + "\n" + term->folder;
  if (diff) return diff->name();
  return {};
}

TabTexts tabTexts(const ColumnTab& tab) {
  if (tab.image) {
    std::string base = baseName(tab.image->path);
    return {base, tab.image->path + ":image", "Close image " + base};
  }
  if (tab.doc) {
    std::string path = tab.doc->Path();
    std::string name = path.empty() ? tab.doc->Name() : baseName(path);
    return {name, path.empty() ? tab.doc->Name() : path, ""};
  }
  if (tab.term)
    return {"Terminal · " + tab.term->name, "terminal:" + tab.term->id, "Close terminal " + tab.term->name};
  if (tab.diff)
    return {tab.diff->name(), fmt::format("diff:{}", tab.diff->id), "Close diff " + tab.diff->name()};
  return {};
}

uint64_t shownRevision(const ColumnTab& tab) {
  if (tab.doc) return tab.doc->ShownRevision();
  if (tab.term) return tab.term->shown.Revision();
  if (tab.image) return tab.image->shown.Revision();
  return 0;
}

// ---- held tabs ----

HeldTab::HeldTab(const ColumnTab& tab) {
  if (tab.doc) {
    object_ = tab.doc;
    kind_ = Kind::kDocument;
  } else if (tab.term) {
    object_ = tab.term;
    kind_ = Kind::kTerminal;
  } else if (tab.diff) {
    object_ = tab.diff;
    kind_ = Kind::kDiff;
  } else if (tab.image) {
    object_ = tab.image;
    kind_ = Kind::kImage;
  }
}

ColumnTab HeldTab::get() const {
  switch (kind_) {
    case Kind::kDocument:
      return ColumnTab::of(std::static_pointer_cast<oskel::editor::Document>(object_));
    case Kind::kTerminal:
      return ColumnTab::of(std::static_pointer_cast<TerminalTab>(object_));
    case Kind::kDiff:
      return ColumnTab::of(std::static_pointer_cast<DiffTab>(object_));
    case Kind::kImage:
      return ColumnTab::of(std::static_pointer_cast<ImageTab>(object_));
    case Kind::kNone:
      break;
  }
  return {};
}

oskel::editor::Document* HeldTab::doc() const {
  return kind_ == Kind::kDocument ? static_cast<oskel::editor::Document*>(object_.get()) : nullptr;
}

TerminalTab* HeldTab::term() const {
  return kind_ == Kind::kTerminal ? static_cast<TerminalTab*>(object_.get()) : nullptr;
}

ImageTab* HeldTab::image() const {
  return kind_ == Kind::kImage ? static_cast<ImageTab*>(object_.get()) : nullptr;
}

bool HeldTab::operator==(const ColumnTab& tab) const {
  switch (kind_) {
    case Kind::kDocument:
      return object_.get() == tab.doc.get() && !tab.term && !tab.diff && !tab.image;
    case Kind::kTerminal:
      return object_.get() == tab.term.get() && !tab.doc && !tab.diff && !tab.image;
    case Kind::kDiff:
      return object_.get() == tab.diff.get() && !tab.doc && !tab.term && !tab.image;
    case Kind::kImage:
      return object_.get() == tab.image.get() && !tab.doc && !tab.term && !tab.diff;
    case Kind::kNone:
      break;
  }
  return tab.empty();
}

uint64_t shownRevision(const HeldTab& tab) {
  if (const oskel::editor::Document* d = tab.doc()) return d->ShownRevision();
  if (const TerminalTab* t = tab.term()) return t->shown.Revision();
  if (const ImageTab* i = tab.image()) return i->shown.Revision();
  return 0;
}

// ---- the visible order ----

namespace {

// The word a tab stands for in a shape: the address of its one object, 0 for the empty tab.
uintptr_t wordOf(const HeldTab& t) { return t.word(); }
template <typename T>
uintptr_t wordOf(const std::shared_ptr<T>& p) {
  return reinterpret_cast<uintptr_t>(p.get());
}

// Appends the words of a list.
template <typename T>
void putWords(std::vector<uintptr_t>& out, const std::vector<T>& list) {
  for (const T& e : list) out.push_back(wordOf(e));
}

// The bits in which a list's words differ from the shape's at `at`, which it moves past them: 0
// when they are equal. Branch-free, as an unchanged frame compares every word anyway.
template <typename T>
uintptr_t wordsDiffer(const uintptr_t*& at, const std::vector<T>& list) {
  uintptr_t d = 0;
  const size_t n = list.size();
  for (size_t k = 0; k < n; ++k) d |= at[k] ^ wordOf(list[k]);
  at += n;
  return d;
}

// The five lengths, the front terminal and whether the documents' group is the order word for word.
constexpr size_t kShapeHead = 7;

// Whether the documents' group names the order's objects one by one: the common strip of documents
// alone, whose group words the shape then does not repeat (8 bytes a tab).
bool groupIsOrder(const std::vector<HeldTab>& order, const std::vector<DocumentPtr>& tabs) {
  if (order.size() != tabs.size()) return false;
  uintptr_t d = 0;
  for (size_t k = 0; k < order.size(); ++k) d |= order[k].word() ^ wordOf(tabs[k]);
  return d == 0;
}

}  // namespace

void FileColumn::shapeInto(std::vector<uintptr_t>& out) const {
  const bool same = groupIsOrder(order, tabs);
  const size_t size =
      kShapeHead + order.size() + (same ? 0 : tabs.size()) + terminals.size() + diffs.size() + images.size();
  // Made to its size: grown word by word, a strip of many tabs kept up to twice its words.
  out.clear();
  if (out.capacity() < size || out.capacity() > 2 * size) {
    out.shrink_to_fit();
    out.reserve(size);
  }
  for (size_t n : {order.size(), tabs.size(), terminals.size(), diffs.size(), images.size()})
    out.push_back(n);
  out.push_back(wordOf(terminal));
  out.push_back(same ? 1 : 0);
  putWords(out, order);
  if (!same) putWords(out, tabs);
  putWords(out, terminals);
  putWords(out, diffs);
  putWords(out, images);
}

bool FileColumn::shapeIs(const std::vector<uintptr_t>& shape) const {
  // The lengths first: with them equal, the lists' words are as many as the shape's.
  if (shape.size() < kShapeHead) return false;
  const bool same = shape[6] != 0;
  if (shape.size() != kShapeHead + order.size() + (same ? 0 : tabs.size()) + terminals.size() + diffs.size() +
                          images.size() ||
      shape[0] != order.size() || shape[1] != tabs.size() || shape[2] != terminals.size() ||
      shape[3] != diffs.size() || shape[4] != images.size() || shape[5] != wordOf(terminal))
    return false;
  const uintptr_t* at = shape.data() + kShapeHead;
  const uintptr_t* orderWords = at;
  uintptr_t d = wordsDiffer(at, order);
  // A documents' group the shape took as the order's words is compared with those.
  d |= same ? wordsDiffer(orderWords, tabs) : wordsDiffer(at, tabs);
  d |= wordsDiffer(at, terminals);
  d |= wordsDiffer(at, diffs);
  d |= wordsDiffer(at, images);
  return d == 0;
}

bool FileColumn::orderMatches() const {
  // The common strip of documents alone: the order is the documents' group, item by item.
  if (terminals.empty() && !terminal && diffs.empty() && images.empty()) {
    if (order.size() != tabs.size()) return false;
    for (size_t k = 0; k < order.size(); ++k)
      if (!order[k].is(tabs[k])) return false;
    return true;
  }
  bool extra = terminal && std::find(terminals.begin(), terminals.end(), terminal) == terminals.end();
  size_t total = tabs.size() + terminals.size() + (extra ? 1 : 0) + diffs.size() + images.size();
  if (order.size() != total) return false;
  size_t d = 0, t = 0, x = 0, i = 0;
  auto termAt = [&](size_t k) -> const TerminalPtr& {
    return k < terminals.size() ? terminals[k] : terminal;
  };
  size_t termCount = terminals.size() + (extra ? 1 : 0);
  // Each entry is the next of its kind's group (is() compares the kind and the object: the empty
  // tab and a null group entry match nothing).
  for (const HeldTab& e : order) {
    if (i < images.size() && e.is(images[i])) {
      ++i;
    } else if (d < tabs.size() && e.is(tabs[d])) {
      ++d;
    } else if (t < termCount && e.is(termAt(t))) {
      ++t;
    } else if (x < diffs.size() && e.is(diffs[x])) {
      ++x;
    } else {
      return false;
    }
  }
  return d == tabs.size() && t == termCount && x == diffs.size() && i == images.size();
}

const std::vector<HeldTab>& FileColumn::orderedTabs() {
  if (orderMatches()) return order;
  std::vector<HeldTab> candidates;
  for (const auto& d : tabs) candidates.push_back(ColumnTab::of(d));
  for (const auto& t : terminals) candidates.push_back(ColumnTab::of(t));
  if (terminal && std::find(terminals.begin(), terminals.end(), terminal) == terminals.end())
    candidates.push_back(ColumnTab::of(terminal));
  for (const auto& x : diffs) candidates.push_back(ColumnTab::of(x));
  for (const auto& i : images) candidates.push_back(ColumnTab::of(i));
  std::unordered_set<HeldTab, TabHash> pending(candidates.begin(), candidates.end());
  std::vector<HeldTab> result;
  result.reserve(candidates.size());
  for (const HeldTab& e : order) {
    if (pending.erase(e) > 0) result.push_back(e);
  }
  for (const HeldTab& e : candidates) {
    if (pending.erase(e) > 0) result.push_back(e);
  }
  order = std::move(result);
  syncTabGroups();
  return order;
}

std::vector<ColumnTab> FileColumn::tabList() {
  const std::vector<HeldTab>& o = orderedTabs();
  return {o.begin(), o.end()};
}

void FileColumn::syncTabGroups() {
  tabs.clear();
  terminals.clear();
  diffs.clear();
  images.clear();
  for (const HeldTab& held : order) {
    const ColumnTab e = held.get();
    if (e.image) images.push_back(e.image);
    if (e.doc) tabs.push_back(e.doc);
    if (e.term) terminals.push_back(e.term);
    if (e.diff) diffs.push_back(e.diff);
  }
}

void FileColumn::placeTab(const ColumnTab& tab, int64_t index) {
  orderedTabs();
  if (tab.empty()) return;
  std::erase(order, tab);
  index = std::clamp<int64_t>(index, 0, static_cast<int64_t>(order.size()));
  order.insert(order.begin() + index, tab);
  syncTabGroups();
}

void FileColumn::insertAfterActive(const ColumnTab& tab) {
  int64_t at = indexOf(activeTab());
  placeTab(tab, at < 0 ? static_cast<int64_t>(order.size()) : at + 1);
}

ColumnTab FileColumn::activeTab() const {
  if (image) return ColumnTab::of(image);
  if (diffActive && diff) return ColumnTab::of(diff);
  if (terminalActive && terminal) return ColumnTab::of(terminal);
  if (active) return ColumnTab::of(active);
  return {};
}

void FileColumn::selectTab(const ColumnTab& tab) {
  image = tab.image;
  diffActive = static_cast<bool>(tab.diff);
  terminalActive = static_cast<bool>(tab.term);
  if (tab.doc) active = tab.doc;
  if (tab.term) terminal = tab.term;
  if (tab.diff) diff = tab.diff;
}

bool FileColumn::empty() const {
  return tabs.empty() && images.empty() && !terminal && terminals.empty() && diffs.empty();
}

int64_t FileColumn::indexOf(const ColumnTab& tab) {
  if (tab.empty()) return -1;
  const auto& o = orderedTabs();
  auto it = std::find(o.begin(), o.end(), tab);
  return it == o.end() ? -1 : static_cast<int64_t>(it - o.begin());
}

}  // namespace pelko
