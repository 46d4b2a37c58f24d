// The tabs of an editor column and the column record: one mixed strip of documents, terminals,
// diff tabs and image tabs, kept as four group lists plus one stored visible order that is
// reconciled lazily with the groups (orderedTabs). UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/change_mark.h"
#include "navo/ui/element/element.h"
#include "oskel/editor/document.h"
#include "oskel/imageview/imageview.h"
#include "oskel/imageview/view.h"
#include "oskel/settings/records.h"

namespace pelko {

using DocumentPtr = std::shared_ptr<oskel::editor::Document>;
struct PreviewOpen;
struct SessionView;

// ---- least forms for the tab kinds of other topics ----
// The terminal of an agent session or a standalone shell of the folder. least form: the sessions
// and remote topics replace it with their session view.
struct TerminalTab {
  std::string id;
  std::string name;
  std::string folder;       // the session's folder
  std::string workspace;    // the root of the folder workspace the terminal belongs to
  bool standalone = false;  // a shell of the folder rather than an agent session's terminal
  int attention = 0;
  bool hasInstance = false;         // a live terminal instance is attached
  std::weak_ptr<SessionView> view;  // the terminal view this tab stands for (remote topic)
  // Raised by every writer of what the strip shows of it once it is made: id, name, folder,
  // standalone and attention (the strips redo a tab only when its mark moved).
  base::ChangeMark shown;
};
// A source-control diff tab (workbench/scm/diff_tab.h).
struct DiffTab;
// An image tab: its file, the decoded picture (shared by split copies), the viewer's state and
// the decode bookkeeping of the files topic.
struct ImageTab {
  std::string path;
  bool readRoot = false;  // opened from outside the folder
  bool focus = false;     // a focus request for the image view
  bool bitmap = true;     // counted as held by the folder's image budget
  int64_t width = 0, height = 0;
  uint64_t used = 0;     // the folder's image clock when this tab was last selected
  std::string readFrom;  // with readRoot: the folder the file is read against
  std::shared_ptr<const oskel::imageview::Image> picture;  // the decoded image, or none
  oskel::imageview::View view;
  std::string err;         // the last load error
  bool loading = false;    // a decode runs
  bool again = false;      // one more load was asked for while one ran
  bool pending = false;    // waits for a free decode slot
  int64_t generation = 0;  // raised by loads and closes; older results are ignored
  // Raised by every writer of its path once it is made (the strips redo a tab only when its mark
  // moved).
  base::ChangeMark shown;
};

using TerminalPtr = std::shared_ptr<TerminalTab>;
using DiffPtr = std::shared_ptr<DiffTab>;
using ImagePtr = std::shared_ptr<ImageTab>;

// One tab of a mixed strip: at most one reference is set; none set is the empty tab.
struct ColumnTab {
  DocumentPtr doc;
  TerminalPtr term;
  DiffPtr diff;
  ImagePtr image;

  static ColumnTab of(DocumentPtr d) { return {.doc = std::move(d)}; }
  static ColumnTab of(TerminalPtr t) { return {.term = std::move(t)}; }
  static ColumnTab of(DiffPtr d) { return {.diff = std::move(d)}; }
  static ColumnTab of(ImagePtr i) { return {.image = std::move(i)}; }

