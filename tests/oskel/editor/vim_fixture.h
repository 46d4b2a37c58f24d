// A real in-memory editor view for the Vim engine: a TextBuffer, a selection, an undo history of
// whole-text steps with the history group's rules, a clipboard, a scroll offset, simple line
// operations and a command list drained after every key, as the view drains it on its next pass.
// Keys are written as characters ("d2w") and named keys in angle brackets ("<Esc>", "<C-d>").
// Text with a "|" marks the cursor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/vim.h"

namespace oskel::editor::vimtest {

using navo::ui::Key;
using navo::ui::Modifiers;

// The text without its "|" and the rune offset of the "|" (0 when there is none).
inline std::pair<std::string, int64_t> splitCursor(std::string_view marked) {
  size_t bar = marked.find('|');
  if (bar == std::string_view::npos) return {std::string(marked), 0};
  std::string text = std::string(marked.substr(0, bar)) + std::string(marked.substr(bar + 1));
  return {text, static_cast<int64_t>(base::RuneCount(marked.substr(0, bar)))};
}

inline std::string markCursor(const std::string& text, int64_t cursor) {
  size_t b = base::ByteOffsetOfRune(text, static_cast<size_t>(cursor));
  return text.substr(0, b) + "|" + text.substr(b);
}

class BufferHost : public VimHost {
 public:
  explicit BufferHost(std::string_view text) : buf_(navo::ui::NewTextBuffer(text)) {}

  // ---- VimHost
  navo::ui::TextSnapshot snapshot() override { return buf_->Snapshot(); }
  Sel selection() override { return sel; }
  void setSelection(Sel s) override {
    int64_t n = buf_->Len();
    sel = {std::clamp<int64_t>(s.anchor, 0, n), std::clamp<int64_t>(s.caret, 0, n)};
  }
  void apply(const EditBatch& b) override {
    if (readOnly) {
      setSelection(b.sel);
      return;
    }
    std::string before = buf_->String();
    Sel selBefore = sel;
    std::vector<TextEdit> edits = b.edits;
    std::sort(edits.begin(), edits.end(),
              [](const TextEdit& x, const TextEdit& y) { return x.start > y.start; });
    for (const auto& e : edits) buf_->Replace(e.start, e.end, e.text);
    setSelection(b.sel);
    record(before, selBefore);
  }
  bool undo() override {
    if (undo_.empty()) return false;
    Step st = undo_.back();
    undo_.pop_back();
    buf_->Set(st.before);
    setSelection(st.selBefore);
    redo_.push_back(st);
    return true;
  }
  bool redo() override {
    if (redo_.empty()) return false;
    Step st = redo_.back();
    redo_.pop_back();
    buf_->Set(st.after);
    setSelection(st.selAfter);
    undo_.push_back(st);
    return true;
  }
  void setGroup(VimGroup g) override { group = g; }
  void observe() override { ++observed; }
  std::string clipboard() override { return clip; }
  void setClipboard(const std::string& text) override { clip = text; }
  float lineHeight() override { return lineH; }
  float scrollY() override { return scroll; }
  float scrollMax() override { return scrollLimit; }
  void setScrollY(float y) override { scroll = y; }

