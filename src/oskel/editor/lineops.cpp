/*
 * Works out what an editing command would change, as a batch of edits and the selection to show
 * afterwards, and leaves applying them to the caller. Commands on whole lines first turn the
 * selection into a line range with lineSpan, then read those lines from the snapshot. The edits
 * keep the snapshot's offsets, while the answered selection is already in terms of the changed
 * text, so each operation has to carry its ends across its own edits. Offsets count runes and
 * string sizes count bytes: inserted text is measured with runeLen, and byte sizes stand in for
 * runes just where the text is ASCII blanks.
 */
#include "oskel/editor/lineops.h"

#include <algorithm>
#include <unordered_map>

#include "base/strings.h"
#include "oskel/editor/disk_text.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {
namespace {

using navo::ui::TextSnapshot;

// The language-to-prefix table, built once.
const std::unordered_map<std::string_view, std::string_view>& commentPrefixes() {
  // The map is allocated once and never freed, and its keys and values view string literals, so a
  // prefix handed out by commentFor stays valid for the whole run.
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    struct Row {
      std::string_view prefix;
      std::initializer_list<std::string_view> languages;
    };
    const Row rows[] = {
        {"//",
         {"Go",
          "C",
          "C++",
          "C#",
          "Java",
          "JavaScript",
          "TypeScript",
          "TSX",
          "JSX",
          "Rust",
          "Swift",
          "Kotlin",
          "Scala",
          "Dart",
          "Zig",
          "Objective-C",
          "PHP",
          "Groovy",
          "Protocol Buffer",
          "GLSL",
          "JSON5",
          "SCSS",
          "Sass",
          "Less",
          "Odin",
          "V",
          "Gleam"}},
        {"#", {"Python", "Python 2", "Bash",    "Zsh",       "Fish",   "Ruby",     "Perl",       "YAML",
               "TOML",   "Makefile", "Docker",  "R",         "Elixir", "Nix",      "PowerShell", "CMake",
               "Nim",    "Julia",    "Crystal", "Terraform", "HCL",    "GDScript", "Starlark"}},
        {";", {"INI", "Common Lisp", "Clojure", "Scheme", "Racket", "Emacs Lisp", "Fennel"}},
        {"--", {"SQL", "PostgreSQL SQL dialect", "MySQL", "Lua", "Haskell", "Elm"}},
        {"\"", {"VimL"}},
        {"%", {"Erlang", "TeX", "MATLAB"}},
        {"!", {"Fortran"}},
    };
    for (const Row& r : rows) {
      for (std::string_view l : r.languages) m->emplace(l, r.prefix);
    }
    return m;
  }();
  return *table;
}

// The closer of a block opener, or 0.
char blockCloser(char c) {
  switch (c) {
    case '{':
      return '}';
    case '[':
      return ']';
    case '(':
      return ')';
    default:
      return 0;
  }
}

// LineRange ends a line before its line break, so the line after one that ends at e starts at e +
// 1. The deletions, moves and copies below count on that.
int64_t lineStart(const TextSnapshot& snap, int64_t line) { return snap.LineRange(line).first; }
int64_t lineEnd(const TextSnapshot& snap, int64_t line) { return snap.LineRange(line).second; }

// Moves the ends of a selection for an insertion of n runes at point: ends after the point move;
// an end at the point moves too unless `keepLower` holds and it is the lower end of a non-empty
// selection (whose lower end is `lower`).
void shiftForInsert(Sel& sel, int64_t point, int64_t n, bool keepLower, bool anchorIsLower) {
  // Keeping the lower end in place lets a selection take in text inserted right at its start. With
  // 2 runes inserted at 4, a selection 4..9 becomes 4..11 when keepLower holds, while a bare caret
  // at 4 goes to 6.
  auto move = [&](int64_t& end, bool isLower) {
    if (end > point || (end == point && !(keepLower && isLower))) end += n;
  };
  move(sel.anchor, anchorIsLower);
  move(sel.caret, !anchorIsLower);
}

}  // namespace

IndentStyle detectIndent(const TextSnapshot& snap, std::string_view path) {
  // The disk reader's detection looks at 80 runes of each of the first 2,000 lines; hand it just
  // those, so a long first line costs nothing.
  std::string head;
  // The cut lines are joined again with line breaks, so DetectIndent still sees one indentation
  // per line.
  int64_t lines = std::min<int64_t>(snap.LineCount(), 2000);
  for (int64_t n = 0; n < lines; ++n) {
    auto [s, e] = snap.LineRange(n);
    if (n > 0) head += '\n';
    head += snap.Slice(s, std::min(e, s + 80));
  }
  return DetectIndent(head, path);
}