  bool empty() const { return !doc && !term && !diff && !image; }
  bool operator==(const ColumnTab& o) const {
    return doc == o.doc && term == o.term && diff == o.diff && image == o.image;
  }
  // The document's file path or the image's path, else empty.
  std::string path() const;
  // The path when not empty; else the document's name, the terminal's name and folder on two
  // lines, the diff tab's name; else empty.
  std::string tooltip() const;
};

// The strip texts of one tab: label, element key and the close button's accessible label.
struct TabTexts {
  std::string label;
  std::string key;
  std::string closeLabel;
};
// The base texts of a tab, before the dirty and active markers.
TabTexts tabTexts(const ColumnTab& tab);
// The revision of what a strip shows of the tab (base/change_mark.h): the document's, terminal's or
// image's mark; 0 for a diff tab, whose choice, name and id are fixed when it is made.
uint64_t shownRevision(const ColumnTab& tab);
class HeldTab;
uint64_t shownRevision(const HeldTab& tab);

// A tab held by one reference where ColumnTab has four: the object of its kind and the kind, 24
// bytes where a ColumnTab takes 64. A column's stored order and its strip's entries hold their tabs
// so. It converts to and from a ColumnTab, so that the column's callers keep reading and passing
// ColumnTabs (a conversion to one copies the reference).
class HeldTab {
 public:
  HeldTab() = default;
  HeldTab(const ColumnTab& tab);  // NOLINT(google-explicit-constructor): a list of tabs takes tabs
  // The tab as the column lists it.
  ColumnTab get() const;
  operator ColumnTab() const { return get(); }  // NOLINT(google-explicit-constructor)
  // The document of a document tab, else null; likewise the terminal and the image.
  oskel::editor::Document* doc() const;
  TerminalTab* term() const;
  ImageTab* image() const;
  bool terminal() const { return kind_ == Kind::kTerminal; }
  bool empty() const { return kind_ == Kind::kNone; }
  // The address of the tab's one object, 0 for the empty tab: the word a shape holds for it.
  uintptr_t word() const { return reinterpret_cast<uintptr_t>(object_.get()); }
  // Whether the tab is the document (the terminal, diff or image tab) the reference holds.
  bool is(const DocumentPtr& d) const { return kind_ == Kind::kDocument && object_.get() == d.get(); }
  bool is(const TerminalPtr& t) const { return kind_ == Kind::kTerminal && object_.get() == t.get(); }
  bool is(const DiffPtr& d) const { return kind_ == Kind::kDiff && object_.get() == d.get(); }
  bool is(const ImagePtr& i) const { return kind_ == Kind::kImage && object_.get() == i.get(); }
  bool operator==(const ColumnTab& tab) const;
  bool operator==(const HeldTab& o) const { return kind_ == o.kind_ && object_ == o.object_; }

 private:
  enum class Kind : uint8_t { kNone, kDocument, kTerminal, kDiff, kImage };
  std::shared_ptr<void> object_;
  Kind kind_ = Kind::kNone;
};

// The drawn form of one strip tab, kept from frame to frame. Its texts are made again only when
// what they show changed (the file's path or the terminal's name, the dirty mark, attention, the
// front tab, the preview), so an unchanged frame neither copies nor allocates them. Whether a
// tab's own state changed is known from its change mark (shownRevision), without reading it.
struct StripEntry {
  HeldTab tab;
  // The label with the front and dirty markers ("▸ ● name"), the element key of the tab button (the
  // close button adds ":close"), the close button's accessible label, the tooltip and what the
  // texts were made from (the terminal's name, the diff key, the image's path). A document with a
  // path (named) keeps no copy of it: its key, tooltip and source are its path, read from the
  // document, and its label is the path's base name, read in place, so a strip of many documents
  // holds no copy of a path nor of a name. Such a document has the record only while its label
  // carries a marker (the front tab, a dirty one), and then the record holds the label alone.
  struct Extra {
    std::string label, key, closeLabel, tooltip, source;
  };
  std::unique_ptr<Extra> extra;  // none for a named document without markers
  uint64_t revision = 0;         // the tab's shownRevision when the entry was last brought up to it
  bool named = false;            // a document with a path
  bool dirty = false, front = false, attention = false, preview = false;
  bool closable = true;  // an agent's terminal has no close button
  // Whether the tab's width (StripCache::widths) is that of its last layout rather than an
  // estimate from the label's length.
  bool measured = false;

  std::string_view label() const;
  const std::string& key() const { return named ? documentPath() : extra ? extra->key : none(); }
  const std::string& closeLabel() const { return !named && extra ? extra->closeLabel : none(); }
  const std::string& tooltip() const { return named ? documentPath() : extra ? extra->tooltip : none(); }
  const std::string& source() const { return named ? documentPath() : extra ? extra->source : none(); }