  void indentLines(bool outdent) override {
    auto s = snapshot();
    auto [l1, l2] = selectedLines();
    std::vector<TextEdit> edits;
    for (int64_t l = l1; l <= l2; ++l) {
      auto [st, en] = s.LineRange(l);
      std::string line = s.Line(l);
      if (!outdent) {
        if (st < en) edits.push_back({st, st, "    "});
        continue;
      }
      int64_t k = 0;
      if (!line.empty() && line[0] == '\t') {
        k = 1;
      } else {
        while (k < 4 && k < static_cast<int64_t>(line.size()) && line[k] == ' ') ++k;
      }
      if (k > 0) edits.push_back({st, st + k, ""});
    }
    if (!edits.empty()) apply({edits, sel});
  }
  void toggleComment() override {
    auto s = snapshot();
    auto [l1, l2] = selectedLines();
    bool all = true;
    for (int64_t l = l1; l <= l2; ++l) {
      std::string t = s.Line(l);
      size_t k = t.find_first_not_of(" \t");
      if (k != std::string::npos && t.compare(k, 2, "//") != 0) all = false;
    }
    std::vector<TextEdit> edits;
    for (int64_t l = l1; l <= l2; ++l) {
      std::string t = s.Line(l);
      size_t k = t.find_first_not_of(" \t");
      if (k == std::string::npos) continue;
      int64_t at = s.LineRange(l).first + static_cast<int64_t>(k);
      if (all) {
        edits.push_back({at, at + (t.compare(k, 3, "// ") == 0 ? 3 : 2), ""});
      } else {
        edits.push_back({at, at, "// "});
      }
    }
    if (!edits.empty()) apply({edits, sel});
  }
  void insertLine(bool above) override {
    auto s = snapshot();
    int64_t l = s.LineAt(sel.caret);
    auto [st, en] = s.LineRange(l);
    std::string t = s.Line(l);
    std::string indent =
        t.substr(0, t.find_first_not_of(" \t") == std::string::npos ? t.size() : t.find_first_not_of(" \t"));
    auto n = static_cast<int64_t>(indent.size());
    if (above) {
      apply({{{st, st, indent + "\n"}}, {st + n, st + n}});
    } else {
      apply({{{en, en, "\n" + indent}}, {en + 1 + n, en + 1 + n}});
    }
  }

  void queue(std::function<void()> step) override { steps_.push_back(std::move(step)); }
  bool queued() override { return !steps_.empty(); }

  // ---- The text area and the view's pass

  // Typing into the text area: the selection is replaced, as the text area's engine does.
  void type(std::string_view text) {
    std::string before = buf_->String();
    Sel selBefore = sel;
    buf_->Replace(sel.lo(), sel.hi(), text);
    int64_t c = sel.lo() + static_cast<int64_t>(base::RuneCount(text));
    sel = {c, c};
    record(before, selBefore);
  }
  void backspace() {
    if (!sel.empty()) return type("");
    if (sel.caret == 0) return;
    sel.anchor = sel.caret - 1;
    type("");
  }
  void drain() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    }
  }

  std::string text() const { return buf_->String(); }
  size_t undoDepth() const { return undo_.size(); }

  Sel sel;
  VimGroup group = VimGroup::None;
  bool readOnly = false;
  std::string clip;
  float lineH = 21, scroll = 0, scrollLimit = 0;
  int observed = 0;

 private:
  struct Step {
    std::string before, after;
    Sel selBefore, selAfter;
  };
  void record(const std::string& before, Sel selBefore) {
    redo_.clear();
    if (group == VimGroup::Merge && !undo_.empty()) {
      undo_.back().after = buf_->String();
      undo_.back().selAfter = sel;
      return;
    }
    undo_.push_back({before, buf_->String(), selBefore, sel});
    if (group == VimGroup::Open) group = VimGroup::Merge;
  }
  std::pair<int64_t, int64_t> selectedLines() {
    auto s = snapshot();
    int64_t l1 = s.LineAt(sel.lo()), l2 = s.LineAt(sel.hi());
    if (sel.hi() > sel.lo() && l2 > l1 && s.LineRange(l2).first == sel.hi()) --l2;
    return {l1, l2};
  }

  std::shared_ptr<navo::ui::TextBuffer> buf_;
  std::deque<std::function<void()>> steps_;
  std::vector<Step> undo_, redo_;
};

