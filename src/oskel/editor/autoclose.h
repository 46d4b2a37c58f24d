// Auto-closing pairs of the code editor. When the user types an opening bracket or quote into a
// code document, the matching closer goes in behind the caret; typing the closer over such an
// automatic closer steps over it; Backspace on the opener also removes its automatic closer;
// typing an opener over a selection wraps the selection.
//
// Typing reaches this logic after the fact: the document notices a new version of its buffer,
// records the undo step, and hands the snapshots before and after the change and the typing view's
// selection from before the change to `autoClose` of that view's Closers. The edits answered refer
// to the snapshot after the change; the caller writes them into the buffer directly (not as an undo
// step of their own, so the automatic closer belongs to the typed character's step) and shows the
// answered selection. After every observed change the caller calls `keepClosers`, and every edit
// the editor makes itself (line operations, commands, replacements) calls `clear`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor {

// The closer that goes with an opener of the automatic pairs ("(", "[", "{", the double and single
// quote and the backtick), or 0.
char32_t pairCloser(char32_t opener);
// Whether a rune is one of the closer characters: ")", "]", "}", the double and single quote and
// the backtick.
bool closerRune(char32_t r);
// Whether the character at an offset of the snapshot is not a closer character.
bool staleCloser(const navo::ui::TextSnapshot& snap, int64_t off);
// Whether a pair may be closed before this character (0 is the end of the text): a line feed,
// space, tab, ")", "]", "}", ";", "," or ":".
bool mayFollowPair(char32_t r);
// Whether a quote or backtick is closed automatically after `before` (the character in front of
// the typed one, 0 at the start of the text) in the language. Language names are compared whole.
bool closesSymmetric(char32_t quote, char32_t before, std::string_view language);

// What an auto-closing step asks of the caller.
struct AutoCloseResult {
  bool settled = false;         // the step placed the caret itself
  std::vector<TextEdit> edits;  // offsets in the snapshot after the observed change
  Sel sel;                      // the selection to show when settled
};

// The automatic closers of one view that are still live: they may be typed over or removed with
// their opener. Kept in insertion order, possibly with duplicates.
class Closers {
 public:
  bool isCloser(int64_t off) const;
  // Removes the first entry equal to the offset.
  void dropCloser(int64_t off);
  // Moves every entry at or after the offset by delta.
  void shiftClosers(int64_t off, int64_t delta);
  void clear() { list_.clear(); }
  // Records a closer at an offset (for callers that move closers between records, and tests).
  void add(int64_t off) { list_.push_back(off); }
  bool empty() const { return list_.empty(); }
  const std::vector<int64_t>& list() const { return list_; }

  // Reacts to an observed change of the buffer from `before` to `after`, typed by this view while
  // its selection was (anchor, caret). `hasLexer` is false for a document without a language (no
  // automatic pairs at all). `caretAfter`, when known, is the caret the change left: a deletion
  // that did not leave the caret one to the left (the Delete key) is then not taken for Backspace.
  AutoCloseResult autoClose(const navo::ui::TextSnapshot& before, const navo::ui::TextSnapshot& after,
                            int64_t anchor, int64_t caret, std::string_view language, bool hasLexer,
                            std::optional<int64_t> caretAfter = std::nullopt);
  // The single-character case: `ch` was typed at offset a of `after`.
  AutoCloseResult typed(const navo::ui::TextSnapshot& after, int64_t a, char32_t ch,
                        std::string_view language);
  // Drops every entry whose character in the snapshot is not a closer character.
  void keepClosers(const navo::ui::TextSnapshot& snap);

 private:
  std::vector<int64_t> list_;
};

}  // namespace oskel::editor
