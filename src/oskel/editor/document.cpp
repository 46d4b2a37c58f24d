// Making documents and their views, the handle's life cycle, focus, configuration, the text and navigation
// calls and the saved view state.
#include "oskel/editor/document.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/editor/disk_text.h"
#include "oskel/vfs/vfs.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

std::shared_ptr<DocumentState> newState(const std::string& root, std::shared_ptr<DocumentCore> core) {
  auto st = std::make_shared<DocumentState>();
  st->Root = root;
  gitmarks::Marks::Options mo;
  mo.clock = core->clock;
  st->changes = std::make_unique<gitmarks::Marks>(mo);
  st->core = std::move(core);
  return st;
}

// A new view of the document: selection at the start, focus wanted when it is first built, not parked; the
// typing view when the document has none.
std::unique_ptr<EditorView> newView(const std::shared_ptr<DocumentCore>& core) {
  auto v = std::make_unique<EditorView>(core);
  v->pending = Sel{};
  v->focusNext = true;
  v->parked = -1;
  core->views.push_back(v.get());
  if (core->typist == nullptr && core->keptTypist == nullptr) core->typist = v.get();
  return v;
}

// The metrics key of a configuration: a change of any of these needs the font measured again.
std::string fontKeyOf(const settings::Prefs& p) {
  return fmt::format("{}|{}|{}|{}|{}", p.FontFamily, p.FontSize, p.FontWeight,
                     base::Join(p.FontFeatures, ","), p.LineHeight);
}

}  // namespace

bool isWordRune(char32_t r) { return base::unicode::IsWordRune(r); }

// ---- DocumentCore ----

DocumentCore::DocumentCore(std::string_view text, DocumentOptions options)
    : buf(navo::ui::NewTextBuffer(text)),
      clock(options.clock != nullptr ? options.clock : &base::RealClock()) {
  savedSnap = buf->Snapshot();
  saved = savedSnap.Version();
  buf->SetWriteMark(shown);
}

DocumentCore::~DocumentCore() = default;

bool DocumentCore::dirty() const { return buf->Version() != saved || crlf != diskCRLF; }

void DocumentCore::takeTypingView(EditorView* view) {
  observe();
  if ((typist != nullptr || keptTypist != nullptr) && typist != view) {
    // Typing in another view never merges into this view's step.
    hist.typing = false;
    hist.group = kGroupNone;
  }
  typist = view;
  keptTypist = nullptr;
}

// ---- EditorView ----

EditorView::EditorView(std::shared_ptr<DocumentCore> c) : core(std::move(c)) {}

EditorView::~EditorView() {
  if (!core) return;
  auto& vs = core->views;
  vs.erase(std::remove(vs.begin(), vs.end(), this), vs.end());
  if (core->typist == this) core->typist = vs.empty() ? nullptr : vs.front();
}

// ---- making documents ----

base::Result<DocumentPtr> Open(const std::string& root, const std::string& path, std::function<void()> notify,
                               DocumentOptions options) {
  OpenedFile f = TRY(ReadForOpen(root, path));
  auto core = std::make_shared<DocumentCore>(f.text.view(), options);
  core->path = path;
  core->crlf = core->diskCRLF = f.crlf;
  core->diskHash = std::move(f.digest);
  core->notify = notify;
  core->hl = std::make_unique<highlight::Highlighter>(highlight::LexerFor(f.path), std::move(notify));
  // The indentation style as detected from the text and the resolved path (the line operations' detection;
  // ReadForOpen runs it while the text is at hand).
  core->indent = f.indent;
  core->widest = f.widest;
  core->widestVersion = core->saved;
  auto st = newState(root, core);
  if (!vfs::IsRemote(root)) {
    st->scopePath = f.path;
    st->scopeRoot = f.root;
  }
  auto doc = std::make_shared<Document>(newView(core), st);
  st->primary = doc;
  return doc;
}