// A key press as the keyboard sends it for one character of the US layout.
inline VimKeyEvent charKey(char c) {
  static constexpr std::string_view kShiftDigits = ")!@#$%^&*(";
  struct P {
    Key key;
    char plain, shifted;
  };
  static constexpr P kPunct[] = {
      {Key::kMinus, '-', '_'},       {Key::kEqual, '=', '+'},       {Key::kComma, ',', '<'},
      {Key::kPeriod, '.', '>'},      {Key::kSlash, '/', '?'},       {Key::kSemicolon, ';', ':'},
      {Key::kApostrophe, '\'', '"'}, {Key::kLeftBracket, '[', '{'}, {Key::kRightBracket, ']', '}'},
      {Key::kBackslash, '\\', '|'},  {Key::kGrave, '`', '~'},
  };
  if (c >= 'a' && c <= 'z') return {navo::ui::LetterKey(c), Modifiers::kNone};
  if (c >= 'A' && c <= 'Z') return {navo::ui::LetterKey(static_cast<char>(c + 32)), Modifiers::kShift};
  if (c >= '0' && c <= '9') return {navo::ui::DigitKey(c - '0'), Modifiers::kNone};
  if (size_t d = kShiftDigits.find(c); d != std::string_view::npos) {
    return {navo::ui::DigitKey(static_cast<int>(d)), Modifiers::kShift};
  }
  for (const auto& p : kPunct) {
    if (p.plain == c) return {p.key, Modifiers::kNone};
    if (p.shifted == c) return {p.key, Modifiers::kShift};
  }
  if (c == ' ') return {Key::kSpace, Modifiers::kNone};
  ADD_FAILURE() << "no key for " << c;
  return {};
}

// A named key: "Esc", "CR", "BS", "Tab", "Del", "Home", "End", "PgUp", "PgDn", "Left", "Right",
// "Up", "Down", "Ins", "F1", or "C-x" for Ctrl with a letter or "[".
inline VimKeyEvent namedKey(std::string_view n) {
  if (n.size() == 3 && n.substr(0, 2) == "C-") {
    VimKeyEvent e = charKey(n[2]);
    e.mods = Modifiers::kCtrl;
    return e;
  }
  struct N {
    std::string_view name;
    Key key;
  };
  static constexpr N kNames[] = {
      {"Esc", Key::kEscape},    {"CR", Key::kEnter},   {"BS", Key::kBackspace}, {"Tab", Key::kTab},
      {"Del", Key::kDelete},    {"Home", Key::kHome},  {"End", Key::kEnd},      {"PgUp", Key::kPageUp},
      {"PgDn", Key::kPageDown}, {"Left", Key::kLeft},  {"Right", Key::kRight},  {"Up", Key::kUp},
      {"Down", Key::kDown},     {"Ins", Key::kInsert}, {"F1", Key::kF1},
  };
  for (const auto& k : kNames) {
    if (k.name == n) return {k.key, Modifiers::kNone};
  }
  ADD_FAILURE() << "no key named " << n;
  return {};
}

// An editor view with Vim on: keys go to vimKey first; keys it leaves alone are typed into the
// text area while the text area accepts typing (INSERT mode); the command list is drained after
// every key.
struct VimView {
  explicit VimView(std::string_view marked) : host(splitCursor(marked).first) {
    int64_t c = splitCursor(marked).second;
    host.sel = {c, c};
    vim.vim.viewH = 30 * 21;
    vim.setEnabled(host, true);
  }

  void press(const VimKeyEvent& e, char typed) {
    bool took = vim.vimKey(host, e);
    if (!took && vim.vim.mode == VimMode::Insert) {
      if (e.key == Key::kBackspace) {
        host.backspace();
      } else if (e.key == Key::kEnter) {
        host.type("\n");
      } else if (typed != 0 && e.mods != Modifiers::kCtrl) {
        host.type(std::string(1, typed));
      }
    }
    host.drain();
  }
  void keys(std::string_view ks) {
    for (size_t i = 0; i < ks.size(); ++i) {
      if (ks[i] == '<') {
        size_t close = ks.find('>', i + 1);
        if (close != std::string_view::npos && close > i + 1) {
          std::string_view name = ks.substr(i + 1, close - i - 1);
          VimKeyEvent e = namedKey(name);
          press(e, name == "Tab" ? '\t' : 0);
          i = close;
          continue;
        }
      }
      press(charKey(ks[i]), ks[i]);
    }
  }
  // The text with "|" at the cursor: the caret in INSERT mode, the Vim cursor otherwise.
  std::string marked() {
    int64_t c = vim.vim.mode == VimMode::Insert ? host.sel.caret : vim.vimCursor(host);
    return markCursor(host.text(), c);
  }
  std::string mode() const { return std::string(VimModeName(vim.vim.mode)); }

  BufferHost host;
  VimEngine vim;
};

}  // namespace oskel::editor::vimtest