std::string_view commentFor(std::string_view language) {
  const auto& t = commentPrefixes();
  // The lookup is by exact name, case included; an unknown language gives an empty prefix, which
  // toggleComment takes as nothing to do.
  auto it = t.find(language);
  return it == t.end() ? std::string_view() : it->second;
}

bool opensColonBlock(std::string_view language) {
  static constexpr std::string_view kColon[] = {"Python",   "Python 2", "Nim",         "YAML",
                                                "GDScript", "Starlark", "CoffeeScript"};
  return std::find(std::begin(kColon), std::end(kColon), language) != std::end(kColon);
}

std::pair<int64_t, int64_t> lineSpan(const TextSnapshot& snap, int64_t a, int64_t b) {
  // The ends may come in either order and may lie outside the text.
  int64_t lo = clampOffset(snap, std::min(a, b)), hi = clampOffset(snap, std::max(a, b));
  int64_t first = snap.LineAt(lo), last = snap.LineAt(hi);
  if (last > first && hi == lineStart(snap, last)) --last;
  return {first, last};
}

Sel shiftSel(Sel sel, int64_t point, int64_t delta) {
  // With point 10 and delta -4, an end at 9 stays, 12 collapses to 10 and 15 becomes 11.
  auto move = [&](int64_t& end) {
    if (end < point) return;
    end = delta < 0 ? std::max(point, end + delta) : end + delta;
  };
  move(sel.anchor);
  move(sel.caret);
  return sel;
}

int64_t outdentWidth(std::string_view line, bool tabs, int64_t size) {
  if (!line.empty() && line[0] == '\t') return 1;
  int64_t limit = tabs ? 4 : size;
  int64_t n = 0;
  while (n < limit && n < static_cast<int64_t>(line.size()) && line[static_cast<size_t>(n)] == ' ') ++n;
  // A tab counts as the rest of a level begun with spaces. For size 4, two spaces and a tab give
  // 3, but four spaces and a tab give 4 and leave the tab for the next outdent.
  if (n < limit && n < static_cast<int64_t>(line.size()) && line[static_cast<size_t>(n)] == '\t') ++n;
  return n;
}

std::optional<EditBatch> indentLines(const EditInput& in, bool outdent) {
  const TextSnapshot& snap = in.snap;
  auto [first, last] = lineSpan(snap, in.sel.anchor, in.sel.caret);
  EditBatch b;
  b.sel = in.sel;
  if (outdent) {
    // Going from the last line up keeps s comparable with b.sel: the ends have so far been moved
    // just for lines below, and those moves never carry an end above its line's start. From the
    // top down, the ends would already be shifted against the snapshot's offsets.
    for (int64_t n = last; n >= first; --n) {
      auto [s, e] = snap.LineRange(n);
      int64_t reach = std::max<int64_t>(in.indent.size, 4) + 1;  // enough of the line for one level
      int64_t w = outdentWidth(snap.Slice(s, std::min(e, s + reach)), in.indent.tabs, in.indent.size);
      if (w <= 0) continue;
      b.edits.push_back({s, s + w, ""});
      b.sel = shiftSel(b.sel, s, -w);
    }
  } else {
    std::string unit = in.indent.unit();
    int64_t u = runeLen(unit);
    bool anchorIsLower = in.sel.anchor < in.sel.caret;
    for (int64_t n = last; n >= first; --n) {
      auto [s, e] = snap.LineRange(n);
      // A single blank line is still indented; blank lines are skipped just in a span of several,
      // so that no trailing blanks are added there.
      if (first != last && isBlank(snap.Slice(s, e))) continue;
      b.edits.push_back({s, s, unit});
      // A non-empty selection that begins at the line start grows over the new indentation,
      // whereas a bare caret there moves behind it.
      shiftForInsert(b.sel, s, u, !in.sel.empty(), anchorIsLower);
    }
  }
  if (b.edits.empty()) return std::nullopt;
  return b;
}

