/*
 * Turns selected diff rows into notes that carry their own copy of the commented lines, finds
 * those lines again after the text changes, and renders notes as message text. Excerpt builds
 * notes from a diff and Restore from saved records; both leave Lines holding the To - From lines
 * of the anchor. Follow hands that copy to Relocate, which wraps the text in a line accessor for
 * RelocateIn, and Found stores the answer in the note. Format takes the place from Ref and the
 * code from Snippet. Line numbers are zero-based with To exclusive; one is added only for display.
 */
#include "oskel/reviewnote/reviewnote.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/strings.h"

namespace oskel::reviewnote {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The caller must make sure that anchor.size() lines exist from first on, because line is called
// here without a range check.
bool anchorAt(const std::vector<std::string>& anchor, const std::function<std::string_view(int64_t)>& line,
              int64_t first) {
  for (size_t i = 0; i < anchor.size(); ++i) {
    if (line(first + static_cast<int64_t>(i)) != anchor[i]) return false;
  }
  return true;
}

// The extension of the last element of a slash- or backslash-separated path, without its dot.
std::string_view language(std::string_view path) {
  // Only the last element is searched for a dot, so v1.2/Makefile gives an empty result and
  // .bashrc gives bashrc.
  size_t sep = path.find_last_of("/\\");
  std::string_view elem = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = elem.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : elem.substr(dot + 1);
}

}  // namespace

// Text, Snippet, Lines and Outdated do not count, so two notes with different comments on one
// range are the same place.
bool Note::Same(const Note& o) const {
  return Path == o.Path && Commit == o.Commit && Staged == o.Staged && Layer == o.Layer &&
         OldSide == o.OldSide && From == o.From && To == o.To;
}

void Note::Found(int64_t first, bool found) {
  Outdated = !found;
  // When the lines are not found, From and To keep their last values, so a later Follow searches
  // from the last known place and clears Outdated if the lines come back.
  if (found) {
    From = first;
    To = first + static_cast<int64_t>(Lines.size());
  }
}

void Note::Follow(const std::vector<std::string>& lines) {
  auto [first, found] = Relocate(Lines, lines, From);
  Found(first, found);
}

void Note::Follow(const review::Lines& lines) {
  auto [first, found] = Relocate(Lines, lines, From);
  Found(first, found);
}

std::string Note::Where() const {
  std::string out =
      To - From < 2 ? fmt::format("Line {}", From + 1) : fmt::format("Lines {}\xE2\x80\x93{}", From + 1, To);
  if (OldSide) out += " (removed)";
  return out;
}

std::string Note::Ref(const std::function<std::string(const std::string&)>& path) const {
  std::string place = std::to_string(From + 1);
  if (To - From >= 2) place += fmt::format("-{}", To);
  std::string head = path(Path) + ":" + place;
  std::vector<std::string> remarks;
  if (OldSide) remarks.emplace_back("removed lines, numbered as before the change");
  // A commit takes precedence over Staged, and its first seven characters are enough for the
  // reference.
  if (!Commit.empty()) {
    remarks.push_back("in commit " + Commit.substr(0, std::min<size_t>(7, Commit.size())));
  } else if (Staged) {
    remarks.emplace_back("staged");
  }
  if (Outdated) remarks.emplace_back("outdated: the lines have changed since");
  if (remarks.empty()) return head;
  return head + " (" + base::Join(remarks, "; ") + ")";
}

