// The undo history kept by observation, explicit edits, undo and redo, the way the other views of a document
// follow a change, and the version-checked batch replacement of find and replace.
#include <algorithm>
#include <string_view>

#include "base/strings.h"
#include "oskel/editor/document.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

bool isCont(std::string_view s, size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// The characters of a text as byte runs, each ill-formed byte one run (the rope's rune rule).
std::vector<std::string_view> runesOf(std::string_view s) {
  std::vector<std::string_view> out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    size_t n = static_cast<size_t>(std::max(1, base::DecodeRune(s, at).size));
    out.push_back(s.substr(at, n));
    at += n;
  }
  return out;
}

// Every offset of a view that is not the one that changed the text: its selection and pending one.
void forEachOffset(Sel& sel, std::optional<Sel>& pending, const std::function<int64_t(int64_t)>& f) {
  sel.anchor = f(sel.anchor);
  sel.caret = f(sel.caret);
  if (pending) {
    pending->anchor = f(pending->anchor);
    pending->caret = f(pending->caret);
  }
}
void forEachOffset(EditorView& v, const std::function<int64_t(int64_t)>& f) {
  forEachOffset(v.sel, v.pending, f);
}
void forEachOffset(KeptView& k, const std::function<int64_t(int64_t)>& f) {
  std::optional<Sel> pending = k.pending();
  forEachOffset(k.sel, pending, f);
  k.setPending(pending);
}

// The end of following a change: offsets limited to the new text, auto-close positions dropped and the
// selection handed to the text area again.
void settleFollower(EditorView& v, int64_t n) {
  forEachOffset(v, [n](int64_t o) { return clampOffset(o, n); });
  v.closers.clear();
  v.resync = true;
}
// A view that is not built has no auto-close positions, and is handed its selection when built.
void settleFollower(KeptView& k, int64_t n) {
  forEachOffset(k, [n](int64_t o) { return clampOffset(o, n); });
}

// The widest line of a snapshot when the document knows it for that version, else -1.
int64_t knownWidest(const DocumentCore& c, const navo::ui::TextSnapshot& s) {
  return c.widestVersion == s.Version() && c.widest > 0 ? c.widest : -1;
}

// The other views of the document follow a change from prev to next located near hint.
void followChange(DocumentCore& c, const EditorView* except, const navo::ui::TextSnapshot& prev,
                  const navo::ui::TextSnapshot& next, int64_t hint) {
  if (c.views.size() + c.kept.size() < 2) return;
  std::optional<ChangedRange> r = LocateChange(prev, next, hint);
  const int64_t delta = next.Len() - prev.Len();
  auto follow = [&](auto& v) {
    if (r) {
      forEachOffset(v, [&](int64_t o) {
        if (o > r->start && o < r->oldEnd) return r->start;
        if (o >= r->oldEnd && o > r->start) return o + delta;
        return o;
      });
    }
    settleFollower(v, next.Len());
  };
  for (EditorView* v : c.views) {
    if (v != except) follow(*v);
  }
  for (const Document* k : c.kept) follow(k->keptView());
}

// The auto-closing pairs act on a change typed in the typing view, from prev to now while its selection was
// sel; true when they changed the buffer themselves (their edits go straight into the buffer so that they
// belong to the typed character's undo step, and the view shows the selection they settled on).
bool autoCloseAfterTyping(EditorView& v, const navo::ui::TextSnapshot& prev,
                          const navo::ui::TextSnapshot& now, Sel sel) {
  AutoCloseResult r = v.closers.autoClose(prev, now, sel.anchor, sel.caret, v.language(), v.hasLexer());
  if (!r.settled) return false;
  std::stable_sort(r.edits.begin(), r.edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
  const int64_t n = now.Len();
  bool changed = false;
  for (const TextEdit& e : r.edits) {
    // The edits refer to `now`; anything outside it would be a stale answer and is left alone.
    if (e.start < 0 || e.end < e.start || e.end > n) continue;
    v.doc().buf->Replace(e.start, e.end, e.text);
    changed = true;
  }
  const int64_t m = v.snapshot().Len();
  v.sel = Sel{clampOffset(r.sel.anchor, m), clampOffset(r.sel.caret, m)};
  v.pending = v.sel;
  return changed;
}

}  // namespace

// ---- locating changes and minimal replacements ----

