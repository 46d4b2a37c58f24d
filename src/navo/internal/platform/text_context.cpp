/*
 * Converts UTF-16 positions to UTF-8 byte offsets and maps text positions between a client and an
 * input method. ClientTextContext fetches an excerpt around the caret or composition, cuts out
 * marked text that lies wholly inside it and rebases positions onto the rest; TextContext::Range
 * maps back using the stored Offset and Marked. InputComposition separately carries a range from
 * End to the next Replace, unless Reset drops it.
 */
#include "navo/internal/platform/text_context.h"

#include <algorithm>

#include "base/strings.h"

namespace navo::platform {

TextRange NormalizeTextRange(TextRange r) {
  int lo = std::min(r.Start, r.End), hi = std::max(r.Start, r.End);
  return {std::max(lo, 0), std::max(hi, 0)};
}

int UTF16Len(std::string_view s) { return static_cast<int>(base::UTF16Length(s)); }

size_t UTF16ByteOffset(std::string_view s, int n) {
  size_t pos = 0;
  while (pos < s.size()) {
    base::Decoded d = base::DecodeRune(s, pos);
    int units = d.rune > 0xFFFF ? 2 : 1;
    // With "a", U+1F600 and n = 2, one unit is left at the pair, which needs two, so the result is
    // 1, the pair's first byte.
    if (units > n) return pos;
    n -= units;
    pos += d.size;
  }
  return s.size();
}

void InputComposition::End(TextInputClient& client) {
  // Read before UnmarkText, which ends the marking; without a marked range an earlier pending one
  // stays.
  if (auto marked = client.MarkedRange()) pending_ = *marked;
  client.UnmarkText();
}

void InputComposition::Replace(TextInputClient& client, const TextRange* range, std::string_view text) {
  std::optional<TextRange> target;
  if (range != nullptr) {
    target = *range;
  } else {
    target = pending_;
  }
  // The target is already a copy, so the pending range serves one replacement at most, even when
  // an explicit range won.
  pending_.reset();
  client.ReplaceText(target ? &*target : nullptr, text);
}

TextRange TextContext::Range(int start, int end) const {
  int len = UTF16Len(Text);
  int lo = std::clamp(std::min(start, end), 0, len);
  int hi = std::clamp(std::max(start, end), 0, len);
  TextRange r{Offset + lo, Offset + hi};
  if (MarkedRemoved) {
    int cut = Marked.End - Marked.Start;
    // With Marked 5 to 8 and Offset 0, position 5 stays before the cut and 6 becomes 9.
    if (r.Start > Marked.Start) r.Start += cut;
    if (r.End > Marked.Start) r.End += cut;
  }
  return r;
}

TextContext ClientTextContext(TextInputClient& client, int before, int after) {
  TextContext tc;
  TextSelection sel = client.Selection();
  int caret = platform::Caret(sel);
  TextRange selection = NormalizeTextRange(sel.Range);
  std::optional<TextRange> markedRaw = client.MarkedRange();
  bool composing = markedRaw.has_value();
  TextRange marked = composing ? NormalizeTextRange(*markedRaw) : TextRange{};

  int centre = composing ? marked.Start : std::max(caret, 0);
  TextRange want{std::max(0, centre - before), centre + after};
  if (composing) {
    // Widened to cover the whole composition, since marked text only partly inside the excerpt is
    // not cut.
    want.Start = std::min(want.Start, marked.Start);
    want.End = std::max(want.End, marked.End);
  }
  auto [text, got] = client.TextForRange(want);
  tc.Text = std::move(text);
  tc.Offset = NormalizeTextRange(got).Start;
  TextRange returned = NormalizeTextRange(got);

  int markedLen = marked.End - marked.Start;
  tc.MarkedRemoved = composing && marked.Start >= returned.Start && marked.End <= returned.End;
  if (tc.MarkedRemoved) {
    // Both byte offsets are taken before the erase, while Text still matches client positions.
    size_t from = UTF16ByteOffset(tc.Text, marked.Start - tc.Offset);
    size_t to = UTF16ByteOffset(tc.Text, marked.End - tc.Offset);
    tc.Text.erase(from, to - from);
  }

  int start = selection.Start, end = selection.End;
  if (composing) {
    start = std::min(start, marked.Start);
    end = std::max(end, marked.End);
  }
  int len = UTF16Len(tc.Text);
  // A client position made relative to the excerpt, past the cut marked text when it was cut.
  auto local = [&](int p) {
    if (tc.MarkedRemoved) {
      // With marked 5 to 8 and Offset 2, client position 10 becomes 7, then 5 in the excerpt; 6
      // collapses to 5, then 3.
      if (p >= marked.End) {
        p -= markedLen;
      } else if (p > marked.Start) {
        p = marked.Start;
      }
    }
    return std::clamp(p - tc.Offset, 0, len);
  };
  tc.SelStart = local(start);
  tc.SelEnd = local(end);
  tc.Caret = local(caret);
  if (composing) {
    // The input method sees a collapsed caret where the composition sits.
    int at = std::clamp(marked.Start - tc.Offset, 0, len);
    tc.SelStart = tc.SelEnd = tc.Caret = at;
    tc.Marked = marked;
  }
  return tc;
}

}  // namespace navo::platform
