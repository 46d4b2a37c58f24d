// The execution half of the Vim emulation: NORMAL-mode and visual-mode commands, operators and
// their ranges, the register shared with the clipboard, paste, join, scrolling, INSERT mode with
// its undo grouping, and the repetition of the last change with ".".
#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "base/unicode.h"
#include "oskel/editor/editor.h"
#include "oskel/editor/runes.h"
#include "oskel/editor/transforms.h"
#include "oskel/editor/vim.h"

namespace oskel::editor {

using navo::ui::TextSnapshot;

namespace {

// Whether a command moves the cursor vertically and so keeps the wanted column; every other
// command (edits included) makes the next vertical move start from the cursor's own column.
bool vimKeepsWant(const VimCmd& cmd) {
  // An operator with j or k, such as "dj", is an edit, so the wanted column goes even though the
  // key alone would keep it.
  if (!cmd.op.empty()) return false;
  if (cmd.key == "j" || cmd.key == "k") return true;
  return cmd.key.size() == 1 && (cmd.key[0] == vimCtrl('d') || cmd.key[0] == vimCtrl('u') ||
                                 cmd.key[0] == vimCtrl('f') || cmd.key[0] == vimCtrl('b'));
}

std::string vimRepeatText(const std::string& s, int64_t count) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(count));
  // The count must be at least 1 and the total size reasonable. vimPaste checks both against the
  // document limit before it calls this.
  for (int64_t i = 0; i < count; ++i) out += s;
  return out;
}

// One replacement applied as one undo step, the caret collapsed at `caret`.
void vimReplace(VimHost& h, int64_t start, int64_t end, std::string text, int64_t caret) {
  h.apply(EditBatch{{TextEdit{start, end, std::move(text)}}, Sel{caret, caret}});
}

// The lines from `line` through count - 1 more, at most the last line the cursor may use.
int64_t vimLastOf(const TextSnapshot& s, int64_t line, int64_t count) {
  return std::min(line + std::max<int64_t>(count, 1) - 1, vimLast(s));
}

// Joins `line` and the following lines: count lines, the last at most the last usable line.
void vimJoin(VimHost& h, int64_t line, int64_t count) {
  TextSnapshot s = h.snapshot();
  int64_t last = vimLastOf(s, line, count);
  // On the last line there is nothing to join, so no undo step is made.
  if (last <= line) return;
  std::string joined = s.Line(line);
  int64_t start = s.LineRange(line).first;
  int64_t caret = start;
  for (int64_t l = line + 1; l <= last; ++l) {
    std::string piece = s.Line(l);
    piece.erase(0, leading(piece).size());
    // Taken before the separator is added, so the caret ends where the last two pieces meet: "ab"
    // and "cd" give "ab cd" with the caret on the space at 2.
    caret = start + runeLen(joined);
    // No space goes in where the text so far is empty or already ends in a blank, where the next
    // line adds nothing, or in front of a closing parenthesis.
    bool space =
        !joined.empty() && joined.back() != ' ' && joined.back() != '\t' && !piece.empty() && piece[0] != ')';
    if (space) joined += ' ';
    joined += piece;
  }
  vimReplace(h, start, s.LineRange(last).second, joined, caret);
}

}  // namespace

// ---- NORMAL mode ----------------------------------------------------------------------------

