// The find bar's operations: opening it with the selection as query, bringing the scan up to date
// every frame, taking scan results, stepping through matches and replacing them.
#include "workbench/files/find_bar.h"

#include <algorithm>

#include "fmt/format.h"
#include "oskel/editor/document.h"
#include "workbench/app/application.h"
#include "workbench/files/search.h"

namespace pelko {

using oskel::editor::Document;

// Keeps one search state per document and passes work between the UI thread and background scans.
// followFind compares the state's key and the buffer's version with the last request; where they
// differ it drops the old matches and scans a snapshot. takeScan gets the result through the post
// queue, refuses it when the generation or version has moved on, and otherwise selects and
// highlights a match. Stepping and replacing do nothing without matches of the buffer's current
// version, because offsets fit only the text they were found in. The key built here ends with the
// query, so a | typed there cannot pass for a separator.
std::string findKey(const FindState& st) {
  return fmt::format("{}|{}|{}|{}", st.matchCase, st.word, st.regex, st.query);
}

// Compares match ends, not starts, so a match that begins at or spans selStart still counts. With
// matches 2..5 and 8..11, a selStart of 2 gives 0, and 5 gives 1. Past the last match it wraps to
// 0; -1 means there are none.
int64_t findCurrentAfter(const std::vector<std::pair<int64_t, int64_t>>& matches, int64_t selStart) {
  if (matches.empty()) return -1;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].second > selStart) return static_cast<int64_t>(i);
  }
  return 0;
}

// The remainder of a negative number is negative in C++, hence the second + n: from 0, step -1
// with n = 3 gives -1, then 2. A cur of -1 counts as 0.
int64_t findStepIndex(int64_t cur, int step, int64_t n) {
  if (n <= 0) return -1;
  return ((std::max<int64_t>(cur, 0) + step) % n + n) % n;
}

// Accepts one line of 1 to 199 bytes; any other selection leaves the previous query in place.
bool selectionMakesQuery(std::string_view text) {
  return !text.empty() && text.size() < 200 && text.find('\n') == std::string_view::npos &&
         text.find('\r') == std::string_view::npos;
}

std::pair<int64_t, int64_t> shownSelection(const Document& doc) {
  auto sel = doc.view().current();
  return {sel.lo(), sel.hi()};
}

namespace {

// Clears the editor's highlight: no matches at the current version.
void clearHighlight(Document& doc) { doc.SetFindMatches({}, -1, doc.Version()); }

}  // namespace

FindState& FileSearch::finder(FolderWorkspace&, const DocumentPtr& doc) {
  // The raw pointer is only a lookup key; the weak reference in the state tells whether the entry
  // still belongs to this document.
  auto [it, made] = finds_.try_emplace(doc.get());
  // A state left by a document that is gone (its address reused) starts afresh.
  if (!made && it->second.doc.lock() != doc) it->second = FindState{};
  it->second.doc = doc;
  return it->second;
}

base::Status FileSearch::openFind(bool replacing) {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || !ws->active) return base::Ok();
  DocumentPtr doc = ws->active;
  app_.prefs().closeSettings();
  // The sidebar shows the explorer, not the search panel.
  panelShown_ = false;
  FindState& st = finder(*ws, doc);
  auto [start, end] = shownSelection(*doc);
  if (start != end) {
    std::string text = doc->Snapshot().Slice(start, end);
    if (selectionMakesQuery(text)) st.query = std::move(text);
  }
  // Closing cleared the highlight although key and version may be unchanged, so only this flag
  // makes followFind scan again.
  if (!st.open) st.stale = true;
  st.open = true;
  if (replacing) st.replacing = true;
  st.input.Focus();
  return base::Ok();
}