std::optional<EditBatch> tab(const EditInput& in, bool shift) {
  const TextSnapshot& snap = in.snap;
  int64_t lo = clampOffset(snap, in.sel.lo()), hi = clampOffset(snap, in.sel.hi());
  // A selection within one line is replaced by the inserted blanks, not indented.
  if (!shift && snap.LineAt(lo) == snap.LineAt(hi)) {
    std::string text;
    if (in.indent.tabs) {
      text = "\t";
    } else {
      // At least 1, because the size divides the column below. With size 4, a caret at column 6
      // gets 2 spaces and one at column 8 gets 4.
      int64_t size = std::max<int64_t>(1, in.indent.size);
      int64_t c = columns(snap.Slice(lineStart(snap, snap.LineAt(lo)), lo));
      text.assign(static_cast<size_t>(size - c % size), ' ');
    }
    int64_t at = lo + runeLen(text);
    return EditBatch{{{lo, hi, text}}, {at, at}};
  }
  return indentLines(in, shift);
}

EditBatch newline(const EditInput& in) {
  const TextSnapshot& snap = in.snap;
  int64_t lo = clampOffset(snap, in.sel.lo()), hi = clampOffset(snap, in.sel.hi());
  auto [ls, le] = snap.LineRange(snap.LineAt(lo));
  std::string before = snap.Slice(ls, lo);
  // When the selection runs past this line, the minimum makes the slice empty instead of reversed.
  std::string after = snap.Slice(std::min(hi, le), le);
  std::string_view trimmed = trimBlanksRight(before);
  // On a line with just blanks before the caret, all of them are carried over; otherwise just the
  // leading ones are.
  std::string lead(trimmed.empty() ? std::string_view(before) : leading(before));
  std::string ins = "\n" + lead;
  int64_t target = lo + runeLen(ins);
  if (!trimmed.empty()) {
    char last = trimmed.back();
    char closer = blockCloser(last);
    if (closer != 0 || (last == ':' && opensColonBlock(in.language))) {
      std::string unit = in.indent.unit();
      ins += unit;
      // The target is fixed before the closer's own line is added, so the caret lands on the
      // middle line. With the caret at 8 between the braces of "if (x) {}" and a unit of four
      // spaces, the insertion is a break, four spaces and a break, and the target is 8 + 1 + 4 =
      // 13.
      target += runeLen(unit);
      if (closer != 0) {
        size_t k = after.find_first_not_of(" \t");
        if (k != std::string::npos && after[k] == closer) ins += "\n" + lead;
      }
    }
  }
  // Blanks between the text and the caret are removed by starting the edit k earlier, and the
  // target moves back as much. For "foo" and two spaces with the caret at 5, the edit replaces
  // 3..5 with a break and the caret goes to 4. A line blank up to the caret keeps its blanks.
  int64_t k = static_cast<int64_t>(before.size() - trimmed.size());  // trailing blanks, ASCII
  if (trimmed.empty()) k = 0;
  return EditBatch{{{lo - k, hi, ins}}, {target - k, target - k}};
}

std::optional<EditBatch> toggleComment(const EditInput& in) {
  std::string_view prefix = commentFor(in.language);
  if (prefix.empty()) return std::nullopt;
  const TextSnapshot& snap = in.snap;
  auto [first, last] = lineSpan(snap, in.sel.anchor, in.sel.caret);
  struct Ln {
    int64_t s;
    int64_t indent;
    std::string text;
  };
  std::vector<Ln> lines;
  for (int64_t n = first; n <= last; ++n) {
    auto [s, e] = snap.LineRange(n);
    std::string text = snap.Slice(s, e);
    // Blank lines neither get a prefix nor count in the decision, and they do not pull the common
    // column to the left.
    if (isBlank(text)) continue;
    int64_t indent = static_cast<int64_t>(leading(text).size());
    lines.push_back({s, indent, std::move(text)});
  }
  if (lines.empty()) return std::nullopt;
  bool commented = true;
  int64_t col = lines[0].indent;
  // One line without the prefix is enough to comment all of them, which adds a second prefix to
  // those that have one. The smallest indentation becomes the shared column: lines indented by 4
  // and 8 both get the prefix at 4.
  for (const Ln& l : lines) {
    if (std::string_view(l.text).substr(static_cast<size_t>(l.indent)).rfind(prefix, 0) != 0)
      commented = false;
    col = std::min(col, l.indent);
  }
  EditBatch b;
  b.sel = in.sel;
  int64_t plen = runeLen(prefix);
  if (commented) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      int64_t p = it->s + it->indent;
      size_t after = static_cast<size_t>(it->indent) + prefix.size();
      // One space after the prefix goes with it, undoing the one that commenting adds: "// x"
      // loses 3 runes and "//x" loses 2.
      int64_t n = plen + (after < it->text.size() && it->text[after] == ' ' ? 1 : 0);
      b.edits.push_back({p, p + n, ""});
      b.sel = shiftSel(b.sel, p, -n);
    }
  } else {
    std::string ins = std::string(prefix) + " ";
    bool anchorIsLower = in.sel.anchor < in.sel.caret;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      int64_t p = it->s + col;
      b.edits.push_back({p, p, ins});
      // The lower end stays put just for a prefix at column 0, so that a selection of whole lines
      // still starts at the line start. At a deeper column an end at the insertion point moves
      // along with the text.
      shiftForInsert(b.sel, p, plen + 1, !in.sel.empty() && col == 0, anchorIsLower);
    }
  }
  return b;
}

