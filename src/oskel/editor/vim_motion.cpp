// Where the Vim cursor may stand, and where each motion and text object leads: cursor rules,
// character classes, word steps, columns, character finds, bracket matching and text objects.
#include <algorithm>

#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/editor/runes.h"
#include "oskel/editor/transforms.h"
#include "oskel/editor/vim.h"

namespace oskel::editor {

using navo::ui::TextSnapshot;

namespace {

// How far bracket searches reach in each direction, in runes.
constexpr int64_t kVimBracketReach = 40'000;

bool vimSpaceOrTab(char32_t c) { return c == ' ' || c == '\t'; }
// LineRange ends before the line feed, so a line of blanks does not count as empty.
bool vimLineEmpty(const TextSnapshot& s, int64_t line) {
  auto [a, b] = s.LineRange(line);
  return a == b;
}
// Whether only spaces and tabs precede `off` on its line.
bool vimOnlyBlanksBefore(VText& t, int64_t off) {
  auto [st, en] = t.snap().LineRange(t.snap().LineAt(off));
  (void)en;
  for (int64_t i = st; i < off; ++i) {
    if (!vimSpaceOrTab(t.at(i))) return false;
  }
  return true;
}

struct VimBracketPair {
  char32_t open, close;
};
// The pair a text-object character names: ( ) b, [ ], { } B, < >.
bool vimBracketObjects(char32_t c, VimBracketPair& p) {
  switch (c) {
    case '(':
    case ')':
    case 'b': p = {'(', ')'}; return true;
    case '[':
    case ']': p = {'[', ']'}; return true;
    case '{':
    case '}':
    case 'B': p = {'{', '}'}; return true;
    case '<':
    case '>': p = {'<', '>'}; return true;
    default: return false;
  }
}

// The nearest unmatched opener before `from` (exclusive), within reach of `from`; -1 when none.
int64_t vimOpenerBefore(VText& t, int64_t from, VimBracketPair p, int64_t limitFrom) {
  int64_t depth = 0;
  // The reach is measured from limitFrom and not from where this search starts. When vimObject
  // steps outward several times it passes the cursor each time, so all the steps together stay
  // within one reach.
  int64_t stop = std::max<int64_t>(0, limitFrom - kVimBracketReach);
  for (int64_t i = from - 1; i >= stop; --i) {
    char32_t c = t.at(i);
    if (c == p.close) {
      ++depth;
    } else if (c == p.open) {
      // A closer met on the way raises the depth, and the opener belonging to it lowers it again.
      // From the x in "(a(b)x" the inner pair cancels out and the first parenthesis is returned.
      if (depth == 0) return i;
      --depth;
    }
  }
  return -1;
}

// The closer of the opener at `open`, within reach; -1 when none.
int64_t vimCloserAfter(VText& t, int64_t open, VimBracketPair p) {
  int64_t depth = 0;
  int64_t stop = std::min(t.len(), open + 1 + kVimBracketReach);
  for (int64_t i = open + 1; i < stop; ++i) {
    char32_t c = t.at(i);
    if (c == p.open) {
      ++depth;
    } else if (c == p.close) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return -1;
}

}  // namespace

// ---- VText and cursor rules -----------------------------------------------------------------

VText::VText(TextSnapshot s) : s_(std::move(s)), n_(s_.Len()) {}

// Decodes one line and keeps it, so scanning neighbouring characters does not slice the text each
// time. Offsets outside the text give 0, which vimClass counts as blank; callers use this to look
// one character past either end.
char32_t VText::at(int64_t off) {
  if (off < 0 || off >= n_) return 0;
  if (line_ < 0 || off < start_ || off > end_) {
    line_ = s_.LineAt(off);
    auto [a, b] = s_.LineRange(line_);
    start_ = a;
    end_ = b;
    runes_ = decodeRunes(s_.Slice(a, b));
  }
  // The cached runes do not hold the line feed. The check at the top has ruled out the text's end,
  // so end_ can only be a line feed here.
  if (off == end_) return '\n';
  auto i = static_cast<size_t>(off - start_);
  // The snapshot and the decoder agree on rune counts; should ill-formed bytes ever make them
  // differ, the line reads as replacement characters rather than past its end.
  return i < runes_.size() ? runes_[i] : base::kRuneError;
}

int64_t vimLast(const TextSnapshot& s) {
  int64_t last = s.LineCount() - 1;
  if (last >= 1 && vimLineEmpty(s, last)) --last;
  return last;
}

// Moves an offset to where a NORMAL cursor may stand: on a character, or at the start of an empty
// line. In "abc\n" offset 3 is the line feed and becomes 2, and so does 4, since the line after it
// is not usable.
int64_t vimClamp(const TextSnapshot& s, int64_t off) {
  off = std::clamp<int64_t>(off, 0, s.Len());
  int64_t line = std::min(s.LineAt(off), vimLast(s));
  auto [st, en] = s.LineRange(line);
  int64_t hi = en > st ? en - 1 : st;
  return std::clamp(off, st, hi);
}

void vimPut(VimHost& h, int64_t off) { h.setSelection({off, off}); }

// Collapses the selection to a valid cursor, and leaves the host alone when nothing would change.
void vimSettle(VimHost& h) {
  Sel sel = h.selection();
  int64_t c = vimClamp(h.snapshot(), sel.caret);
  if (sel.anchor != c || sel.caret != c) h.setSelection({c, c});
}

// ---- Classes, words and columns -------------------------------------------------------------

bool vimSpace(char32_t c) { return c == 0 || isWhiteSpace(c); }

// Gives 0 for blanks, 1 for word characters and 2 for other characters. With big set, whatever is
// not blank is 1, so "a.b" is three runs for w but one for W.
int vimClass(char32_t c, bool big) {
  if (vimSpace(c)) return 0;
  if (big || base::unicode::IsWordRune(c)) return 1;
  return 2;
}

// Goes past the rest of the current run and then past blanks, line feeds included. In "ab cd"
// offset 0 leads to 3. It can return the text's length, which is no cursor position; callers clamp
// it or use it as the end of a range.
int64_t wordFwd(VText& t, int64_t off, bool big) {
  int64_t n = t.len();
  if (off >= n) return n;
  int cls = vimClass(t.at(off), big);
  if (cls != 0) {
    while (off < n && vimClass(t.at(off), big) == cls) ++off;
  }
  while (off < n && vimClass(t.at(off), big) == 0) {
    // A line feed followed by another one: the step stops on the empty line that begins there.
    if (t.at(off) == '\n' && t.at(off + 1) == '\n') return off + 1;
    ++off;
  }
  return off;
}

int64_t wordEnd(VText& t, int64_t off, bool big) {
  int64_t n = t.len();
  if (off >= n - 1) return off;
  // Stepping off the current character first lets a repeated e leave a word whose end it is on: in
  // "ab cd" offset 1 leads to 4.
  ++off;
  while (off < n - 1 && vimClass(t.at(off), big) == 0) ++off;
  int cls = vimClass(t.at(off), big);
  while (off + 1 < n && vimClass(t.at(off + 1), big) == cls) ++off;
  return off;
}

// Mirrors wordFwd towards the start, stopping on empty lines as well. In "ab cd" offset 3 steps
// onto the blank, then to the b, then back to 0.
int64_t wordBack(VText& t, int64_t off, bool big) {
  if (off <= 0) return 0;
  --off;
  while (off > 0 && vimClass(t.at(off), big) == 0) {
    if (t.at(off) == '\n' && t.at(off - 1) == '\n') return off;  // an empty line
    --off;
  }
  int cls = vimClass(t.at(off), big);
  // The skipping loop can run into the start of the text while still on blanks; there is no word
  // before it, so that offset is the answer.
  if (cls == 0) return off;
  while (off > 0 && vimClass(t.at(off - 1), big) == cls) --off;
  return off;
}

// Leaves the current run backwards and crosses the blanks before it, ending on the last character
// of the previous word: in "ab cd" offset 4 leads to 1.
int64_t wordEndBack(VText& t, int64_t off, bool big) {
  int cls = vimClass(t.at(off), big);
  if (cls != 0) {
    while (off > 0 && vimClass(t.at(off), big) == cls) --off;
    if (vimClass(t.at(off), big) == cls) return 0;  // the run reaches the text's start
  }
  while (off > 0 && vimClass(t.at(off), big) == 0) --off;
  return off;
}

int64_t firstNonBlank(const TextSnapshot& s, int64_t line) {
  auto [st, en] = s.LineRange(line);
  // Offsets count runes while size() counts bytes, so this holds as long as the leading blanks are
  // one byte each.
  return st + static_cast<int64_t>(leading(s.Slice(st, en)).size());
}

int64_t vimCol(const TextSnapshot& s, int64_t off) {
  auto [st, en] = s.LineRange(s.LineAt(off));
  return columns(s.Slice(st, std::min(off, en)));
}

// The inverse of vimCol: returns the character that covers column col, or the last one if the line
// is shorter. On an empty line it is the line's start.
int64_t vimAtCol(const TextSnapshot& s, int64_t line, int64_t col) {
  auto [st, en] = s.LineRange(line);
  if (st == en) return st;
  std::u32string runes = decodeRunes(s.Slice(st, en));
  int64_t w = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    // w is the column after character i, with a tab reaching the next multiple of 4. In "a\tb" the
    // a ends at 1, the tab at 4 and the b at 5, so column 2 falls on the tab. The width must match
    // the one columns uses, or j and k would drift sideways.
    w = runes[i] == '\t' ? (w / 4 + 1) * 4 : w + 1;
    if (w > col) return st + static_cast<int64_t>(i);
  }
  return en - 1;
}

// ---- Finds, brackets and objects ------------------------------------------------------------

VimMotion vimFindChar(const TextSnapshot& s, int64_t cursor, char32_t key, char32_t ch, int64_t count) {
  count = std::max<int64_t>(count, 1);
  auto [st, en] = s.LineRange(s.LineAt(cursor));
  std::u32string r = decodeRunes(s.Slice(st, en));
  auto len = static_cast<int64_t>(r.size());
  int64_t idx = std::clamp<int64_t>(cursor - st, 0, len);
  VimMotion m;
  // The forward finds include their target under an operator and the backward ones do not, so
  // "df," deletes the comma while "dF," leaves the character under the cursor.
  m.inclusive = key == 'f' || key == 't';
  if (key == 'f' || key == 't') {
    int64_t i = idx + 1;
    if (key == 't' && i < len && r[i] == ch) ++i;  // a repeated t moves on
    for (int64_t found = 0; i < len; ++i) {
      // Fewer matches than count is a failure and not a partial move. In "abcabc" from 0, "2fc"
      // counts the c at 2 and stops at 5, "2tc" stops at 4, and "3fc" does not move.
      if (r[i] == ch && ++found == count) {
        m.target = st + (key == 'f' ? i : i - 1);
        m.ok = true;
        return m;
      }
    }
    return m;
  }
  int64_t i = idx - 1;
  if (key == 'T' && i >= 0 && r[i] == ch) --i;
  for (int64_t found = 0; i >= 0; --i) {
    if (r[i] == ch && ++found == count) {
      m.target = st + (key == 'F' ? i : i + 1);
      m.ok = true;
      return m;
    }
  }
  return m;
}

// Resolves a text object to a half-open range of offsets. Quotes and words stay on the cursor's
// line and ignore the count; brackets may span lines, and the count picks an outer pair.
VimRange vimObject(VText& t, int64_t cursor, std::string_view key, int64_t count) {
  VimRange r;
  if (key.size() != 2) return r;
  bool inner = key[0] == 'i';
  char32_t obj = static_cast<unsigned char>(key[1]);
  const TextSnapshot& s = t.snap();
  auto [st, en] = s.LineRange(s.LineAt(cursor));

  if (obj == '"' || obj == '\'' || obj == '`') {
    std::vector<int64_t> quotes;
    for (int64_t i = st; i < en; ++i) {
      // A quote directly after a backslash is not taken as a delimiter.
      if (t.at(i) == obj && (i == st || t.at(i - 1) != '\\')) quotes.push_back(i);
    }
    // Quotes pair up from the line's start: first with second, third with fourth. The first pair
    // that does not end before the cursor wins, so a cursor in front of a string selects the
    // string after it.
    for (size_t k = 0; k + 1 < quotes.size(); k += 2) {
      int64_t open = quotes[k], close = quotes[k + 1];
      if (close < cursor) continue;
      if (inner) return {open + 1, close, true};
      int64_t end = close + 1;
      while (end < en && vimSpaceOrTab(t.at(end))) ++end;
      return {open, end, true};
    }
    return r;
  }

  if (obj == 'w' || obj == 'W') {
    if (st == en) return r;
    bool big = obj == 'W';
    // The cursor may be at the line's end, so it is pulled onto a real character before its class
    // is read.
    int64_t c = std::min(std::max(cursor, st), en - 1);
    int cls = vimClass(t.at(c), big);
    int64_t a = c, b = c + 1;
    while (a > st && vimClass(t.at(a - 1), big) == cls) --a;
    while (b < en && vimClass(t.at(b), big) == cls) ++b;
    if (inner) return {a, b, true};
    // A word takes the blanks after it, or those before it if none follow. In "foo  bar", "aw" on
    // foo gives 0 to 5 and on bar gives 3 to 8. Started on blanks, it takes them and the run after
    // them.
    if (cls != 0) {
      if (b < en && vimClass(t.at(b), big) == 0) {
        while (b < en && vimClass(t.at(b), big) == 0) ++b;
      } else {
        while (a > st && vimClass(t.at(a - 1), big) == 0) --a;
      }
    } else if (b < en) {
      int next = vimClass(t.at(b), big);
      while (b < en && vimClass(t.at(b), big) == next) ++b;
    }
    return {a, b, true};
  }

  VimBracketPair p;
  if (!vimBracketObjects(obj, p)) return r;
  // On an opener the cursor's own bracket starts the pair. On a closer the search begins before
  // it, so that closer does not raise the depth and its own opener is found.
  int64_t open = t.at(cursor) == p.open ? cursor : vimOpenerBefore(t, cursor, p, cursor);
  for (int64_t k = 1; open >= 0 && k < std::max<int64_t>(count, 1); ++k)
    open = vimOpenerBefore(t, open, p, cursor);
  if (open < 0) return r;
  int64_t close = vimCloserAfter(t, open, p);
  if (close < 0) return r;
  if (!inner) return {open, close + 1, true};
  int64_t a = open + 1;
  // For a block over several lines the inner part is made of whole lines. In "{\n  x\n}" the start
  // moves from 1 to 2 and the end is 6, the start of the closer's line, so the braces keep their
  // lines.
  if (t.at(a) == '\n' && a < close) ++a;
  int64_t b = close;
  if (s.LineAt(close) > s.LineAt(open) && vimOnlyBlanksBefore(t, close))
    b = s.LineRange(s.LineAt(close)).first;
  return {a, std::max(a, b), true};
}

// ---- Motions --------------------------------------------------------------------------------

VimMotion VimEngine::vimMotion(VText& t, int64_t cursor, std::string_view key, char32_t arg, int64_t count,
                               std::string_view op) {
  const TextSnapshot& s = t.snap();
  // Must be read before count is raised to 1, since G and gg treat a typed count as a line number.
  bool typed = count > 0;
  count = std::max<int64_t>(count, 1);
  int64_t line = s.LineAt(cursor);
  int64_t last = vimLast(s);
  auto [st, en] = s.LineRange(line);
  VimMotion m;
  // Movement other than j and k forgets the wanted column; $ sets a new one further down.
  if (key != "j" && key != "k") vim.hasWant = false;
  auto done = [&](int64_t target, bool ok = true) {
    m.target = target;
    m.ok = ok;
    return m;
  };
  auto toLine = [&](int64_t nl) { return std::clamp<int64_t>(nl, 0, last); };

  if (key == "h" || key == "\b") {
    if (cursor <= st) return m;
    return done(std::max(st, cursor - count));
  }
  if (key == "l" || key == " ") {
    // Under an operator l may reach the line's end, so that "dl" can delete the last character; as
    // a plain move it stops on that character.
    int64_t limit = op.empty() ? std::max(st, en - 1) : en;
    if (cursor >= limit) return m;
    return done(std::min(limit, cursor + count));
  }
  if (key == "0") return done(st);
  if (key == "^") return done(firstNonBlank(s, line));
  if (key == "$" || key == "g_") {
    // The count includes the current line, so "2$" goes to the end of the next one.
    auto [s2, e2] = s.LineRange(std::min(line + count - 1, last));
    if (key == "g_") {
      m.inclusive = true;
      int64_t i = e2 - 1;
      while (i >= s2 && vimSpaceOrTab(t.at(i))) --i;
      return done(i >= s2 ? i : s2);
    }
    // This wanted column makes the j and k that follow stay at line ends whatever the lengths,
    // because vimAtCol answers with a line's last character when the column lies beyond it.
    vim.want = kVimEndOfLine;
    vim.hasWant = true;
    vim.wantAt = e2 > s2 ? e2 - 1 : s2;
    if (!op.empty()) return done(e2);
    return done(vim.wantAt);
  }
  if (key == "j" || key == "k") {
    m.linewise = true;
    // If the cursor is not where the last vertical move left it, something else moved it and the
    // wanted column is stale. Otherwise it is kept, so passing through a short line does not lose
    // the column.
    if (!vim.hasWant || vim.wantAt != cursor) {
      vim.want = vimCol(s, cursor);
      vim.hasWant = true;
    }
    int64_t nl = toLine(key == "j" ? line + count : line - count);
    // No line to move to is a failure, so "dj" on the last line deletes nothing.
    if (nl == line) return m;
    vim.wantAt = vimAtCol(s, nl, vim.want);
    return done(vim.wantAt);
  }
  if (key == "+" || key == "\r" || key == "-" || key == "_") {
    m.linewise = true;
    int64_t nl = key == "-"   ? toLine(line - count)
                 : key == "_" ? toLine(line + count - 1)
                              : toLine(line + count);
    // "_" without a larger count means the current line, so staying there is a success; for the
    // other keys it means the text's edge was reached.
    bool asked = key != "_" || count > 1;
    if (asked && nl == line) return m;
    return done(firstNonBlank(s, nl));
  }
  if (key == "G" || key == "gg") {
    m.linewise = true;
    // Typed line numbers start at 1: "5G" goes to line index 4, or to the last usable line if
    // there are fewer.
    int64_t nl = typed ? std::min(count - 1, last) : (key == "G" ? last : 0);
    return done(firstNonBlank(s, nl));
  }
  if (key == "w" || key == "W") {
    bool big = key == "W";
    int cls = vimClass(t.at(cursor), big);
    if (op == "c" && cls != 0) {
      // "cw" changes to the end of the word, as "ce" would, keeping the blanks after it.
      m.inclusive = true;
      int64_t target = cursor;
      for (int64_t i = 0; i < count; ++i) {
        // On the last character of a word wordEnd would run on to the next word's end. For "cw" on
        // the a of "a bc" the target stays at 0, and only the a is changed.
        if (i == 0 && vimClass(t.at(cursor + 1), big) != cls) continue;
        int64_t next = wordEnd(t, target, big);
        if (next == target) break;  // the text's end: huge counts stop here
        target = next;
      }
      return done(target);
    }
    int64_t target = cursor;
    for (int64_t i = 0; i < count && target < t.len(); ++i) target = wordFwd(t, target, big);
    // An operator stops at the end of the line before a target that only blanks precede.
    if (!op.empty() && s.LineAt(target) > line && vimOnlyBlanksBefore(t, target)) {
      // In "ab\n  cd", "dw" from 0 finds the c at 5 but stops at 2, so the line feed and the next
      // line's indent survive. The maximum keeps the range from running backwards when the cursor
      // is already at the line's end.
      target = std::max(cursor, s.LineRange(s.LineAt(target) - 1).second);
    }
    return done(target, target != cursor);
  }
  if (key == "e" || key == "E" || key == "b" || key == "B" || key == "ge" || key == "gE") {
    bool big = key == "E" || key == "B" || key == "gE";
    m.inclusive = key != "b" && key != "B";
    int64_t target = cursor;
    for (int64_t i = 0; i < count; ++i) {
      int64_t next = key == "e" || key == "E"   ? wordEnd(t, target, big)
                     : key == "b" || key == "B" ? wordBack(t, target, big)
                                                : wordEndBack(t, target, big);
      if (next == target) break;  // nowhere further to go: huge counts stop here
      target = next;
    }
    return done(target, target != cursor);
  }
  if (key == "}" || key == "{") {
    int64_t l = line;
    // One step leaves the empty lines under the cursor and then crosses lines with text up to the
    // next empty one. Without the first part a repeated } would stay where it is. The bounds on l
    // also end huge counts early.
    for (int64_t i = 0; i < count && (key == "}" ? l < last : l > 0); ++i) {
      if (key == "}") {
        while (l < last && vimLineEmpty(s, l)) ++l;
        while (l < last && !vimLineEmpty(s, l)) ++l;
      } else {
        while (l > 0 && vimLineEmpty(s, l)) --l;
        while (l > 0 && !vimLineEmpty(s, l)) --l;
      }
    }
    auto [ls, le] = s.LineRange(l);
    // A non-empty line here means the last line was reached with no empty line after the text, so
    // } goes to its end.
    int64_t target = key == "}" && ls != le ? le : ls;
    return done(target, target != cursor);
  }
  if (key == "%") {
    m.inclusive = true;
    // The first bracket at or after the cursor on this line is the one matched; if it has no
    // partner, the motion fails without trying later ones.
    for (int64_t i = cursor; i < en; ++i) {
      char32_t c = t.at(i);
      if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}') {
        // The matcher looks at the character before the offset first, so i + 1 names bracket i.
        BracketMatch b = matchBracket(s, i + 1);
        return b.found ? done(b.partner) : m;
      }
    }
    return m;
  }
  if (key == "f" || key == "F" || key == "t" || key == "T" || key == ";" || key == ",") {
    char32_t k;
    char32_t ch;
    if (key == ";" || key == ",") {
      if (vim.find.key.empty()) return m;
      k = static_cast<unsigned char>(vim.find.key[0]);
      ch = vim.find.arg;
      if (key == ",") {
        switch (k) {
          case 'f': k = 'F'; break;
          case 'F': k = 'f'; break;
          case 't': k = 'T'; break;
          default: k = 't'; break;
        }
      }
    } else {
      k = static_cast<unsigned char>(key[0]);
      ch = arg;
      // Only f, F, t and T store the find. The turned direction of "," is not stored, so pressing
      // it again goes the same way and ";" still repeats the original.
      vim.find = VimCmd{.count = 0, .op = {}, .key = std::string(key), .arg = arg};
    }
    return vimFindChar(s, cursor, k, ch, count);
  }
  if (key.size() == 2 && (key[0] == 'i' || key[0] == 'a')) {
    // For an object the range is start to target, with the end exclusive, and does not depend on
    // the cursor; callers must check object before treating target as a position.
    VimRange r = vimObject(t, cursor, key, count);
    if (!r.ok) return m;
    m.object = true;
    m.start = r.start;
    return done(r.end);
  }
  return m;
}

}  // namespace oskel::editor
