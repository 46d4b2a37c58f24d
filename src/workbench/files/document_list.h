// The open documents of one file workspace, with an index of their paths by file identity.
//
// Launch routing asks, for every window, whether it has a path open; a pass over every document of
// every window (a pointer chase each to its path) cost far more than one lookup per workspace. The
// list therefore keeps, beside the documents in opening order, the identity of each one's path and
// the documents per identity. Every change of the list goes through its own operations, so the
// index follows additions and removals by itself; a document's path changes only through
// Document::Relocate, after which the caller hands the document to retarget.
//
// Threads: UI thread only, as the workspace that holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oskel::editor {
class Document;
}

namespace pelko {

using DocumentPtr = std::shared_ptr<oskel::editor::Document>;

class DocumentList {
 public:
  using const_iterator = std::vector<DocumentPtr>::const_iterator;

  // An identity with its hash, taken once for lookups in many lists.
  struct Key {
    explicit Key(std::string_view id) : id(id), hash(std::hash<std::string_view>{}(id)) {}
    std::string_view id;
    size_t hash;
  };

  // Never copied (a copy would be a second index of the same documents): a copy of the documents
  // is taken as a vector.
  DocumentList() = default;
  DocumentList(const DocumentList&) = delete;
  DocumentList& operator=(const DocumentList&) = delete;

  // ---- reading: the documents in opening order ----
  const std::vector<DocumentPtr>& all() const { return docs_; }
  // Implicit, so that the list reads wherever a vector of documents is read or copied.
  operator const std::vector<DocumentPtr>&() const { return docs_; }
  const_iterator begin() const { return docs_.begin(); }
  const_iterator end() const { return docs_.end(); }
  size_t size() const { return docs_.size(); }
  bool empty() const { return docs_.empty(); }
  const DocumentPtr& front() const { return docs_.front(); }
  const DocumentPtr& back() const { return docs_.back(); }
  const DocumentPtr& operator[](size_t i) const { return docs_[i]; }
  friend bool operator==(const DocumentList& l, const std::vector<DocumentPtr>& docs) {
    return l.docs_ == docs;
  }

  // ---- changing ----
  void push_back(DocumentPtr doc);
  // Removes every document the predicate holds for; how many went.
  template <typename Pred>
  size_t eraseIf(Pred pred) {
    size_t removed = 0;
    for (size_t i = docs_.size(); i-- > 0;) {
      if (!pred(docs_[i])) continue;
      unindex(i);
      docs_.erase(docs_.begin() + static_cast<std::ptrdiff_t>(i));
      ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    }
    return removed;
  }
  // Takes the current path of the list's document of the buffer (any view of it) into the index;
  // nothing when the buffer has no document here. Called after every Relocate.
  void retarget(const oskel::editor::Document* doc);

  // ---- the index ----
  // The documents whose path has the identity (fileIdentity under localPathRules()); untitled
  // documents have no path and are never found.
  std::span<const oskel::editor::Document* const> withIdentity(const Key& key) const;
  std::span<const oskel::editor::Document* const> withIdentity(std::string_view id) const {
    return withIdentity(Key(id));
  }
  // Every indexed (identity, document) pair, in no set order: what a test compares with a fresh
  // pass over the documents.
  std::vector<std::pair<std::string, const oskel::editor::Document*>> indexed() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    size_t operator()(const Key& k) const { return k.hash; }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const Key& a, std::string_view b) const { return a.id == b; }
    bool operator()(std::string_view a, const Key& b) const { return a == b.id; }
  };
  using Index = std::unordered_map<std::string, std::vector<const oskel::editor::Document*>, Hash, Equal>;

  // The identity of a document's path now; empty for none.
  static std::string identityOf(const oskel::editor::Document* doc);
  void index(size_t i);
  void unindex(size_t i);

  std::vector<DocumentPtr> docs_;
  std::vector<std::string> ids_;  // the indexed identity of each entry of docs_; empty for none
  Index byID_;
};

}  // namespace pelko