DocumentPtr NewUntitled(const std::string& root, const std::string& title, std::function<void()> notify,
                        DocumentOptions options) {
  auto core = std::make_shared<DocumentCore>("", options);
  core->title = title;
  core->notify = notify;
  core->hl = std::make_unique<highlight::Highlighter>(nullptr, std::move(notify));
  core->indent = detectIndent(core->buf->Snapshot(), "");
  core->widestVersion = core->saved;
  auto st = newState(root, core);
  auto doc = std::make_shared<Document>(newView(core), st);
  st->primary = doc;
  return doc;
}

// ---- the handle: views and life cycle ----

namespace {

// The handles that exist: a slot per handle, taken again once its handle is gone, with a
// generation raised each time its handle goes, so that a Ref of an earlier handle of the slot no
// longer matches. Four bytes a handle, where a hash map of addresses took a node and a bucket
// (about 48 bytes). A slot's generation wraps only after 2^32 handles have held it.
struct LiveHandles {
  std::mutex mu;
  std::vector<uint32_t> generation;  // per slot
  std::vector<uint32_t> free;        // the slots without a handle, the latest freed last
};
LiveHandles& liveHandles() {
  static LiveHandles* h = new LiveHandles;  // never destroyed: handles may outlive static teardown
  return *h;
}

}  // namespace

// A handle's size decides its allocator block (see the fields' order): 104 bytes and the shared
// count's 16 fill a 128-byte block.
static_assert(sizeof(void*) != 8 || sizeof(Document) <= 104, "a document handle outgrew its block");

Document::Document(std::unique_ptr<EditorView> view, std::shared_ptr<DocumentState> state)
    : view_(std::move(view)), state_(std::move(state)) {
  LiveHandles& h = liveHandles();
  {
    std::lock_guard lock(h.mu);
    if (h.free.empty()) {
      slot_ = static_cast<uint32_t>(h.generation.size());
      h.generation.push_back(0);
    } else {
      slot_ = h.free.back();
      h.free.pop_back();
    }
    generation_ = h.generation[slot_];
  }
  // Without a view the handle starts kept: its view is built on first use.
  if (!view_ && !closedAny()) core().kept.push_back(this);
}

Document::~Document() {
  {
    LiveHandles& h = liveHandles();
    std::lock_guard lock(h.mu);
    ++h.generation[slot_];
    h.free.push_back(slot_);
  }
  DocumentCore& c = core();
  const bool typing = c.keptTypist == this;
  unkeep();
  // The built view leaves the document's views (its destructor hands the typing role on); a kept
  // typing view hands it to the first built view, else the first kept one is built to take it, as
  // when a view is closed.
  view_.reset();
  if (typing && !c.views.empty()) c.typist = c.views.front();
  if (!state_->closed && c.typist == nullptr && c.keptTypist == nullptr && !c.kept.empty())
    c.kept.front()->live();
}

namespace {
// Whether a put-away view's frames are those of a new view.
bool freshFrames(int64_t parked, const ViewFrame& f) {
  return parked == -1 && f.frameAt == std::chrono::system_clock::time_point{} && f.frame == 0 &&
         f.pinFrame == 0 && f.pinY == 0;
}
}  // namespace

void KeptView::setFrames(int64_t parkedAt, const ViewFrame& f) {
  if (freshFrames(parkedAt, f) && !pendingApart) {
    frames.reset();
    return;
  }
  if (!frames) frames = std::make_unique<KeptFrames>();
  frames->parked = parkedAt;
  frames->frame = f;
}

void KeptView::setPending(std::optional<Sel> s) {
  hasPending = s.has_value();
  pendingApart = hasPending && !(*s == sel);
  if (pendingApart) {
    if (!frames) frames = std::make_unique<KeptFrames>();
    frames->pendingSel = *s;
    return;
  }
  trimFrames();
}

void KeptView::trimFrames() {
  if (frames && !pendingApart && freshFrames(frames->parked, frames->frame)) frames.reset();
}

Document* Document::Live(Ref ref) {
  if (ref.doc == nullptr) return nullptr;
  LiveHandles& h = liveHandles();
  std::lock_guard lock(h.mu);
  return ref.slot < h.generation.size() && h.generation[ref.slot] == ref.generation ? ref.doc : nullptr;
}