DifferingRun MinimalReplacement(std::string_view old, std::string_view now) {
  size_t p = 0;
  const size_t lim = std::min(old.size(), now.size());
  while (p < lim && old[p] == now[p]) ++p;
  while (p > 0 && (isCont(old, p) || isCont(now, p))) --p;
  size_t s = 0;
  while (s < lim - p && old[old.size() - 1 - s] == now[now.size() - 1 - s]) ++s;
  size_t oe = old.size() - s, ne = now.size() - s;
  while ((isCont(old, oe) || isCont(now, ne)) && oe < old.size()) {
    ++oe;
    ++ne;
  }
  DifferingRun out;
  out.start = static_cast<int64_t>(base::RuneCount(old.substr(0, p)));
  out.end = out.start + static_cast<int64_t>(base::RuneCount(old.substr(p, oe - p)));
  out.text = std::string(now.substr(p, ne - p));
  return out;
}

std::optional<ChangedRange> LocateChange(const navo::ui::TextSnapshot& prev,
                                         const navo::ui::TextSnapshot& next, int64_t hint) {
  const int64_t pn = prev.Len(), nn = next.Len();
  hint = clampOffset(hint, std::min(pn, nn));
  const int64_t ws = std::max<int64_t>(hint - kLocateWindow, 0);
  const int64_t we = std::min(hint + kLocateWindow, std::min(pn, nn));
  std::string pa = prev.Slice(ws, we), na = next.Slice(ws, we);
  std::vector<std::string_view> pr = runesOf(pa), nr = runesOf(na);
  int64_t prefix = 0;
  while (prefix < static_cast<int64_t>(std::min(pr.size(), nr.size())) && pr[prefix] == nr[prefix]) ++prefix;
  if (prefix == 0 && ws != 0) return std::nullopt;
  const int64_t start = ws + prefix;
  const int64_t oldLimit = std::min(std::max({start, start + (pn - nn), hint}) + kLocateWindow, pn);
  const int64_t newLimit = oldLimit + nn - pn;
  std::string ps = prev.Slice(start, oldLimit), ns = next.Slice(start, std::max(start, newLimit));
  std::vector<std::string_view> pt = runesOf(ps), nt = runesOf(ns);
  int64_t suffix = 0;
  const int64_t most = static_cast<int64_t>(std::min(pt.size(), nt.size()));
  while (suffix < most && pt[pt.size() - 1 - suffix] == nt[nt.size() - 1 - suffix]) ++suffix;
  if (suffix == 0 && oldLimit != pn) return std::nullopt;
  return ChangedRange{start, oldLimit - suffix};
}

// ---- the history ----

void DocumentCore::push(HistStep step) {
  hist.undo.push_back(std::move(step));
  while (hist.undo.size() > kMaxUndoSteps) hist.undo.pop_front();
  hist.redo.clear();
}

void DocumentCore::observe() {
  navo::ui::TextSnapshot now = buf->Snapshot();
  if (!hist.seen) {
    hist.snap = now;
    hist.seen = true;
    return;
  }
  if (now.Version() == hist.snap.Version() && now.Root() == hist.snap.Root()) return;
  // A changed text while the typing view is put away: the view is built to record it.
  if (typist == nullptr && keptTypist != nullptr) keptTypist->live();
  if (typist == nullptr) {
    hist.snap = now;
    return;
  }
  navo::ui::TextSnapshot prev = hist.snap;
  const base::Clock::Instant at = clock->Monotonic();
  const Sel sel = typist->sel;
  if (hist.group == kGroupNone) {
    const bool merge = hist.typing && at - hist.at <= kTypingMerge && !hist.undo.empty();
    if (!merge) push(HistStep{prev, sel, knownWidest(*this, prev)});
    hist.redo.clear();
  } else if (hist.group == kGroupStepped && !hist.undo.empty()) {
    hist.redo.clear();
  } else {
    push(HistStep{prev, sel, knownWidest(*this, prev)});
    if (hist.group == kGroupOpen) hist.group = kGroupStepped;
  }
  hist.snap = now;
  hist.typing = true;
  hist.at = at;
  if (autoCloseAfterTyping(*typist, prev, now, sel)) hist.snap = buf->Snapshot();
  typist->closers.keepClosers(hist.snap);
  followChange(*this, typist, prev, hist.snap, sel.lo());
}