void FileSearch::followFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st) {
  if (ws.closed) return;
  std::string key = findKey(st);
  const uint64_t version = doc->Version();
  // The matches already belong to this query and version. This is the usual way out when nothing
  // has changed.
  if (!st.stale && key == st.key && version == st.version) return;
  // After an edit, version lags until the result arrives; requestVersion keeps later calls from
  // restarting the same request meanwhile.
  if (st.running && !st.stale && key == st.key && version == st.requestVersion) return;
  // From here on, the result of a scan already running counts as out of date.
  ++st.generation;
  st.key = std::move(key);
  st.stale = false;
  st.err.clear();
  st.requestVersion = version;
  st.matches.clear();
  st.cur = -1;
  clearHighlight(*doc);
  if (st.query.empty()) {
    // Recording the version marks the request as settled, so an empty query, like a pattern that
    // fails to compile below, is not tried again until the key or the buffer changes.
    st.version = version;
    return;
  }
  auto re = oskel::find::CompileQuery(st.query, st.matchCase, st.word, st.regex);
  if (!re) {
    st.err = re.error().Message();
    st.version = version;
    return;
  }
  st.re = *re;
  // One scan per bar at a time: the running one's result is found out of date and the follow-up
  // starts the next.
  if (st.running) return;
  st.running = true;
  navo::ui::TextSnapshot snap = doc->Snapshot();
  const uint64_t generation = st.generation;
  FolderWorkspace* wsp = &ws;
  const Document* key_doc = doc.get();
  oskel::find::Regexp pattern = st.re;
  // A storage a replacement still reads is left to it.
  if (!st.scanText || st.scanText.use_count() > 1) st.scanText = std::make_shared<FindState::ScanText>();
  spawn([this, wsp, key_doc, generation, snap = std::move(snap), pattern,
         text = st.scanText](std::stop_token) mutable {
    // Stays false until both text and version are in place, so a copy marked whole can be matched
    // by its version in replaceFind.
    text->whole = false;
    text->text.clear();
    navo::rope::Read(snap.Root(), 0, snap.ByteLen(), text->text);
    text->version = snap.Version();
    text->whole = true;
    auto matches = oskel::find::ScanMatches(*pattern, text->text);
    text.reset();  // before the result is taken: the storage is free for the next scan
    const uint64_t version = snap.Version();
    app_.post([this, wsp, key_doc, generation, version, matches = std::move(matches)]() mutable {
      takeScan(wsp, key_doc, generation, version, std::move(matches));
    });
  });
}

void FileSearch::takeScan(FolderWorkspace* ws, const Document* key, uint64_t generation, uint64_t version,
                          std::vector<oskel::find::Match> matches) {
  auto it = finds_.find(key);
  if (it == finds_.end()) return;
  FindState& st = it->second;
  // Cleared before any early return, since a dropped result would otherwise block every later scan
  // of this state.
  st.running = false;
  DocumentPtr doc = st.doc.lock();
  if (!doc || ws->closed || !ws->containsDocument(doc.get()) || !st.open) return;
  if (generation != st.generation || version != doc->Version()) {
    st.stale = true;
    followFind(*ws, doc, st);
    return;
  }
  st.version = version;
  st.matches.clear();
  st.matches.reserve(matches.size());
  for (const auto& m : matches) st.matches.emplace_back(m.Start, m.End);
  st.cur = -1;
  if (!st.matches.empty()) {
    // Starting from the selection's low end keeps the place while a query grows: with "f" selected
    // at 4..5, typing "fo" finds 4..6, whose end is past 4, and stays there.
    st.cur = findCurrentAfter(st.matches, shownSelection(*doc).first);
    const auto& [a, b] = st.matches[static_cast<size_t>(st.cur)];
    doc->SelectKeepFocus(a, b);
  }
  doc->SetFindMatches(st.matches, st.cur, st.version);
}

base::Status FileSearch::stepFind(int step) {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || ws->closed || !ws->active) return base::Ok();
  DocumentPtr doc = ws->active;
  stepFind(*ws, doc, finder(*ws, doc), step);
  return base::Ok();
}

void FileSearch::stepFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st, int step) {
  // Catches a query or buffer change made since the last call. If that starts a scan, the step is
  // dropped, not queued.
  followFind(ws, doc, st);
  if (st.running || doc->Version() != st.version || st.matches.empty()) return;
  st.cur = findStepIndex(st.cur, step, static_cast<int64_t>(st.matches.size()));
  const auto& [a, b] = st.matches[static_cast<size_t>(st.cur)];
  doc->SelectKeepFocus(a, b);
  doc->SetFindMatches(st.matches, st.cur, st.version);
}