std::optional<EditBatch> moveLines(const EditInput& in, bool down) {
  const TextSnapshot& snap = in.snap;
  auto [first, last] = lineSpan(snap, in.sel.anchor, in.sel.caret);
  if (down ? last >= snap.LineCount() - 1 : first == 0) return std::nullopt;
  int64_t s = lineStart(snap, first), e = lineEnd(snap, last);
  std::string block = snap.Slice(s, e);
  if (down) {
    auto [ns, ne] = snap.LineRange(last + 1);
    std::string next = snap.Slice(ns, ne);
    int64_t d = runeLen(next) + 1;
    // An end at the start of the line after the block would pass the end of the text when that
    // line is the last: the text keeps its length, so ends are clamped to it.
    int64_t len = snap.Len();
    return EditBatch{{{s, ne, next + "\n" + block}},
                     {std::min(in.sel.anchor + d, len), std::min(in.sel.caret + d, len)}};
  }
  auto [ps, pe] = snap.LineRange(first - 1);
  std::string prev = snap.Slice(ps, pe);
  // The block starts exactly d after ps, so ends within it cannot fall before ps.
  int64_t d = runeLen(prev) + 1;
  return EditBatch{{{ps, e, block + "\n" + prev}}, {in.sel.anchor - d, in.sel.caret - d}};
}

EditBatch copyLines(const EditInput& in, bool down) {
  const TextSnapshot& snap = in.snap;
  auto [first, last] = lineSpan(snap, in.sel.anchor, in.sel.caret);
  int64_t s = lineStart(snap, first), e = lineEnd(snap, last);
  std::string block = snap.Slice(s, e);
  int64_t n = runeLen(block);
  // Copying down "ab" with the caret at 1 inserts at 2 and moves the caret by 3 to 4. Copying up
  // leaves the offsets as they are, and they then lie in the upper copy.
  if (down) return EditBatch{{{e, e, "\n" + block}}, {in.sel.anchor + n + 1, in.sel.caret + n + 1}};
  return EditBatch{{{s, s, block + "\n"}}, in.sel};
}

EditBatch deleteLines(const EditInput& in) {
  const TextSnapshot& snap = in.snap;
  auto [first, last] = lineSpan(snap, in.sel.anchor, in.sel.caret);
  int64_t s = lineStart(snap, first), t = lineEnd(snap, last);
  int64_t caret = clampOffset(snap, in.sel.caret);
  int64_t col = caret - lineStart(snap, snap.LineAt(caret));
  int64_t lastLine = snap.LineCount() - 1;
  TextEdit del;
  int64_t start = 0, len = 0;  // the target line's start and length in the new text
  // One line break has to go with the lines: the one behind them, or the one before them when they
  // end the text. If the lines are the whole text there is no break to take, and start and len
  // stay 0, which puts the caret at 0.
  if (last < lastLine) {
    del = {s, t + 1, ""};
    auto [ns, ne] = snap.LineRange(last + 1);
    start = s;
    len = ne - ns;
  } else if (first > 0) {
    del = {s - 1, t, ""};
    auto [ps, pe] = snap.LineRange(first - 1);
    start = ps;
    len = pe - ps;
  } else {
    del = {s, t, ""};
  }
  int64_t at = start + std::min(col, len);
  return EditBatch{{del}, {at, at}};
}