void VimEngine::vimNormalRun(VimHost& h, const VimCmd& cmd, VimMode now) {
  TextSnapshot s = h.snapshot();
  VText t(s);
  // The step runs later than its key press, so the cursor is read from the host now and clamped to
  // a character.
  int64_t cursor = vimClamp(s, h.selection().lo());
  int64_t count = std::max<int64_t>(cmd.count, 1);
  if (!vimKeepsWant(cmd)) vim.hasWant = false;
  // Remembers the command for ".". During a replay this is skipped, or the replay would clear the
  // very text it is about to insert. Commands that enter INSERT also set recording, which tells
  // vimEndInsert to save the typed text.
  if (!vim.replay && cmd.changes()) {
    vim.last = cmd;
    vim.hasLast = true;
    vim.lastText.clear();
    vim.recording = now == VimMode::Insert;
  }
  // Must come before the switch on the key, because with an operator the key names a motion or an
  // object and not a command of its own.
  if (!cmd.op.empty()) {
    vimOperate(h, t, cursor, cmd.count, cmd);
    return;
  }
  int64_t line = s.LineAt(cursor);
  auto [st, en] = s.LineRange(line);
  const std::string& k = cmd.key;
  // Two-character names such as gg give 0 here, match no case and go on to vimMotion.
  char32_t key = k.size() == 1 ? static_cast<unsigned char>(k[0]) : 0;
  switch (key) {
    case 'i': vimStartInsert(h, cursor, false); return;
    // Appending may start at the line's end, after the last character, but does not cross the line
    // feed.
    case 'a': vimStartInsert(h, std::min(cursor + 1, en), false); return;
    case 'I': vimStartInsert(h, firstNonBlank(s, line), false); return;
    case 'A': vimStartInsert(h, en, false); return;
    case 'o':
    case 'O':
      vimPut(h, cursor);
      h.insertLine(key == 'O');
      // The new line is already an edit, so changed is true and the typed text joins it in one
      // undo step.
      vimStartInsert(h, h.selection().caret, true);
      return;
    case 'x':
    case kVimDelete:
      // Deleting stays within the line however large the count, and an empty line is left alone
      // together with the register.
      if (st < en) vimApply(h, "d", cursor, std::min(cursor + count, en), false, 0, 0, cursor);
      return;
    case 'X':
      if (cursor > st) vimApply(h, "d", std::max(st, cursor - count), cursor, false, 0, 0, cursor);
      return;
    case 's': vimApply(h, "c", cursor, std::min(cursor + count, en), false, 0, 0, cursor); return;
    case 'S': vimApply(h, "c", 0, 0, true, line, vimLastOf(s, line, count), cursor); return;
    case 'D':
    case 'C':
      // With a count the range runs to the end of a later line: "2D" takes the rest of this line
      // and the whole next one, but not the line feed after it.
      vimApply(h, key == 'D' ? "d" : "c", cursor, s.LineRange(vimLastOf(s, line, count)).second, false, 0, 0,
               cursor);
      return;
    case 'Y': vimApply(h, "y", 0, 0, true, line, vimLastOf(s, line, count), cursor); return;
    case 'p':
    case 'P': vimPaste(h, cursor, key == 'P', count); return;
    // Both "J" and "1J" join two lines, and "3J" joins three.
    case 'J': vimJoin(h, line, std::max<int64_t>(count, 2)); return;
    case 'r':
      // The replacement is all or nothing: with three characters left, "5rx" changes none of them.
      if (st < en && cursor + count <= en) {
        std::string text;
        for (int64_t i = 0; i < count; ++i) base::AppendRune(text, cmd.arg);
        vimReplace(h, cursor, cursor + count, text, cursor + count - 1);
      }
      return;
    case '~': {
      if (st == en) return;
      int64_t e = std::min(cursor + count, en);
      std::string from = s.Slice(cursor, e);
      std::string to = changeCase(from, CaseChange::Toggle);
      int64_t caret = std::min(e, en - 1);
      // When no character has a case to change, the cursor still advances but no undo step is
      // made.
      if (to != from) {
        vimReplace(h, cursor, e, to, caret);
      } else {
        vimPut(h, caret);
      }
      return;
    }
    case 'u':
    case vimCtrl('r'): {
      for (int64_t i = 0; i < count; ++i) {
        // Stops when the history runs out, so a huge count ends early.
        if (!(key == 'u' ? h.undo() : h.redo())) break;
      }
      int64_t lo = h.selection().lo();
      // The history may bring back a whole selection. It is collapsed to its lower end, or the
      // next key would be taken for one in VISUAL mode.
      vimPut(h, lo);
      return;
    }
    case 'v':
    case 'V':
      vim.anchor = cursor;
      vim.cursor = cursor;
      // With anchor and cursor on the same character, v selects that character and V its line.
      vimShowVisual(h, now);
      return;
    case '.': vimRepeat(h, cmd); return;
    case vimCtrl('b'):
    case vimCtrl('d'):
    case vimCtrl('e'):
    case vimCtrl('f'):
    case vimCtrl('u'):
    case vimCtrl('y'): vimScroll(h, s, cursor, key, cmd.count); return;
    default: break;
  }
  VimMotion m = vimMotion(t, cursor, k, cmd.arg, cmd.count, "");
  if (m.ok && !m.object) vimPut(h, m.target);
}