void Document::unkeep() const {
  DocumentCore& c = *state_->core;
  c.kept.erase(std::remove(c.kept.begin(), c.kept.end(), this), c.kept.end());
  if (c.keptTypist == this) c.keptTypist = nullptr;
}

EditorView* Document::live() const {
  if (view_) return view_.get();
  // A closed view is built without joining the document's views: nothing follows or types in it.
  std::unique_ptr<EditorView> v;
  if (closedAny()) {
    v = std::make_unique<EditorView>(state_->core);
  } else {
    DocumentCore& c = *state_->core;
    const bool typing = c.keptTypist == this;
    unkeep();
    v = newView(state_->core);
    if (typing) c.typist = v.get();  // the typing role comes back with the view
  }
  v->sel = kept_.sel;
  v->pending = kept_.pending();
  v->scrollX = kept_.scrollX;
  v->scrollY = kept_.scrollY;
  v->parked = kept_.parked();
  v->frame = kept_.frame();
  v->focusNext = kept_.focusNext;
  v->caretSeen = kept_.caretSeen;
  // The text area is handed the selection again, as for a view shown after hidden frames.
  v->resync = true;
  view_ = std::move(v);
  return view_.get();
}

bool Document::DropView() {
  if (!view_) return true;
  if (closedAny()) return false;
  EditorView& v = *view_;
  DocumentCore& c = core();
  if (!v.cmds.empty() || !v.closers.empty() || !v.findMatches.empty() || v.gutter.peekChange ||
      v.vimEngine.enabled())
    return false;
  // Typing the view's text area made and not yet adopted belongs to it, as its typing view.
  const bool typing = c.typist == &v;
  if (typing) c.observe();
  if (!v.closers.empty()) return false;  // the adopted typing left auto-close positions
  // The offsets the next build would take: a scroll the toolkit made since the last frame (a
  // vertical offset pinned for the next frame is kept with the frame count).
  const float y = v.vscroll.Y != v.shownY ? v.vscroll.Y : v.scrollY;
  const float x = v.hscroll.X != v.shownX ? v.hscroll.X : v.scrollX;
  kept_ =
      KeptView{.sel = v.sel, .scrollX = x, .scrollY = y, .focusNext = v.focusNext, .caretSeen = v.caretSeen};
  kept_.setFrames(v.parked, v.frame);
  kept_.setPending(v.pending);
  if (typing) c.typist = nullptr;
  view_.reset();  // leaves the document's views
  c.kept.push_back(this);
  if (typing) c.keptTypist = this;
  return true;
}

DocumentPtr Document::Fork() {
  if (state_->closed) return nullptr;
  const EditorView* from = view_.get();
  auto d = std::make_shared<Document>(nullptr, state_);
  // The new view keeps the selection (as its pending one) and scrolling; it wants focus when it is
  // first built, and takes the document's configuration when it is first shown.
  const Sel sel = from ? from->sel : kept_.sel;
  d->kept_.sel = sel;
  d->kept_.setPending(sel);
  d->kept_.scrollX = from ? from->scrollX : kept_.scrollX;
  d->kept_.scrollY = from ? from->scrollY : kept_.scrollY;
  d->kept_.focusNext = true;
  d->wrapOverride_ = wrapOverride_;
  d->wrapGeneration_ = wrapGeneration_;
  // Built at once when it must take the typing role or copy Vim: the new view's own Vim engine
  // starts in NORMAL mode with an empty register.
  if ((core().typist == nullptr && core().keptTypist == nullptr) || (from && from->vimEngine.enabled())) {
    EditorView& v = *d->live();
    if (from) {
      v.style = from->style;
      v.fontKey = from->fontKey;
      v.pal = from->pal;
    }
    v.vimEnabled = false;
    if (from && from->vimEngine.enabled()) d->SetVim(true);
  }
  return d;
}

DocumentPtr Document::Primary() const { return state_->primary.lock(); }

