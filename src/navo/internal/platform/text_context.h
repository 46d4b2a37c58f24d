// Text-position arithmetic for input methods: UTF-16 lengths and offsets, the bookkeeping of a
// composition the input method ended, and the text context an input method sees around the
// caret of a TextInputClient (positions in UTF-16 code units, as the client counts them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "navo/internal/platform/platform.h"

namespace navo::platform {

// The caret of a selection: Start when reversed, else End.
inline int Caret(const TextSelection& s) { return s.Reversed ? s.Range.Start : s.Range.End; }
// Start the smaller end and End the larger, both raised to 0 when negative.
TextRange NormalizeTextRange(TextRange r);
// The UTF-16 length of UTF-8 text (invalid bytes count as one replacement character each).
int UTF16Len(std::string_view s);
// The byte offset of UTF-16 position n in s; a position inside a surrogate pair maps to the start
// of its code point, and a position at or past the end to the length of s.
size_t UTF16ByteOffset(std::string_view s, int n);

// A composition the input method ended while a client was active, kept until the input method
// delivers its final text, so that the text lands where the composition was.
class InputComposition {
 public:
  // Forgets the pending range (on key presses, pointer presses, focus loss, a new client).
  void Reset() { pending_.reset(); }
  // The input method ended the composition: keeps the client's marked range, then commits the
  // marked text as it is.
  void End(TextInputClient& client);
  // The final text: replaces `range`, or the pending range when none is given, and clears it.
  void Replace(TextInputClient& client, const TextRange* range, std::string_view text);
  const std::optional<TextRange>& Pending() const { return pending_; }

 private:
  std::optional<TextRange> pending_;
};

// The text an input method sees around the caret.
struct TextContext {
  std::string Text;      // an excerpt of the client's text, without the marked text when cut
  int SelStart = 0, SelEnd = 0, Caret = 0;  // inside Text
  int Offset = 0;        // the client position of Text's first unit
  TextRange Marked;      // the client's marked range during a composition
  bool MarkedRemoved = false;  // the marked text lay inside the excerpt and was cut out

  // A range of Text back in client positions: ends sorted and clamped to Text, and moved past
  // the cut marked text when it was removed.
  TextRange Range(int start, int end) const;
};

// The context of `before` units before and `after` units after the caret (or the composition).
TextContext ClientTextContext(TextInputClient& client, int before, int after);

}  // namespace navo::platform