void VimEngine::vimRepeat(VimHost& h, const VimCmd& cmd) {
  if (!vim.hasLast) return;
  // A count typed with "." replaces the remembered one for good, so after "3." a plain "." uses 3
  // as well.
  if (cmd.count > 0) vim.last.count = cmd.count;
  vim.replay = true;
  // Runs a copy in place of vim.last itself. The mode passed is NORMAL even for a command that
  // normally enters INSERT, because vimStartInsert puts the recorded text in at once during a
  // replay.
  VimCmd again = vim.last;
  vimNormalRun(h, again, VimMode::Normal);
  vim.replay = false;
}

// ---- Operators ------------------------------------------------------------------------------

void VimEngine::vimOperate(VimHost& h, VText& t, int64_t cursor, int64_t count, const VimCmd& cmd) {
  const TextSnapshot& s = t.snap();
  int64_t line = s.LineAt(cursor);
  if (cmd.key == "line") {
    vimApply(h, cmd.op, 0, 0, true, line, vimLastOf(s, line, count), cursor);
    return;
  }
  VimMotion m = vimMotion(t, cursor, cmd.key, cmd.arg, count, cmd.op);
  if (!m.ok) {
    // vimKey has already switched to INSERT for a c operator. With no range to change, the mode
    // and the recording have to be taken back here.
    if (cmd.op == "c") {
      vim.mode = VimMode::Normal;
      vim.recording = false;
    }
    return;
  }
  if (m.object) {
    int64_t end = m.target;
    // Changing a block whose inner part is whole lines ("ci{" over several lines) keeps their
    // last line feed, so one emptied line remains to type on and the closer keeps its own line.
    if (cmd.op == "c" && end > m.start && t.at(end - 1) == '\n' &&
        s.LineRange(s.LineAt(m.start)).first == m.start) {
      // In "{\n  x\n}" the object covers 2 to 6; dropping the line feed at 5 leaves 2 to 5, and an
      // empty line remains between the braces.
      --end;
    }
    vimApply(h, cmd.op, m.start, end, false, 0, 0, cursor);
  } else if (m.linewise) {
    int64_t other = s.LineAt(m.target);
    // Vertical motions act on whole lines, from the cursor's line to the target's in either
    // direction, whatever the columns are.
    vimApply(h, cmd.op, 0, 0, true, std::min(line, other), std::max(line, other), cursor);
  } else {
    int64_t a = std::min(cursor, m.target), b = std::max(cursor, m.target);
    // Offsets lie between characters, so including the target means ending one after it: "de" on
    // "ab cd" from 0 has target 1 and deletes 0 to 2.
    if (m.inclusive) b = std::min(b + 1, s.Len());
    vimApply(h, cmd.op, a, b, false, 0, 0, cursor);
  }
}