 private:
  const std::string& documentPath() const {
    const oskel::editor::Document* d = tab.doc();
    return d != nullptr ? d->PathRef() : none();
  }
  static const std::string& none() {
    static const std::string empty;
    return empty;
  }
};

// The part of a strip the last frame drew: its tabs first..last (past the end) and the widths of
// the spacers before and after them, with what they were found from (the strip's widths version,
// the visible part, the tab count).
struct StripSpan {
  uint64_t widths = ~uint64_t{0};
  float from = 0, to = 0;
  size_t count = 0;
  size_t first = 0, last = 0;
  float before = 0, after = 0;
};

// The strip of a column between frames: the per-tab entries in strip order and the scroll
// position. Only the tabs overlapping the visible part of the strip become elements; spacers of
// the known widths stand for the others, so the scroll range is that of the whole strip.
struct StripCache {
  std::vector<StripEntry> entries;
  // The column's order and tab groups as the entries were made from them (FileColumn::shapeInto):
  // an unchanged frame compares these words with the column's lists instead of reconciling them.
  // The entries hold every tab these words name, so no other object can take one of their
  // addresses meanwhile.
  std::vector<uintptr_t> shape;
  // The width of each entry's tab (its button and close button) at its last layout; an estimate
  // from the label's length until it has been laid out once. Kept apart from the entries, so that
  // finding the visible part of the strip reads these alone.
  std::vector<float> widths;
  uint64_t widthsVersion = 0;  // raised by every change of widths
  StripSpan span;
  navo::ui::ScrollState scroll;
  ColumnTab revealed;  // the front tab last scrolled into view
  // What the entries were last brought up to: the latest change mark of the process, the front
  // tab and its entry (the entry count when none), and the preview tab.
  uint64_t seen = 0;
  ColumnTab front, preview;
  size_t frontIndex = 0;
  // The tabs whose own state the last refresh read (none when nothing was marked since the one
  // before and the strip kept its tabs, front and preview).
  size_t tabsRead = 0;
  std::string columnLabel;  // "Editor column N" in the menu language, made once per language
  std::string columnLabelFor;
  // The front document's toolbar name and what it was made from.
  const void* bodyDoc = nullptr;
  std::string bodyPath, bodyRoot, bodyLabel;
};

// One editor column.
struct FileColumn {
  ColumnTab transient;                          // the preview tab, or the empty tab
  std::shared_ptr<PreviewOpen> previewPending;  // the latest single-click open still loading
  std::vector<HeldTab> order;                   // the stored visible order of the strip
  StripCache strip;                             // the strip's drawn form, reused while unchanged
  int64_t id = 0;
  std::vector<DocumentPtr> tabs;
  DocumentPtr active;
  float weight = 1;
  navo::ui::Handle body;
  bool locked = false;
  TerminalPtr terminal;
  std::vector<TerminalPtr> terminals;
  bool terminalActive = false;
  navo::ui::Handle terminalView;
  std::vector<DiffPtr> diffs;
  DiffPtr diff;
  bool diffActive = false;
  std::vector<ImagePtr> images;
  ImagePtr image;
  bool filesOver = false;
  bool fileZones = false;
  // The boxes of the last drawn frame, noted only for the program's test probe: the column, its
  // resize handle (empty for the last column) and its strip's tabs in strip order (empty boxes for
  // tabs scrolled out of view, which are not drawn).
  navo::ui::Rect box, handleBox;
  std::vector<navo::ui::Rect> tabBoxes;
  // The document view the body showed in the last pass: when another tab comes to the front it is
  // put away (Document::DropView), so that a background tab keeps only what brings it back.
  oskel::editor::Document::Ref shownDoc;

  // The visible order reconciled with the groups. An order that already matches is given back as
  // it is, without allocating or touching the groups; otherwise kept entries stay in stored
  // order, gained tabs follow (documents, terminals, diffs, images) and the groups are re-synced.
  const std::vector<HeldTab>& orderedTabs();
  // The reconciled order as a list of ColumnTabs (a copy).
  std::vector<ColumnTab> tabList();
  // Moves (or inserts) the tab to the index of the visible order, clamped; re-syncs the groups.
  void placeTab(const ColumnTab& tab, int64_t index);
  // Rebuilds the four groups from the order (their storage kept).
  void syncTabGroups();
  // Places a tab new to the column directly after the active tab (the end when none).
  void insertAfterActive(const ColumnTab& tab);
  // The image in front, else the diff in front, else the terminal in front, else the document.
  ColumnTab activeTab() const;
  // Brings a tab to the front without focusing it.
  void selectTab(const ColumnTab& tab);
  // No documents, images, terminal or diff tabs.
  bool empty() const;
  // Position of the tab in the reconciled order, -1 when absent.
  int64_t indexOf(const ColumnTab& tab);
  // The lists' lengths, the front terminal and the object of every tab of the order and of the
  // tab groups, in order, one word each, written over out; shapeIs tells whether the lists still
  // hold exactly these. The strip's test that nothing moved: one pass over the lists comparing
  // words, where reconciling the order with the groups looks tabs up. One word a tab where the
  // lists' object bytes take 24 for an order entry and 16 for a group's; a documents' group that is
  // the order word for word (a strip of documents alone) is noted so and adds no words. Equal
  // words name the same objects only while something holds the tabs they were taken from (the
  // strip's entries do).
  void shapeInto(std::vector<uintptr_t>& out) const;
  bool shapeIs(const std::vector<uintptr_t>& shape) const;

 private:
  // Whether the stored order lists the groups' tabs, each group in its own order.
  bool orderMatches() const;
};

using ColumnPtr = std::shared_ptr<FileColumn>;

}  // namespace pelko
