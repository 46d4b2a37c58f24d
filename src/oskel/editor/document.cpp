// Making documents and their views, the handle's life cycle, focus, configuration, the text and navigation
// calls and the saved view state.
#include "oskel/editor/document.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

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
  if (core->typist == nullptr) core->typist = v.get();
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
  if (typist != nullptr && typist != view) {
    // Typing in another view never merges into this view's step.
    hist.typing = false;
    hist.group = kGroupNone;
  }
  typist = view;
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

// The handles that exist, by address, with their serials: an address used again by a later
// handle has another serial.
struct LiveHandles {
  std::mutex mu;
  std::unordered_map<const Document*, uint64_t> serials;
  uint64_t next = 0;
};
LiveHandles& liveHandles() {
  static LiveHandles* h = new LiveHandles;  // never destroyed: handles may outlive static teardown
  return *h;
}

}  // namespace

Document::Document(std::unique_ptr<EditorView> view, std::shared_ptr<DocumentState> state)
    : view_(std::move(view)), state_(std::move(state)) {
  LiveHandles& h = liveHandles();
  std::lock_guard lock(h.mu);
  serial_ = ++h.next;
  h.serials[this] = serial_;
}

Document::~Document() {
  LiveHandles& h = liveHandles();
  std::lock_guard lock(h.mu);
  h.serials.erase(this);
}

Document* Document::Live(Ref ref) {
  if (ref.doc == nullptr) return nullptr;
  LiveHandles& h = liveHandles();
  std::lock_guard lock(h.mu);
  auto it = h.serials.find(ref.doc);
  return it != h.serials.end() && it->second == ref.serial ? ref.doc : nullptr;
}

DocumentPtr Document::Fork() {
  if (state_->closed) return nullptr;
  auto v = newView(state_->core);
  v->sel = view_->sel;
  v->pending = view_->sel;
  v->scrollX = view_->scrollX;
  v->scrollY = view_->scrollY;
  v->style = view_->style;
  v->fontKey = view_->fontKey;
  v->pal = view_->pal;
  v->vimEnabled = view_->vimEnabled;
  auto d = std::make_shared<Document>(std::move(v), state_);
  d->wrapOverride_ = wrapOverride_;
  d->wrapGeneration_ = wrapGeneration_;
  // The new view's own Vim engine starts in NORMAL mode with an empty register.
  d->view_->vimEnabled = false;
  if (view_->vimEngine.enabled()) d->SetVim(true);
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
  view_->focusNext = false;
  view_->focused = false;
  auto& vs = c.views;
  vs.erase(std::remove(vs.begin(), vs.end(), view_.get()), vs.end());
  if (c.typist == view_.get()) c.typist = vs.empty() ? nullptr : vs.front();
}

void Document::Close() {
  if (state_->closed) return;
  state_->closed = true;
  if (state_->changes) state_->changes->Close();
  DocumentCore& c = core();
  c.views.clear();
  c.typist = nullptr;
  if (c.hl) c.hl->Close();
}

void Document::Focus() {
  if (closedAny()) return;
  DocumentCore& c = core();
  c.takeTypingView(view_.get());
  for (EditorView* v : c.views) {
    v->focusNext = false;
    v->focused = false;
  }
  view_->focusNext = true;
  view_->resync = true;
}

bool Document::Focused() const { return !closedAny() && view_->focused; }

void Document::ClearFocus() {
  view_->focusNext = false;
  view_->focused = false;
}

void Document::Park() {
  view_->revealFrame = 0;
  view_->resync = true;
  view_->focusNext = false;
  view_->focused = false;
}

void Document::ShowFrame(uint64_t frame) {
  if (view_->shownFrame > 0 && view_->shownFrame + 1 < frame) view_->resync = true;
  view_->shownFrame = frame;
}

void Document::SetViewChangeListener(std::function<void()> fn) { onViewChange_ = std::move(fn); }

// ---- configuration and hooks ----