void VimEngine::vimApply(VimHost& h, std::string_view op, int64_t start, int64_t end, bool linewise,
                         int64_t first, int64_t last, int64_t cursor) {
  TextSnapshot s = h.snapshot();
  // A linewise call gives the lines in first and last and its start and end are ignored; otherwise
  // start and end count and the lines follow from them. An end at the very start of a line does
  // not pull that line in.
  if (linewise) {
    start = s.LineRange(first).first;
    end = s.LineRange(last).second;
  } else {
    first = s.LineAt(start);
    last = s.LineAt(std::max(start, end - 1));
  }
  if (op == ">" || op == "<" || op == "gc") {
    int64_t fs = s.LineRange(first).first;
    // The line operations work on the host's selection. A single line needs just a caret on it;
    // several are selected from the first one's start to the last one's end.
    h.setSelection(first == last ? Sel{fs, fs} : Sel{fs, s.LineRange(last).second});
    if (op == "gc") {
      h.toggleComment();
    } else {
      h.indentLines(op == "<");
    }
    cursor = firstNonBlank(h.snapshot(), first);
  } else if (op == "c") {
    vimYank(h, s, start, end, linewise, first, last);
    // The register receives the full lines, but the edit starts after the first line's indent, so
    // typing continues at the same depth.
    if (linewise) start = std::min(firstNonBlank(s, first), end);
    bool changed = start < end;
    // With an empty range no edit is made, and vimStartInsert is told so that it opens a new undo
    // group and does not join an earlier change.
    if (changed) vimReplace(h, start, end, "", start);
    vimStartInsert(h, start, changed);
    return;
  } else if (op == "d") {
    vimYank(h, s, start, end, linewise, first, last);
    if (!linewise) {
      if (start < end) vimReplace(h, start, end, "", start);
      return;
    }
    // Deleting lines has to take one line feed with them, or an empty line would remain. If the
    // text consists of just these lines there is none to take, and it becomes empty.
    if (last < s.LineCount() - 1) {
      ++end;  // the line feed after the lines
    } else if (first > 0) {
      --start;  // the last line of the text: the line feed before the lines
    }
    vimReplace(h, start, end, "", start);
    TextSnapshot now = h.snapshot();
    // The line numbers come from the text after the edit, where the deleted lines may have been
    // the last ones.
    cursor = firstNonBlank(now, std::min(first, vimLast(now)));
  } else if (op == "y") {
    vimYank(h, s, start, end, linewise, first, last);
    if (!linewise) {
      cursor = start;
    } else if (s.LineAt(cursor) != first) {
      // After an upward yank such as "yk" the cursor goes to the first yanked line and keeps its
      // column.
      cursor = vimAtCol(s, first, vimCol(s, cursor));
    }
  } else if (op == "gU" || op == "gu" || op == "g~") {
    end = std::min(end, s.Len());
    std::string from = s.Slice(start, end);
    std::string to = changeCase(from, op == "g~"   ? CaseChange::Toggle
                                      : op == "gU" ? CaseChange::Upper
                                                   : CaseChange::Lower);
    if (to != from) vimReplace(h, start, end, to, start);
    cursor = start;
  }
  vimPut(h, cursor);
}

void VimEngine::vimYank(VimHost& h, const TextSnapshot& s, int64_t start, int64_t end, bool linewise,
                        int64_t first, int64_t last) {
  // Line yanks get a line feed at the end, even for a last line that has none in the text.
  // vimPaste removes it again before inserting.
  std::string text =
      linewise ? s.Slice(s.LineRange(first).first, s.LineRange(last).second) + "\n" : s.Slice(start, end);
  reg = VimRegister{text, linewise};
  h.setClipboard(text);
}

std::pair<std::string, bool> VimEngine::vimClip(VimHost& h) {
  std::string raw = h.clipboard();
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // The register holds text with plain line feeds, so a clipboard that turned them into CR LF
    // would fail the comparison below without this.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  // Equal text means the clipboard still holds the last yank, whose own kind applies. Text from
  // elsewhere counts as lines if it ends in a line feed.
  bool linewise = text == reg.text ? reg.linewise : (!text.empty() && text.back() == '\n');
  return {text, linewise};
}