base::Result<Note> Excerpt(const std::vector<review::Row>& rows, const review::File& file) {
  const auto old_count = static_cast<int64_t>(file.OldLines.size());
  const auto new_count = static_cast<int64_t>(file.NewLines.size());
  // The selection is reduced to line numbers per side, so neither the order of the given rows nor
  // duplicates among them affect the note.
  std::set<int64_t> olds;
  std::set<int64_t> news;
  for (const review::Row& r : rows) {
    if (r.Kind != "line") continue;
    // Indexes below -1 are as foreign to this file as indexes past its end.
    if (r.Old >= old_count || r.New >= new_count || r.Old < -1 || r.New < -1) {
      return base::Fail("selected diff versions changed; rebuild the review");
    }
    // An index of -1 means that the row has no line on that side; a row with both indexes enters
    // both sets.
    if (r.Old != -1) olds.insert(r.Old);
    if (r.New != -1) news.insert(r.New);
  }
  if (olds.empty() && news.empty()) return base::Fail("choose code lines to comment on");

  Note note;
  note.Path = file.Path;
  note.Layer = file.Layer;
  note.Diff = true;

  int64_t bytes = 0;
  int64_t last = -1;
  const std::vector<review::Row> walk = review::UnifiedLines(file);
  for (size_t i = 0; i < walk.size(); ++i) {
    const review::Row& r = walk[i];
    if (r.Old >= old_count || r.New >= new_count) {
      return base::Fail("diff versions changed; rebuild the review");
    }
    const bool selected = (r.Old != -1 && olds.contains(r.Old)) || (r.New != -1 && news.contains(r.New));
    if (!selected) continue;
    // A gap in the walk becomes one ellipsis entry: with rows 4, 5 and 8 selected, it goes between
    // the entries of 5 and 8.
    if (last >= 0 && static_cast<int64_t>(i) != last + 1) note.Snippet.emplace_back(kEllipsis);
    std::string entry;
    if (r.Old != -1 && r.New != -1) {
      entry.append(" ").append(file.NewLines[static_cast<size_t>(r.New)]);
    } else if (r.Old != -1) {
      entry.append("-").append(file.OldLines[static_cast<size_t>(r.Old)]);
    } else {
      entry.append("+").append(file.NewLines[static_cast<size_t>(r.New)]);
    }
    bytes += static_cast<int64_t>(entry.size());
    if (bytes > kMaxSnippetBytes) return base::Fail("review excerpt exceeds 1 MiB");
    note.Snippet.push_back(std::move(entry));
    last = static_cast<int64_t>(i);
  }

  // The old side is the anchor only if no selected row has a new line; a mixed selection is
  // anchored in the new text.
  const bool old_side = news.empty();
  const std::set<int64_t>& side = old_side ? olds : news;
  const review::Lines& lines = old_side ? file.OldLines : file.NewLines;
  note.OldSide = old_side;
  note.From = *side.begin();
  note.To = *side.rbegin() + 1;
  if (note.From >= note.To || note.To > static_cast<int64_t>(lines.size())) {
    return base::Fail("selected lines are no longer in the file");
  }
  if (note.To - note.From > kMaxAnchorLines) return base::Fail("review selection exceeds 20,000 lines");
  // The count goes on from the snippet's bytes, so this limit covers both texts together, and it
  // is checked before the lines are copied.
  for (int64_t i = note.From; i < note.To; ++i) {
    bytes += static_cast<int64_t>(lines[static_cast<size_t>(i)].size());
    if (bytes > kMaxNoteBytes) return base::Fail("review anchor exceeds size limit");
  }
  note.Lines.assign(lines.begin() + note.From, lines.begin() + note.To);
  return note;
}

std::vector<Note> Restore(const std::vector<settings::ReviewNote>& saved) {
  std::vector<Note> out;
  for (const settings::ReviewNote& r : saved) {
    // The line count must agree with the range, since Found later derives To from Lines.size().
    // Records whose comment is blank are dropped too.
    if (r.Path.empty() || r.From < 0 || r.From >= r.To ||
        static_cast<int64_t>(r.Lines.size()) != r.To - r.From || base::TrimSpace(r.Text).empty()) {
      continue;
    }
    Note n;
    // Assigning through the base type copies just the saved part; the members that Note adds are
    // set separately below.
    static_cast<settings::ReviewNote&>(n) = r;
    n.Outdated = false;
    n.Version = std::numeric_limits<uint64_t>::max();
    out.push_back(std::move(n));
  }
  return out;
}

// Zero means the same path and first line, not the same note: side, layer, commit and To are not
// compared, so use Same for identity.
int ByPlace(const Note& a, const Note& b) {
  int c = a.Path.compare(b.Path);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.From != b.From) return a.From < b.From ? -1 : 1;
  return 0;
}