EditBatch insertLine(const EditInput& in, bool above) {
  const TextSnapshot& snap = in.snap;
  int64_t caret = clampOffset(snap, in.sel.caret);
  auto [ls, le] = snap.LineRange(snap.LineAt(caret));
  std::string text = snap.Slice(ls, le);
  std::string lead(leading(text));
  if (above) {
    // The caret goes behind the copied indentation on the new line, which takes over the old
    // line's start.
    int64_t at = ls + runeLen(lead);
    return EditBatch{{{ls, ls, lead + "\n"}}, {at, at}};
  }
  std::string_view trimmed = trimBlanksRight(text);
  if (!trimmed.empty() && blockCloser(trimmed.back()) != 0) lead += in.indent.unit();
  int64_t at = le + 1 + runeLen(lead);
  // Inserting at the line's end, not at the caret, keeps the line whole wherever the caret stands.
  return EditBatch{{{le, le, "\n" + lead}}, {at, at}};
}

Sel selectLines(const TextSnapshot& snap, Sel sel) {
  auto [first, last] = lineSpan(snap, sel.anchor, sel.caret);
  int64_t s = lineStart(snap, first), t = lineEnd(snap, last);
  // In "ab\ncd\nef" a caret at 1 gives 0..3; calling again finds that range complete and gives
  // 0..6, then 0..8. The last line has no break to include, so its end is the end of the text.
  if (sel.lo() == s && sel.hi() == t + 1 && last + 1 < snap.LineCount()) t = lineEnd(snap, last + 1);
  return Sel{s, t == snap.Len() ? t : t + 1};
}

Sel home(const TextSnapshot& snap, Sel sel, bool extend) {
  int64_t caret = clampOffset(snap, sel.caret);
  auto [s, e] = snap.LineRange(snap.LineAt(caret));
  // Leading blanks are ASCII, so their bytes are their runes; a long line is read only so far.
  int64_t k = 0;
  for (int64_t from = s;; from += 256) {
    std::string piece = snap.Slice(from, std::min(e, from + 256));
    int64_t n = static_cast<int64_t>(leading(piece).size());
    k += n;
    // The count goes on just while a whole piece is blank and more of the line follows.
    if (n < static_cast<int64_t>(piece.size()) || from + 256 >= e) break;
  }
  // On a line that starts at 10 with four blanks, a caret at 12 goes to 14, one at 14 goes to 10,
  // and one at 10 goes to 14 again.
  int64_t target = caret == s + k ? s : s + k;
  return Sel{extend ? sel.anchor : target, target};
}

EditBatch reindent(const EditInput& in, bool tabs, int64_t size) {
  const TextSnapshot& snap = in.snap;
  // At least 1, since it divides the column count of each line.
  int64_t oldCols = std::max<int64_t>(1, in.indent.cols());
  IndentStyle style{tabs, size};
  std::string unit = style.unit();
  EditBatch b;
  // The selection follows the text it stood in: an end behind a replaced indentation moves by the
  // change in length, an end inside one stays at its offset from the line start, within the new
  // indentation. (Keeping the bare offsets would move the caret to other text.)
  Sel sel{clampOffset(snap, in.sel.anchor), clampOffset(snap, in.sel.caret)};
  Sel out = sel;
  for (int64_t n = 0, count = snap.LineCount(); n < count; ++n) {
    auto [s, e] = snap.LineRange(n);
    std::string head = snap.Slice(s, std::min(e, s + 400));
    std::string_view lb = leading(head);
    if (lb.empty()) continue;
    int64_t c = columns(lb);
    std::string want;
    // Whole old levels become new units and the remainder stays as spaces, so alignment finer than
    // a level survives: 10 columns with an old level of 4 give two units and two spaces.
    for (int64_t i = 0; i < c / oldCols; ++i) want += unit;
    want.append(static_cast<size_t>(c % oldCols), ' ');
    if (want == lb) continue;
    int64_t oldLen = static_cast<int64_t>(lb.size()), newLen = static_cast<int64_t>(want.size());
    // These edits are in rising order, unlike those of the other operations; EditorView::edit
    // sorts a batch by falling start before it replaces anything.
    b.edits.push_back({s, s + oldLen, want});
    // The tests use the end's offset in the snapshot, while the change is added to its running
    // copy, which already holds the changes of the lines above.
    auto follow = [&](int64_t orig, int64_t& moved) {
      if (orig >= s + oldLen) {
        moved += newLen - oldLen;
      } else if (orig > s) {
        // If eight blanks at 20 shrink to two, an end at 25 is limited to 22 and so moves back by
        // 3; if the indentation grows, it stays where it was in the line.
        moved -= orig - std::min(orig, s + newLen);
      }
    };
    follow(sel.anchor, out.anchor);
    follow(sel.caret, out.caret);
  }
  b.sel = out;
  return b;
}

}  // namespace oskel::editor