void VimEngine::vimPaste(VimHost& h, int64_t cursor, bool before, int64_t count) {
  auto [text, linewise] = vimClip(h);
  if (text.empty()) return;
  // A count that would make the paste larger than any document the editor opens does nothing,
  // instead of exhausting memory.
  if (static_cast<double>(text.size()) * static_cast<double>(count) >
      static_cast<double>(kMaxDocumentBytes)) {
    return;
  }
  TextSnapshot s = h.snapshot();
  int64_t line = s.LineAt(cursor);
  auto [st, en] = s.LineRange(line);
  if (linewise) {
    std::string body = vimRepeatText(text.back() == '\n' ? text : text + "\n", count);
    // Each copy ends in a line feed, and the last one goes because the edit supplies its own:
    // "ab\n" twice becomes "ab\nab". Pasting after a line puts the line feed in front, which also
    // works on a last line without one.
    body.pop_back();
    if (before) {
      h.apply(EditBatch{{TextEdit{st, st, body + "\n"}}, Sel{st, st}});
      TextSnapshot now = h.snapshot();
      vimPut(h, firstNonBlank(now, line));
    } else {
      h.apply(EditBatch{{TextEdit{en, en, "\n" + body}}, Sel{en, en}});
      TextSnapshot now = h.snapshot();
      vimPut(h, firstNonBlank(now, line + 1));
    }
    return;
  }
  std::string body = vimRepeatText(text, count);
  // p inserts after the character under the cursor. An empty line has no such character, so the
  // text goes in at the cursor as with P.
  int64_t at = before || st == en ? cursor : cursor + 1;
  // The caret ends on the last pasted character: "xyz" inserted at 4 leaves it at 6.
  int64_t caret = at + runeLen(body) - 1;
  vimReplace(h, at, at, body, caret);
}

// ---- Scrolling ------------------------------------------------------------------------------

void VimEngine::vimScroll(VimHost& h, const TextSnapshot& s, int64_t cursor, char32_t key, int64_t count) {
  float lh = h.lineHeight();
  if (lh == 0) lh = 21;
  // Written in this form so that a NaN height is turned away along with a negative one, before
  // anything is divided by it.
  if (!(lh > 0)) return;
  // With a view 630 high and lines of 21, 30 lines are visible: Ctrl+F moves 28, keeping two lines
  // in common, and Ctrl+D moves 15. The count is used by Ctrl+E and Ctrl+Y alone.
  auto visible = std::max<int64_t>(1, static_cast<int64_t>(vim.viewH / lh));
  int64_t step = 0;
  switch (key) {
    case vimCtrl('f'): step = std::max<int64_t>(1, visible - 2); break;
    case vimCtrl('b'): step = -std::max<int64_t>(1, visible - 2); break;
    case vimCtrl('d'): step = std::max<int64_t>(1, visible / 2); break;
    case vimCtrl('u'): step = -std::max<int64_t>(1, visible / 2); break;
    case vimCtrl('e'): step = std::max<int64_t>(1, count); break;
    case vimCtrl('y'): step = -std::max<int64_t>(1, count); break;
    default: return;
  }
  float y = std::max(0.0f, h.scrollY() + static_cast<float>(step) * lh);
  float max = h.scrollMax();
  // A maximum of 0 sets no upper bound here.
  if (max > 0) y = std::min(y, max);
  h.setScrollY(y);
  if (key == vimCtrl('e') || key == vimCtrl('y')) return;
  // The cursor moves by the same number of lines as the view and keeps its wanted column in the
  // way j and k do.
  int64_t line = std::clamp<int64_t>(s.LineAt(cursor) + step, 0, vimLast(s));
  if (!vim.hasWant || vim.wantAt != cursor) {
    vim.want = vimCol(s, cursor);
    vim.hasWant = true;
  }
  vim.wantAt = vimAtCol(s, line, vim.want);
  vimPut(h, vim.wantAt);
}

// ---- INSERT mode ----------------------------------------------------------------------------