std::pair<int64_t, bool> RelocateIn(const std::vector<std::string>& anchor, int64_t count,
                                    const std::function<std::string_view(int64_t)>& line, int64_t old_first) {
  if (count < 0 || anchor.empty()) return {old_first, false};
  const auto len = static_cast<int64_t>(anchor.size());
  // The old place is tried first, so an anchor that also occurs elsewhere stays put as long as its
  // own lines have not moved.
  if (old_first >= 0 && old_first + len <= count && anchorAt(anchor, line, old_first)) {
    return {old_first, true};
  }
  const int64_t clamped = std::clamp<int64_t>(old_first, 0, count);
  // This can succeed only for a negative old_first, which becomes 0; clamping down to count leaves
  // no room for a non-empty anchor.
  if (clamped != old_first && clamped + len <= count && anchorAt(anchor, line, clamped)) {
    return {clamped, true};
  }
  if (len > count) return {old_first, false};

  // Knuth–Morris–Pratt over whole lines: every occurrence, overlapping ones included.
  std::vector<int64_t> fail(anchor.size(), 0);
  // fail[i] is the length of the longest proper prefix of the anchor that also ends at line i. For
  // the lines a, b, a the table is 0, 0, 1.
  for (size_t i = 1, k = 0; i < anchor.size(); ++i) {
    while (k > 0 && anchor[i] != anchor[k]) k = static_cast<size_t>(fail[k - 1]);
    if (anchor[i] == anchor[k]) ++k;
    fail[i] = static_cast<int64_t>(k);
  }
  int64_t best = -1;
  int64_t best_distance = 0;
  size_t k = 0;
  // k is the number of anchor lines matched so far. It is below anchor.size() at the start of each
  // round, which keeps anchor[k] in range.
  for (int64_t i = 0; i < count; ++i) {
    std::string_view l = line(i);
    while (k > 0 && l != anchor[k]) k = static_cast<size_t>(fail[k - 1]);
    if (l == anchor[k]) ++k;
    if (k == anchor.size()) {
      const int64_t first = i - len + 1;
      const int64_t distance = first > clamped ? first - clamped : clamped - first;
      // The strict comparison gives a tie to the earlier occurrence: with an old first line of 10
      // and matches at 7 and 13, 7 wins.
      if (best < 0 || distance < best_distance) {
        best = first;
        best_distance = distance;
      }
      // Falling back instead of restarting at 0 lets matches overlap: the anchor a, a is found in
      // a, a, a at both 0 and 1.
      k = static_cast<size_t>(fail[k - 1]);
    }
  }
  if (best >= 0) return {best, true};
  return {old_first, false};
}

std::pair<int64_t, bool> Relocate(const std::vector<std::string>& anchor,
                                  const std::vector<std::string>& lines, int64_t old_first) {
  return RelocateIn(
      anchor, static_cast<int64_t>(lines.size()),
      [&lines](int64_t i) { return std::string_view(lines[static_cast<size_t>(i)]); }, old_first);
}

std::pair<int64_t, bool> Relocate(const std::vector<std::string>& anchor, const review::Lines& lines,
                                  int64_t old_first) {
  return RelocateIn(
      anchor, static_cast<int64_t>(lines.size()),
      [&lines](int64_t i) { return lines[static_cast<size_t>(i)]; }, old_first);
}

std::string Fence(const std::vector<std::string>& snippet) {
  // Starting at 2 gives the minimum of three backticks; a line with a run of four gives a fence of
  // five, which the snippet cannot close early.
  size_t longest = 2;
  for (const std::string& l : snippet) {
    size_t run = 0;
    for (char c : l) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return std::string(longest + 1, '`');
}

std::string Format(const std::vector<Note>& notes,
                   const std::function<std::string(const std::string&)>& path) {
  std::string out;
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    // The previous note already ended its last line, so this adds an empty line between notes.
    if (i > 0) out += "\n";
    if (notes.size() > 1) out += fmt::format("{}. ", i + 1);
    out += n.Ref(path);
    out += "\n";
    const std::string fence = Fence(n.Snippet);
    out += fence;
    // A path without an extension leaves the fence untagged.
    out += n.Diff ? std::string_view("diff") : language(n.Path);
    out += "\n";
    for (const std::string& l : n.Snippet) {
      out += l;
      out += "\n";
    }
    out += fence;
    out += "\n";
    std::string_view comment = base::TrimSpace(n.Text);
    if (!comment.empty()) {
      out += comment;
      out += "\n";
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace oskel::reviewnote