void Document::Configure(const settings::Prefs& given, const std::optional<theme::Palette>& pal) {
  EditorView& v = *view_;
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

void Document::SetKeyRouting(KeyRoute route, std::function<bool()> blocked) {
  keyRoute = std::move(route);
  keysBlocked = std::move(blocked);
}

void Document::SetBlameProvider(BlameProvider fn) { blameProvider = std::move(fn); }

void Document::SetReviewHints(std::vector<ReviewHint> hints, std::function<void(const std::string&)> onHint,
                              std::function<void()> onAdd) {
  reviewHints = std::move(hints);
  onReviewHint = std::move(onHint);
  onAddReview = std::move(onAdd);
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

std::pair<int64_t, int64_t> Document::Selection() const { return {view_->sel.lo(), view_->sel.hi()}; }

bool Document::InsertText(std::string_view text) {
  if (closedAny() || core().readOnly || text.empty()) return false;
  int64_t lo = view_->sel.lo(), hi = view_->sel.hi();
  int64_t at = lo + static_cast<int64_t>(base::RuneCount(text));
  view_->edit({TextEdit{lo, hi, std::string(text)}}, at, at);
  return true;
}

void Document::SetText(std::string_view text) {
  if (closedAny()) return;
  core().observe();
  int64_t n = core().hist.snap.Len();
  view_->edit({TextEdit{0, n, std::string(text)}}, view_->sel.anchor, view_->sel.caret);
}

bool Document::Undo() { return !closedAny() && view_->undo(); }
bool Document::Redo() { return !closedAny() && view_->redo(); }

void Document::Edit(const EditBatch& batch) {
  if (closedAny()) return;
  view_->Edit(batch);
}

void Document::GoTo(int64_t line, int64_t col) {
  if (closedAny()) return;
  navo::ui::TextSnapshot s = Snapshot();
  int64_t ln = std::clamp<int64_t>(line - 1, 0, s.LineCount() - 1);
  auto [start, end] = s.LineRange(ln);
  int64_t caret = std::min(start + std::max<int64_t>(col - 1, 0), end);
  view_->pending = Sel{caret, caret};
  Focus();
}

void Document::Select(int64_t anchor, int64_t caret) {
  if (closedAny()) return;
  int64_t n = Snapshot().Len();
  view_->pending = Sel{clampOffset(anchor, n), clampOffset(caret, n)};
  Focus();
}

void Document::SelectKeepFocus(int64_t anchor, int64_t caret) {
  if (closedAny()) return;
  DocumentCore& c = core();
  c.observe();
  c.endTyping();
  int64_t n = Snapshot().Len();
  view_->sel = Sel{clampOffset(anchor, n), clampOffset(caret, n)};
  view_->pending = view_->sel;
}

void Document::SetFindMatches(std::vector<std::pair<int64_t, int64_t>> matches, int64_t current,
                              uint64_t version) {
  view_->findMatches = std::move(matches);
  view_->findCurrent = current;
  view_->findVersion = version;
}

// ---- view state and word wrap ----

settings::Tab Document::ViewState() const {
  settings::Tab t;
  t.File = core().path;
  Sel s = view_->pending.value_or(view_->sel);
  t.Sel = {s.anchor, s.caret};
  t.ScrollX = view_->scrollX;
  t.ScrollY = view_->scrollY;
  t.Wrap = wrapOverride_;
  return t;
}

void Document::RestoreViewState(const settings::Tab& tab) {
  view_->revealFrame = 0;
  wrapOverride_ = tab.Wrap;
  int64_t n = Snapshot().Len();
  view_->sel = Sel{clampOffset(tab.Sel[0], n), clampOffset(tab.Sel[1], n)};
  view_->pending.reset();
  view_->caretSeen = true;
  view_->resync = true;
  view_->parked = -1;
  auto offset = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 10'000'000.0f) : 0.0f; };
  view_->scrollX = offset(tab.ScrollX);
  view_->scrollY = offset(tab.ScrollY);
}

void Document::SetWrapGeneration(int64_t gen) {
  if (gen == wrapGeneration_) return;
  wrapOverride_.reset();
  wrapGeneration_ = gen;
}

void Document::ToggleWrap() {
  wrapOverride_ = !view_->style.WordWrap;
  view_->style.WordWrap = *wrapOverride_;
}

std::optional<bool> Document::WrapOverride(int64_t gen) const {
  if (wrapOverride_ && gen == wrapGeneration_) return wrapOverride_;
  return std::nullopt;
}

bool Document::WordWrap() const { return view_->style.WordWrap; }

void Document::ReportViewChange() {
  if (!onViewChange_) return;
  // Compared field by field before a record is made: this runs every frame, and the record copies
  // the path. lastLayout_ only ever holds what ViewState makes, so its other fields stay unset.
  const Sel sel = view_->pending.value_or(view_->sel);
  const settings::Tab& last = lastLayout_;
  if (last.File == core().path && last.Sel[0] == sel.anchor && last.Sel[1] == sel.caret &&
      last.ScrollX == view_->scrollX && last.ScrollY == view_->scrollY && last.Wrap == wrapOverride_)
    return;
  settings::Tab now = ViewState();
  if (now == lastLayout_) return;
  lastLayout_ = std::move(now);
  onViewChange_();
}

}  // namespace oskel::editor