void EditorView::edit(std::vector<TextEdit> edits, int64_t anchor, int64_t caret) {
  DocumentCore& c = *core;
  if (c.readOnly) return;
  c.observe();
  const navo::ui::TextSnapshot prev = c.hist.snap;
  if (c.hist.group == kGroupStepped && !c.hist.undo.empty()) {
    c.hist.redo.clear();
  } else {
    c.push(HistStep{prev, sel, knownWidest(c, prev)});
    if (c.hist.group == kGroupOpen) c.hist.group = kGroupStepped;
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
  const bool whole = edits.size() == 1 && edits[0].start <= 0 && edits[0].end >= prev.Len();
  if (whole) {
    DifferingRun run = MinimalReplacement(prev.String(), edits[0].text);
    // Equal texts leave the buffer (and its version) alone.
    if (run.start != run.end || !run.text.empty()) c.buf->Replace(run.start, run.end, run.text);
  } else {
    for (const TextEdit& e : edits) c.buf->Replace(e.start, e.end, e.text);
  }
  const navo::ui::TextSnapshot next = c.buf->Snapshot();
  c.hist.snap = next;
  c.hist.typing = false;
  closers.clear();
  const int64_t n = next.Len();
  sel = Sel{clampOffset(anchor, n), clampOffset(caret, n)};
  pending = sel;
  auto follow = [&](auto& v) {
    if (!whole) {
      forEachOffset(v, [&edits](int64_t o) {
        for (const TextEdit& e : edits) {
          if (o <= e.start) continue;
          if (o < e.end) {
            o = e.start;
          } else {
            o += static_cast<int64_t>(base::RuneCount(e.text)) - (e.end - e.start);
          }
        }
        return o;
      });
    }
    settleFollower(v, n);
  };
  for (EditorView* v : c.views) {
    if (v != this) follow(*v);
  }
  for (const Document* k : c.kept) follow(k->keptView());
}

template <typename From, typename To>
bool EditorView::stepHistory(From& from, To& to) {
  DocumentCore& c = *core;
  if (c.readOnly) return false;
  c.observe();
  if (from.empty()) return false;
  HistStep step = std::move(from.back());
  from.pop_back();
  if (c.hist.group == kGroupStepped) c.hist.group = kGroupOpen;
  const navo::ui::TextSnapshot current = c.buf->Snapshot();
  to.push_back(HistStep{current, sel, knownWidest(c, current)});
  restore(step);
  return true;
}

bool EditorView::undo() { return stepHistory(core->hist.undo, core->hist.redo); }

bool EditorView::redo() { return stepHistory(core->hist.redo, core->hist.undo); }

void EditorView::restore(const HistStep& step) {
  DocumentCore& c = *core;
  const navo::ui::TextSnapshot before = c.buf->Snapshot();
  c.buf->Restore(step.snap);
  const navo::ui::TextSnapshot now = c.buf->Snapshot();
  if (step.snap.Root() == c.savedSnap.Root() && step.snap.Version() == c.savedSnap.Version()) {
    // Back at the text as last saved: clean again although the buffer has a new version.
    c.savedSnap = now;
    c.saved = now.Version();
    c.shown->Mark();
  }
  c.hist.snap = now;
  c.hist.typing = false;
  closers.clear();
  const int64_t n = now.Len();
  sel = Sel{clampOffset(step.sel.anchor, n), clampOffset(step.sel.caret, n)};
  pending = sel;
  // The widest line as the step knew it; unknown (0) otherwise, which the view's measuring of the
  // lines it shows raises again.
  c.widest = std::max<int64_t>(step.widest, 0);
  c.widestVersion = now.Version();
  followChange(c, this, before, now, sel.lo());
}

// ---- batch replacements ----

base::Status Document::ApplyEdits(const std::vector<find::Edit>& edits, uint64_t version) {
  if (core().readOnly) return base::Fail("document is locked for a Git operation");
  // A closed view applies nothing; saying so keeps a replace-all from reporting success.
  if (closedAny()) return base::Fail("document is closed");
  if (version != Version()) return base::Fail("document changed; refresh matches before replacing");
  if (edits.empty()) return base::Ok();
  const int64_t n = Snapshot().Len();
  int64_t prevEnd = 0;
  for (const find::Edit& e : edits) {
    if (e.Start < prevEnd || e.Start >= e.End || e.End > n) {
      return base::Fail("invalid or overlapping replacement range");
    }
    prevEnd = e.End;
  }
  std::vector<TextEdit> batch;
  batch.reserve(edits.size());
  for (const find::Edit& e : edits) batch.push_back(TextEdit{e.Start, e.End, e.Text});
  Sel s = live()->sel;
  if (edits.size() == 1) {
    int64_t at = edits[0].Start + static_cast<int64_t>(base::RuneCount(edits[0].Text));
    s = Sel{at, at};
  }
  live()->edit(std::move(batch), s.anchor, s.caret);
  return base::Ok();
}

base::Status Document::ReplaceMatches(const find::Regexp& pattern, const std::vector<find::Match>& matches,
                                      std::string_view tmpl, uint64_t version) {
  if (version != Version()) return base::Fail("document changed; refresh matches before replacing");
  if (!pattern || matches.empty()) return base::Ok();
  std::vector<find::Edit> edits = TRY(find::Replacements(Snapshot().String(), *pattern, matches, tmpl));
  return ApplyEdits(edits, version);
}

}  // namespace oskel::editor