void VimEngine::vimStartInsert(VimHost& h, int64_t offset, bool changed) {
  if (!vim.replay) {
    vimPut(h, offset);
    vim.insAt = offset;
    // The length is taken after the command's own edit, so that vimEndInsert can tell how much was
    // typed by the growth since then.
    vim.insLen = h.snapshot().Len();
    // After an edit of the command the typed text is merged into that undo step, so one u takes
    // back all of "cw" and its new word.
    h.setGroup(changed ? VimGroup::Merge : VimGroup::Open);
    return;
  }
  if (vim.lastText.empty()) {
    vimPut(h, offset);
    return;
  }
  if (changed) h.setGroup(VimGroup::Merge);
  // The caret goes on the last inserted character, where leaving INSERT by hand would put it. The
  // group is closed afterwards so that later edits are not merged into this step.
  vimReplace(h, offset, offset, vim.lastText, offset + runeLen(vim.lastText) - 1);
  h.setGroup(VimGroup::None);
}

void VimEngine::vimEndInsert(VimHost& h) {
  h.observe();
  if (vim.recording) {
    vim.recording = false;
    vim.lastText.clear();
    TextSnapshot s = h.snapshot();
    // If insAt is 10 and the length grew from 100 to 103, the text from 10 to 13 is recorded. If
    // the text did not grow, or the caret is outside that stretch, nothing is recorded and "."
    // repeats the command without text.
    int64_t n = s.Len() - vim.insLen;
    int64_t caret = h.selection().caret;
    if (n > 0 && caret >= vim.insAt && caret <= vim.insAt + n)
      vim.lastText = s.Slice(vim.insAt, vim.insAt + n);
  }
  h.setGroup(VimGroup::None);
  TextSnapshot s = h.snapshot();
  int64_t lo = h.selection().lo();
  int64_t st = s.LineRange(s.LineAt(lo)).first;
  // Leaving INSERT steps one character back, but not across the start of the line.
  vimPut(h, vimClamp(s, lo > st ? lo - 1 : lo));
}

// ---- Visual modes ---------------------------------------------------------------------------

void VimEngine::vimShowVisual(VimHost& h, VimMode m) {
  TextSnapshot s = h.snapshot();
  int64_t n = s.Len();
  vim.anchor = std::clamp<int64_t>(vim.anchor, 0, n);
  vim.cursor = std::clamp<int64_t>(vim.cursor, 0, n);
  int64_t lo = std::min(vim.anchor, vim.cursor), hi = std::max(vim.anchor, vim.cursor);
  if (m == VimMode::VLine) {
    // VLine widens just the shown selection; anchor and cursor keep their own offsets, so
    // returning to VISUAL restores the characters selected before.
    lo = s.LineRange(s.LineAt(lo)).first;
    hi = s.LineRange(s.LineAt(hi)).second;
  }
  // Both ends are inclusive, so the selection ends one after the higher: anchor 2 and cursor 5
  // show 2 to 6. The caret is put on the cursor's side, which lets adoptSelection read the
  // direction back.
  int64_t end = std::min(hi + 1, n);
  h.setSelection(vim.cursor >= vim.anchor ? Sel{lo, end} : Sel{end, lo});
}