bool Document::SameBuffer(const Document* other) const {
  return other != nullptr && other->state_->core == state_->core;
}

bool Document::ViewClosed() const { return closedAny(); }

void Document::CloseView() {
  if (closedAny()) return;
  DocumentCore& c = core();
  c.observe();
  viewClosed_ = true;
  onViewChange_ = nullptr;
  if (!view_) {
    const bool typing = c.keptTypist == this;
    unkeep();
    kept_.focusNext = false;
    if (typing) {
      // The typing role goes to the first remaining view.
      if (!c.views.empty()) {
        c.typist = c.views.front();
      } else if (!c.kept.empty()) {
        c.kept.front()->live();
      }
    }
    return;
  }
  view_->focusNext = false;
  view_->focused = false;
  auto& vs = c.views;
  vs.erase(std::remove(vs.begin(), vs.end(), view_.get()), vs.end());
  if (c.typist == view_.get()) {
    c.typist = vs.empty() ? nullptr : vs.front();
    if (c.typist == nullptr && c.keptTypist == nullptr && !c.kept.empty()) c.kept.front()->live();
  }
}

void Document::Close() {
  if (state_->closed) return;
  state_->closed = true;
  if (state_->changes) state_->changes->Close();
  DocumentCore& c = core();
  c.views.clear();
  c.kept.clear();
  c.keptTypist = nullptr;
  c.typist = nullptr;
  if (c.hl) c.hl->Close();
}

void Document::Focus() {
  if (closedAny()) return;
  DocumentCore& c = core();
  c.takeTypingView(live());
  for (EditorView* v : c.views) {
    v->focusNext = false;
    v->focused = false;
  }
  for (const Document* k : c.kept) k->kept_.focusNext = false;
  view_->focusNext = true;
  view_->resync = true;
}

bool Document::Focused() const { return !closedAny() && view_ && view_->focused; }

void Document::ClearFocus() {
  if (!view_) {
    kept_.focusNext = false;
    return;
  }
  view_->focusNext = false;
  view_->focused = false;
}

void Document::Park() {
  if (!view_) {
    kept_.focusNext = false;
    return;
  }
  view_->revealFrame = 0;
  view_->resync = true;
  view_->focusNext = false;
  view_->focused = false;
}

void Document::ShowFrame(uint64_t frame) {
  EditorView& v = *live();
  if (v.shownFrame > 0 && v.shownFrame + 1 < frame) v.resync = true;
  v.shownFrame = frame;
}

void Document::SetViewChangeListener(ViewChangeListener fn) { onViewChange_ = std::move(fn); }

void Document::SetViewChangeListener(std::function<void()> fn) {
  onViewChange_ = fn ? std::make_shared<const std::function<void()>>(std::move(fn)) : nullptr;
}

// ---- configuration and hooks ----

void Document::Configure(const settings::Prefs& given, const std::optional<theme::Palette>& pal) {
  EditorView& v = *live();
  const bool wrap = wrapOverride_ ? *wrapOverride_ : (given.FontSize == 0 ? false : given.WordWrap);
  // The window configures every shown view every frame: the same preferences as last time copy
  // and measure nothing.
  if (v.configuredFrom && *v.configuredFrom == given && v.style.WordWrap == wrap) {
    v.pal = pal;
    return;
  }
  settings::Prefs prefs = given;  // a copy first: `given` may be this view's own style
  v.configuredFrom = prefs;
  if (prefs.FontSize == 0) {
    prefs.FontSize = 13;
    prefs.FontFamily = "Consolas";
    prefs.FontWeight = 400;
    prefs.LineHeight = 1.55f;
  }
  prefs.WordWrap = wrap;
  std::string key = fontKeyOf(prefs);
  if (key != v.fontKey) {
    // The view's frame measures the font for this key when it is next built; until then the widest line in
    // pixels is unknown.
    v.fontKey = std::move(key);
    core().widest = 0;
  }
  v.style = std::move(prefs);
  v.pal = pal;
}

void Document::SetReadOnly(bool on) { core().readOnly = on; }
bool Document::ReadOnly() const { return core().readOnly; }