void FileSearch::replaceFind(FolderWorkspace& ws, const DocumentPtr& doc, FindState& st, bool all) {
  // The ranges go to the job as offsets, so they must come from a finished scan of the buffer as
  // it is now.
  if (app_.busy() || app_.hunkBusyRoot() == ws.root || st.running || !st.re || doc->Version() != st.version) {
    return;
  }
  std::vector<oskel::find::Match> ranges;
  if (all) {
    for (const auto& [a, b] : st.matches) ranges.push_back({a, b});
  } else {
    if (st.cur < 0 || st.cur >= static_cast<int64_t>(st.matches.size())) return;
    const auto& [a, b] = st.matches[static_cast<size_t>(st.cur)];
    ranges.push_back({a, b});
  }
  if (ranges.empty()) return;
  std::string tmpl = oskel::find::ReplaceTemplate(st.with, st.regex);
  navo::ui::TextSnapshot snap = doc->Snapshot();
  oskel::find::Regexp pattern = st.re;
  FolderWorkspace* wsp = &ws;
  const Document* key = doc.get();
  // The last scan's copy of this very version, when the storage still holds it, spares copying the
  // buffer again.
  std::shared_ptr<const FindState::ScanText> scanned;
  // The version must match because the ranges are offsets into exactly that text; otherwise the
  // job copies the snapshot itself.
  if (st.scanText && st.scanText->whole && st.scanText->version == snap.Version()) scanned = st.scanText;
  app_.job(
      "Preparing replacements…",
      [this, wsp, key, snap = std::move(snap), pattern, ranges = std::move(ranges), tmpl = std::move(tmpl),
       scanned = std::move(scanned)](std::stop_token) mutable -> base::Result<std::function<void()>> {
        std::string copy;
        if (!scanned) copy = snap.String();
        const std::string_view text = scanned ? std::string_view(scanned->text) : std::string_view(copy);
        auto edits = oskel::find::Replacements(text, *pattern, ranges, tmpl);
        scanned.reset();  // the rescan after the edit may use the storage again
        const uint64_t version = snap.Version();
        // The work never fails: the error travels with the result.
        return [this, wsp, key, version, edits = std::move(edits)] {
          // The bar's state, document and workspace are looked up again, as they may have changed
          // while the job ran.
          auto it = finds_.find(key);
          if (it == finds_.end()) return;
          FindState& st = it->second;
          DocumentPtr doc = st.doc.lock();
          if (!doc || wsp->closed || !wsp->containsDocument(doc.get())) return;
          // Passes the version the edits were computed from, as their offsets hold for that text
          // only.
          base::Status applied = edits ? doc->ApplyEdits(*edits, version) : base::Fail(edits.error());
          if (!applied) {
            app_.reportError("Replace refused: " + applied.error().Message());
          } else {
            app_.setStatus(fmt::format("Replaced {} occurrences · undo restores this edit", edits->size()));
          }
          // Set after a refusal too, so the matches are rebuilt whichever way the edit went.
          st.stale = true;
          followFind(*wsp, doc, st);
        };
      });
}

void FileSearch::closeFind(FolderWorkspace&, const DocumentPtr& doc, FindState& st) {
  st.open = false;
  // A scan still running cannot deliver its result as current, even if the bar is reopened before
  // it ends.
  ++st.generation;
  st.scanText.reset();  // a running scan keeps its own reference
  clearHighlight(*doc);
  doc->Focus();
}

bool FileSearch::escapeFind() {
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws == nullptr || !ws->active) return false;
  // Looks up without finder, which would create a state for a document never searched. The result
  // is true only when a bar was actually closed.
  auto it = finds_.find(ws->active.get());
  if (it == finds_.end() || !it->second.open || it->second.doc.lock() != ws->active) return false;
  closeFind(*ws, ws->active, it->second);
  return true;
}

}  // namespace pelko
