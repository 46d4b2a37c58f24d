/*
 * Turns the hunks of a document's git marks into gutter markers, caret steps, a peek and a revert
 * batch. Work starts from a ChangeSet, which CurrentChanges fills when marks and buffer agree on
 * the version. Line lookups go through Covers and HunkAt, while markers and peek share
 * markedLines, so both agree on whether a hunk is in view. The state kept between calls is the B
 * of the peeked hunk: step moves it, peekLine toggles it, and peeked clears it once no hunk starts
 * there. The buffer is not written here; RevertEdit hands back a batch for the caller to apply.
 */
#include "oskel/editor/change_gutter.h"

#include <algorithm>

#include "base/strings.h"

namespace oskel::editor {

namespace {

// Compares whole hunks by value, so a hunk copied from earlier marks passes if the current list
// still holds an equal one.
bool isCurrentHunk(const ChangeSet& c, const Hunk& h) {
  return std::find(c.hunks.begin(), c.hunks.end(), h) != c.hunks.end();
}

// The buffer lines a hunk's marker spans: its anchor (B limited to the last line) and the line after
// its end (at least one line, at most the line count).
std::pair<int64_t, int64_t> markedLines(const Hunk& h, int64_t n) {
  const int64_t anchor = std::clamp<int64_t>(h.B, 0, std::max<int64_t>(n - 1, 0));
  int64_t end = h.B + std::max<int64_t>(h.BLen, 1);
  end = std::min(std::max(end, anchor + 1), n);
  return {anchor, end};
}

// `end` is exclusive but `last` is inclusive, hence the different comparisons.
bool outside(int64_t anchor, int64_t end, int64_t first, int64_t last) {
  return end <= first || anchor > last;
}

std::string replaceNumber(std::string_view tmpl, int64_t v) {
  return base::ReplaceAll(tmpl, "%d", std::to_string(v));
}

}  // namespace

ChangeSet CurrentChanges(const gitmarks::Marks& marks, uint64_t bufferVersion, bool open) {
  ChangeSet c;
  c.version = bufferVersion;
  // The empty answer still carries the buffer's version; RevertEdit then refuses because no hunk
  // is in the list.
  if (!open || marks.Version() != bufferVersion) return c;
  c.head = marks.Base();
  c.hunks = marks.Hunks();
  return c;
}

ChangesStamp ChangesStamp::Take(const gitmarks::Marks& marks, uint64_t bufferVersion) {
  return ChangesStamp{bufferVersion, marks.Revision()};
}

bool ChangesStamp::current(const gitmarks::Marks& marks, uint64_t bufferVersion) const {
  // Both numbers must match: marks with another revision are stale even if the text has not
  // changed.
  return version == bufferVersion && revision == marks.Revision();
}

bool Covers(const Hunk& h, int64_t line, int64_t n) {
  if (h.BLen > 0) return h.B <= line && line < h.B + h.BLen;
  return line == h.B || (h.B >= n && line == n - 1);
}

std::optional<Hunk> HunkAt(const std::vector<Hunk>& hunks, int64_t line, int64_t n) {
  for (const auto& h : hunks) {
    if (Covers(h, line, n)) return h;
  }
  return std::nullopt;
}

std::optional<Hunk> StepTarget(const std::vector<Hunk>& hunks, int64_t line, int dir) {
  if (hunks.empty()) return std::nullopt;
  if (dir > 0) {
    for (const auto& h : hunks) {
      // Relies on hunks sorted by B. With hunks at 2 and 8 and the caret on 8, nothing starts
      // below, so the step wraps to the one at 2.
      if (line < h.B) return h;
    }
    return hunks.front();
  }
  for (auto it = hunks.rbegin(); it != hunks.rend(); ++it) {
    if (line >= it->B + std::max<int64_t>(it->BLen, 1)) return *it;
  }
  return hunks.back();
}

std::optional<EditBatch> RevertEdit(const navo::ui::TextSnapshot& snap, const ChangeSet& c, const Hunk& h,
                                    bool readOnly) {
  // The marks must belong to the text they are applied to.
  if (readOnly || c.version != snap.Version() || !isCurrentHunk(c, h)) return std::nullopt;
  // Negative values must be refused before the index casts and line lookups below; a hunk empty on
  // both sides has nothing to revert.
  if (h.A < 0 || h.ALen < 0 || h.B < 0 || h.BLen < 0 || (h.ALen == 0 && h.BLen == 0)) return std::nullopt;
  if (static_cast<int64_t>(c.head.size()) < h.A + h.ALen) return std::nullopt;
  const int64_t n = snap.LineCount();
  // The hunk must fit the buffer it is applied to.
  if (h.B + h.BLen > n || (h.BLen == 0 && h.B > n)) return std::nullopt;
  std::string headText;
  for (int64_t i = h.A; i < h.A + h.ALen; ++i) {
    // Breaks go between the HEAD lines only; each case below adds the outer break it needs.
    if (i > h.A) headText += '\n';
    headText += c.head[static_cast<size_t>(i)];
  }
  TextEdit e;
  if (h.BLen > 0 && h.ALen > 0) {
    // Lines changed: the buffer lines (without their last line break) become the HEAD lines.
    e = TextEdit{snap.LineRange(h.B).first, snap.LineRange(h.B + h.BLen - 1).second, headText};
  } else if (h.BLen > 0) {
    // Lines added: removed with their line breaks; at the end of the text the break before them
    // goes instead, since the last added line has none.
    if (h.B + h.BLen < n) {
      e = TextEdit{snap.LineRange(h.B).first, snap.LineRange(h.B + h.BLen).first, ""};
    } else {
      e = TextEdit{h.B > 0 ? snap.LineRange(h.B - 1).second : 0, snap.Len(), ""};
    }
  } else if (h.B < n) {
    // Lines deleted before line B: put back above it.
    const int64_t at = snap.LineRange(h.B).first;
    e = TextEdit{at, at, headText + "\n"};
  } else {
    // Lines deleted at the end: appended after the last line.
    e = TextEdit{snap.Len(), snap.Len(), "\n" + headText};
  }
  EditBatch batch;
  // With a single edit, its start offset marks the same place before and after the batch is
  // applied.
  batch.sel = Sel{e.start, e.start};
  batch.edits.push_back(std::move(e));
  return batch;
}

std::optional<Hunk> ChangeGutter::caretChange(const ChangeSet& c, const navo::ui::TextSnapshot& snap,
                                              int64_t caret) const {
  return HunkAt(c.hunks, snap.LineAt(std::clamp<int64_t>(caret, 0, snap.Len())), snap.LineCount());
}

std::optional<int64_t> ChangeGutter::step(const ChangeSet& c, const navo::ui::TextSnapshot& snap,
                                          int64_t caret, int dir) {
  const int64_t line = snap.LineAt(std::clamp<int64_t>(caret, 0, snap.Len()));
  auto target = StepTarget(c.hunks, line, dir);
  if (!target) return std::nullopt;
  if (peekChange) peekChange = target->B;
  // B equals the line count for a deletion at the end, so it is limited before the lookup.
  return snap.LineRange(std::min(target->B, snap.LineCount() - 1)).first;
}

bool ChangeGutter::peekLine(const ChangeSet& c, int64_t line, int64_t n) {
  auto h = HunkAt(c.hunks, line, n);
  if (!h) return false;
  // Asking for another hunk moves the peek there; asking for the open one closes it.
  if (peekChange == h->B) {
    peekChange.reset();
  } else {
    peekChange = h->B;
  }
  return true;
}

bool ChangeGutter::peekCaret(const ChangeSet& c, const navo::ui::TextSnapshot& snap, int64_t caret) {
  auto h = caretChange(c, snap, caret);
  // Passing B works even for a deletion past the last line, since Covers also accepts line == B.
  return h && peekLine(c, h->B, snap.LineCount());
}

std::optional<EditBatch> ChangeGutter::revert(const ChangeSet& c, const navo::ui::TextSnapshot& snap,
                                              const Hunk& h, bool readOnly) {
  auto batch = RevertEdit(snap, c, h, readOnly);
  // A refused revert leaves the peek open.
  if (batch) close();
  return batch;
}

std::optional<Hunk> ChangeGutter::peeked(const ChangeSet& c) {
  if (!peekChange) return std::nullopt;
  for (const auto& h : c.hunks) {
    // Matching by B alone keeps the peek open across new marks when a hunk still starts there,
    // even if its lengths changed.
    if (h.B == *peekChange) return h;
  }
  close();
  return std::nullopt;
}

std::vector<ChangeMarker> ChangeMarkers(const std::vector<Hunk>& hunks, const Geometry& g, int64_t first,
                                        int64_t last, size_t stickyRows, float offset, float viewH,
                                        float gutter) {
  std::vector<ChangeMarker> out;
  const float stickyBottom = static_cast<float>(stickyRows) * g.lineH;
  for (const auto& h : hunks) {
    const auto [anchor, end] = markedLines(h, g.n);
    if (outside(anchor, end, first, last)) continue;
    // The top is held below the sticky rows: two rows of height 20 keep it at 40 or lower on
    // screen.
    const float top = std::max(g.top(anchor) + kContentPadTop - offset, stickyBottom);
    const float bottom = std::min(g.top(end) + kContentPadTop - offset, viewH);
    // A hunk hidden entirely behind the sticky rows or below the viewport ends up with top at or
    // past bottom.
    if (!(top < bottom)) continue;
    out.push_back(ChangeMarker{h, "git-mark:" + std::to_string(h.B), anchor, gutter - 9, 11, top, bottom});
  }
  return out;
}

std::optional<PeekPlace> PlacePeek(const Hunk& h, const Geometry& g, int64_t first, int64_t last,
                                   float offset, float viewW, float viewH, float gutter) {
  const auto [anchor, end] = markedLines(h, g.n);
  if (outside(anchor, end, first, last)) return std::nullopt;
  const int64_t after = std::min(h.B + h.BLen, g.n);
  float y = std::max(g.top(after) + kContentPadTop - offset, 0.0f);
  const float room = static_cast<float>(std::min<int64_t>(h.ALen, kPeekLines)) * g.lineH;
  // With viewH 600, line height 20 and 3 HEAD lines, y is at most 600 - 100 - 60 = 440; a very low
  // viewport gives 0.
  y = std::min(y, std::max(viewH - 100 - room, 0.0f));
  PeekPlace p;
  p.x = gutter - 4;
  p.y = y + 1;
  p.width = std::max(viewW - gutter - 16, 120.0f);
  p.maxHeight = std::max(viewH - 8, 80.0f);
  p.listHeight = std::max(viewH / 2, 24.0f);
  return p;
}

PeekText PeekContent(const ChangeSet& c, const Hunk& h) {
  PeekText t;
  auto it = std::find(c.hunks.begin(), c.hunks.end(), h);
  // Stays 0 when the hunk is not in the set.
  t.index = it == c.hunks.end() ? 0 : static_cast<int64_t>(it - c.hunks.begin()) + 1;
  t.header = PeekHeader(t.index, static_cast<int64_t>(c.hunks.size()));
  // Added lines have no HEAD text, so just the header is filled; the size check guards the
  // indexing below.
  if (h.ALen <= 0 || h.A < 0 || static_cast<int64_t>(c.head.size()) < h.A + h.ALen) return t;
  for (int64_t i = 0; i < std::min(h.ALen, kPeekLines); ++i) {
    const std::string& line = c.head[static_cast<size_t>(h.A + i)];
    if (base::RuneCount(line) > static_cast<size_t>(kPeekLineRunes)) {
      // The limit counts characters but substr counts bytes, so the offset is converted to avoid
      // cutting inside a character.
      t.lines.push_back(line.substr(0, base::ByteOffsetOfRune(line, kPeekLineRunes)) + "\xE2\x80\xA6");
    } else {
      t.lines.push_back(line);
    }
  }
  if (h.ALen > kPeekLines) t.more = MoreLines(h.ALen - kPeekLines);
  return t;
}

std::string MarkerLabel(int64_t line) { return replaceNumber("Git change line %d", line + 1); }

std::string PeekHeader(int64_t index, int64_t count) {
  std::string s = "Change %d of %d since HEAD";
  // The inserted digits contain no "%d", so the second search finds the second placeholder.
  s.replace(s.find("%d"), 2, std::to_string(index));
  s.replace(s.find("%d"), 2, std::to_string(count));
  return s;
}

std::string MoreLines(int64_t n) { return replaceNumber("\xE2\x80\xA6 %d more lines", n); }

}  // namespace oskel::editor