const Document::Hooks& Document::hooks() const {
  static const Hooks none;
  return hooks_ ? *hooks_ : none;
}

Document::Hooks& Document::editHooks() {
  if (!hooks_) hooks_ = std::make_unique<Hooks>();
  return *hooks_;
}

void Document::SetLanguage(std::string tag) {
  if (!hooks_ && tag.empty()) return;
  editHooks().uiLanguage = std::move(tag);
}

void Document::SetKeyRouting(KeyRoute route, std::function<bool()> blocked) {
  if (!hooks_ && !route && !blocked) return;
  Hooks& h = editHooks();
  h.keyRoute = std::move(route);
  h.keysBlocked = std::move(blocked);
}

void Document::SetBlameProvider(BlameProvider fn) {
  if (!hooks_ && !fn) return;
  editHooks().blameProvider = std::move(fn);
}

void Document::SetReviewHints(std::vector<ReviewHint> hints, std::function<void(const std::string&)> onHint,
                              std::function<void()> onAdd) {
  if (!hooks_ && hints.empty() && !onHint && !onAdd) return;
  Hooks& h = editHooks();
  h.reviewHints = std::move(hints);
  h.onReviewHint = std::move(onHint);
  h.onAddReview = std::move(onAdd);
}

// ---- text and navigation ----

bool Document::Untitled() const { return core().path.empty(); }

std::string Document::Name() const {
  const std::string& p = core().path;
  if (p.empty()) return core().title;
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Document::Key() const { return Untitled() ? core().title : core().path; }
std::string Document::Path() const { return core().path; }
const std::string& Document::PathRef() const { return core().path; }
std::string Document::Text() const { return core().buf->String(); }
uint64_t Document::Version() const { return core().buf->Version(); }
bool Document::UsesCRLF() const { return core().crlf; }
bool Document::Dirty() const { return core().dirty(); }
uint64_t Document::ShownRevision() const { return core().shown->Revision(); }
const std::string& Document::DiskPath() const { return state_->scopePath; }
const std::string& Document::DiskRoot() const { return state_->scopeRoot; }
const std::string& Document::DiskFingerprint() const { return core().diskHash; }
navo::ui::TextSnapshot Document::Snapshot() const { return core().buf->Snapshot(); }

std::pair<int64_t, int64_t> Document::Selection() const {
  const Sel& s = view_ ? view_->sel : kept_.sel;
  return {s.lo(), s.hi()};
}

bool Document::InsertText(std::string_view text) {
  if (closedAny() || core().readOnly || text.empty()) return false;
  int64_t lo = live()->sel.lo(), hi = live()->sel.hi();
  int64_t at = lo + static_cast<int64_t>(base::RuneCount(text));
  live()->edit({TextEdit{lo, hi, std::string(text)}}, at, at);
  return true;
}

void Document::SetText(std::string_view text) {
  if (closedAny()) return;
  core().observe();
  int64_t n = core().hist.snap.Len();
  live()->edit({TextEdit{0, n, std::string(text)}}, live()->sel.anchor, live()->sel.caret);
}

bool Document::Undo() { return !closedAny() && live()->undo(); }
bool Document::Redo() { return !closedAny() && live()->redo(); }

void Document::Edit(const EditBatch& batch) {
  if (closedAny()) return;
  live()->Edit(batch);
}

void Document::GoTo(int64_t line, int64_t col) {
  if (closedAny()) return;
  navo::ui::TextSnapshot s = Snapshot();
  int64_t ln = std::clamp<int64_t>(line - 1, 0, s.LineCount() - 1);
  auto [start, end] = s.LineRange(ln);
  int64_t caret = std::min(start + std::max<int64_t>(col - 1, 0), end);
  live()->pending = Sel{caret, caret};
  Focus();
}

void Document::Select(int64_t anchor, int64_t caret) {
  if (closedAny()) return;
  int64_t n = Snapshot().Len();
  live()->pending = Sel{clampOffset(anchor, n), clampOffset(caret, n)};
  Focus();
}

void Document::SelectKeepFocus(int64_t anchor, int64_t caret) {
  if (closedAny()) return;
  DocumentCore& c = core();
  c.observe();
  c.endTyping();
  int64_t n = Snapshot().Len();
  const Sel sel{clampOffset(anchor, n), clampOffset(caret, n)};
  if (!view_) {
    kept_.sel = sel;
    kept_.setPending(sel);
    return;
  }
  view_->sel = sel;
  view_->pending = sel;
}

void Document::SetFindMatches(std::vector<std::pair<int64_t, int64_t>> matches, int64_t current,
                              uint64_t version) {
  live()->findMatches = std::move(matches);
  live()->findCurrent = current;
  live()->findVersion = version;
}

// ---- view state and word wrap ----

settings::Tab Document::ViewState() const {
  settings::Tab t;
  t.File = core().path;
  Sel s = view_ ? view_->current() : kept_.pending().value_or(kept_.sel);
  t.Sel = {s.anchor, s.caret};
  t.ScrollX = view_ ? view_->scrollX : kept_.scrollX;
  t.ScrollY = view_ ? view_->scrollY : kept_.scrollY;
  t.Wrap = wrapOverride_;
  return t;
}

void Document::RestoreViewState(const settings::Tab& tab) {
  wrapOverride_ = tab.Wrap;
  int64_t n = Snapshot().Len();
  const Sel sel{clampOffset(tab.Sel[0], n), clampOffset(tab.Sel[1], n)};
  auto offset = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 10'000'000.0f) : 0.0f; };
  if (!view_) {
    kept_.sel = sel;
    kept_.setPending(std::nullopt);
    kept_.caretSeen = true;
    kept_.setFrames(-1, kept_.frame());
    kept_.scrollX = offset(tab.ScrollX);
    kept_.scrollY = offset(tab.ScrollY);
    return;
  }
  view_->revealFrame = 0;
  view_->sel = sel;
  view_->pending.reset();
  view_->caretSeen = true;
  view_->resync = true;
  view_->parked = -1;
  view_->scrollX = offset(tab.ScrollX);
  view_->scrollY = offset(tab.ScrollY);
}

