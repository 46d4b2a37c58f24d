#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_set>

#include "base/path.h"
#include "fmt/format.h"
#include "workbench/columns/tabs.h"
#include "workbench/scm/diff_tab.h"

namespace pelko {

namespace {

struct TabHash {
  size_t operator()(const ColumnTab& t) const {
    auto h = std::hash<const void*>();
    size_t v = h(t.doc.get());
    v = v * 31 + h(t.term.get());
    v = v * 31 + h(t.diff.get());
    v = v * 31 + h(t.image.get());
    return v;
  }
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

// ---- the visible order ----

namespace {

// The object bytes of a list's elements.
template <typename T>
std::span<const unsigned char> bytesOf(const std::vector<T>& v) {
  return {reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T)};
}
template <typename T>
std::span<const unsigned char> bytesOf(const T& one) {
  return {reinterpret_cast<const unsigned char*>(&one), sizeof(T)};
}

}  // namespace

void FileColumn::shapeInto(std::vector<unsigned char>& out) const {
  const size_t counts[] = {order.size(), tabs.size(), terminals.size(), diffs.size(), images.size()};
  const auto parts = {bytesOf(counts),    bytesOf(terminal), bytesOf(order), bytesOf(tabs),
                      bytesOf(terminals), bytesOf(diffs),    bytesOf(images)};
  size_t size = 0;
  for (auto part : parts) size += part.size();
  // Made to its size once: grown part by part, a strip of many tabs kept up to twice its bytes.
  out.clear();
  if (out.capacity() < size || out.capacity() > 2 * size) {
    out.shrink_to_fit();
    out.reserve(size);
  }
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
}

bool FileColumn::shapeIs(const std::vector<unsigned char>& shape) const {
  const size_t counts[] = {order.size(), tabs.size(), terminals.size(), diffs.size(), images.size()};
  size_t at = 0;
  for (auto part : {bytesOf(counts), bytesOf(terminal), bytesOf(order), bytesOf(tabs), bytesOf(terminals),
                    bytesOf(diffs), bytesOf(images)}) {
    // An empty part has no bytes to compare; its data (and an empty shape's) may be null, which
    // memcmp may not be given.
    if (shape.size() - at < part.size() ||
        (!part.empty() && std::memcmp(shape.data() + at, part.data(), part.size()) != 0))
      return false;
    at += part.size();
  }
  return at == shape.size();
}

bool FileColumn::orderMatches() const {
  // The common strip of documents alone: the order is the documents' group, item by item.
  if (terminals.empty() && !terminal && diffs.empty() && images.empty()) {
    if (order.size() != tabs.size()) return false;
    for (size_t k = 0; k < order.size(); ++k) {
      const ColumnTab& e = order[k];
      if (e.image || !e.doc || e.doc != tabs[k]) return false;
    }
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
  for (size_t k = 0; k < order.size(); ++k) {
    const ColumnTab& e = order[k];
    if (e.image) {
      if (i >= images.size() || images[i] != e.image) return false;
      ++i;
    } else if (e.doc) {
      if (d >= tabs.size() || tabs[d] != e.doc) return false;
      ++d;
    } else if (e.term) {
      if (t >= termCount || termAt(t) != e.term) return false;
      ++t;
    } else if (e.diff) {
      if (x >= diffs.size() || diffs[x] != e.diff) return false;
      ++x;
    } else {
      return false;
    }
  }
  return d == tabs.size() && t == termCount && x == diffs.size() && i == images.size();
}

const std::vector<ColumnTab>& FileColumn::orderedTabs() {
  if (orderMatches()) return order;
  std::vector<ColumnTab> candidates;
  for (const auto& d : tabs) candidates.push_back(ColumnTab::of(d));
  for (const auto& t : terminals) candidates.push_back(ColumnTab::of(t));
  if (terminal && std::find(terminals.begin(), terminals.end(), terminal) == terminals.end())
    candidates.push_back(ColumnTab::of(terminal));
  for (const auto& x : diffs) candidates.push_back(ColumnTab::of(x));
  for (const auto& i : images) candidates.push_back(ColumnTab::of(i));
  std::unordered_set<ColumnTab, TabHash> pending(candidates.begin(), candidates.end());
  std::vector<ColumnTab> result;
  result.reserve(candidates.size());
  for (const ColumnTab& e : order) {
    if (pending.erase(e) > 0) result.push_back(e);
  }
  for (const ColumnTab& e : candidates) {
    if (pending.erase(e) > 0) result.push_back(e);
  }
  order = std::move(result);
  syncTabGroups();
  return order;
}

void FileColumn::syncTabGroups() {
  tabs.clear();
  terminals.clear();
  diffs.clear();
  images.clear();
  for (const ColumnTab& e : order) {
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