void VimEngine::vimVisualRun(VimHost& h, const VimCmd& cmd, VimMode old, VimMode now) {
  TextSnapshot s = h.snapshot();
  VText t(s);
  int64_t n = s.Len();
  int64_t lo = std::clamp<int64_t>(std::min(vim.anchor, vim.cursor), 0, n);
  int64_t hi = std::clamp<int64_t>(std::max(vim.anchor, vim.cursor), 0, n);
  const std::string& k = cmd.key;
  if (!vimKeepsWant(cmd)) vim.hasWant = false;
  // The capital forms work on whole lines even in VISUAL mode, so "D" there deletes each line the
  // selection touches.
  bool linewise =
      old == VimMode::VLine || k == "X" || k == "D" || k == "Y" || k == "C" || k == "S" || k == "R";
  int64_t first = s.LineAt(lo), last = s.LineAt(hi);
  int64_t start = lo, end = std::min(hi + 1, n);
  if (k == "d" || k == "x" || k == "X" || k == "D") {
    vimApply(h, "d", start, end, linewise, first, last, lo);
  } else if (k == "y" || k == "Y") {
    vimApply(h, "y", start, end, linewise, first, last, lo);
  } else if (k == "c" || k == "s" || k == "C" || k == "S" || k == "R") {
    vimApply(h, "c", start, end, linewise, first, last, lo);
  } else if (k == "~" || k == "u" || k == "U") {
    vimApply(h, k == "~" ? "g~" : k == "u" ? "gu" : "gU", start, end, linewise, first, last, lo);
  } else if (k == "g~" || k == "gu" || k == "gU" || k == "gc" || k == ">" || k == "<") {
    vimApply(h, k, start, end, linewise, first, last, lo);
  } else if (k == "J") {
    // A selection within one line still joins the next line, since fewer than two lines would do
    // nothing.
    vimJoin(h, first, std::max<int64_t>(2, last - first + 1));
  } else if (k == "p" || k == "P") {
    auto [text, clipLines] = vimClip(h);
    if (text.empty()) {
      vimPut(h, vimClamp(s, vim.cursor));  // nothing to paste: leave at the visual cursor
      return;
    }
    bool lines = old == VimMode::VLine;
    if (lines) {
      start = s.LineRange(first).first;
      end = s.LineRange(last).second;
    }
    std::string ins = text;
    if (clipLines && ins.back() == '\n') ins.pop_back();
    // Whole lines pasted over part of a line get line feeds on both sides: replacing the b of
    // "abc" with the line "x" gives "a", "x" and "c" on separate lines. The replaced text is not
    // yanked, so the same paste can be repeated.
    if (clipLines && !lines) ins = "\n" + ins + "\n";
    vimReplace(h, start, end, ins, start);
  } else if (k == "r") {
    if (old == VimMode::VLine) {
      start = s.LineRange(first).first;
      end = s.LineRange(last).second;
    }
    std::string from = s.Slice(start, end), to;
    for (size_t i = 0; i < from.size();) {
      base::Decoded d = base::DecodeRune(from, i);
      // Moves on by at least one byte, so the loop ends even if the decoder reports a size of 0.
      // Line feeds are kept, which preserves the number of lines.
      i += d.size > 0 ? d.size : 1;
      base::AppendRune(to, d.rune == '\n' ? U'\n' : cmd.arg);  // visualReplaceRune
    }
    if (to != from) {
      vimReplace(h, start, end, to, start);
    } else {
      vimPut(h, start);
    }
  } else if (k == "o") {
    // The selection stays as it is, and later motions move its other end.
    std::swap(vim.anchor, vim.cursor);
    vimShowVisual(h, now);
  } else if (k == "v" || k == "V" || k == "\x1b") {
    if (vimVisual(now)) {
      vimShowVisual(h, now);
    } else {
      vimPut(h, vimClamp(s, vim.cursor));
    }
  } else if (k.size() == 2 && (k[0] == 'i' || k[0] == 'a')) {
    VimRange r = vimObject(t, vim.cursor, k, cmd.count);
    // The object replaces the selection and does not extend it. Its end is exclusive, so the
    // cursor goes one before it; an empty object, such as the inside of (), has no character to
    // stand on and changes nothing.
    if (r.ok && r.end > r.start) {
      vim.anchor = r.start;
      vim.cursor = r.end - 1;
    }
    vimShowVisual(h, now);
  } else {
    VimMotion m = vimMotion(t, vim.cursor, k, cmd.arg, cmd.count, "");
    // Only the cursor moves while the anchor stays, which is how motions stretch the selection. A
    // failed motion leaves both alone, and the selection is shown again either way.
    if (m.ok) vim.cursor = m.target;
    vimShowVisual(h, now);
  }
}

}  // namespace oskel::editor