void Document::SetWrapGeneration(int64_t gen) {
  if (gen == wrapGeneration_) return;
  wrapOverride_.reset();
  wrapGeneration_ = gen;
}

void Document::ToggleWrap() {
  wrapOverride_ = !live()->style.WordWrap;
  live()->style.WordWrap = *wrapOverride_;
}

std::optional<bool> Document::WrapOverride(int64_t gen) const {
  if (wrapOverride_ && gen == wrapGeneration_) return wrapOverride_;
  return std::nullopt;
}

bool Document::WordWrap() const { return live()->style.WordWrap; }

void Document::ReportViewChange() {
  if (!onViewChange_) return;
  // Compared field by field before a record is made: this runs every frame, and the record copies
  // the path. The last layout only ever holds what ViewState makes, so its other fields stay unset.
  static const settings::Tab kNone;
  const Sel sel = view_ ? view_->current() : kept_.pending().value_or(kept_.sel);
  const float sx = view_ ? view_->scrollX : kept_.scrollX;
  const float sy = view_ ? view_->scrollY : kept_.scrollY;
  const std::unique_ptr<settings::Tab>& kept = hooks().lastLayout;
  const settings::Tab& last = kept ? *kept : kNone;
  if (last.File == core().path && last.Sel[0] == sel.anchor && last.Sel[1] == sel.caret &&
      last.ScrollX == sx && last.ScrollY == sy && last.Wrap == wrapOverride_)
    return;
  settings::Tab now = ViewState();
  if (now == last) return;
  if (kept) {
    *kept = std::move(now);
  } else {
    editHooks().lastLayout = std::make_unique<settings::Tab>(std::move(now));
  }
  // Held while it runs: the listener may close this view, which lets go of it.
  const ViewChangeListener listener = onViewChange_;
  (*listener)();
}

}  // namespace oskel::editor
