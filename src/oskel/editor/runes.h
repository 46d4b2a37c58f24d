// Small rune-level helpers the line operations, auto-closing pairs and text transforms share. All
// offsets are rune offsets into a snapshot; every byte of ill-formed UTF-8 counts as one rune, as in
// the rope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "navo/ui/text/text_buffer.h"

namespace oskel::editor {

// The rune at a rune offset of the snapshot; 0 for an offset below 0 or at or past the end.
char32_t runeAt(const navo::ui::TextSnapshot& snap, int64_t off);

// The number of runes of UTF-8 text (a stray byte counts one).
int64_t runeLen(std::string_view s);
// The text decoded into runes (a stray byte becomes U+FFFD, one rune, so offsets stay aligned).
std::u32string decodeRunes(std::string_view s);
std::string encodeRunes(std::u32string_view s);
// The text with every rune mapped through f; an ill-formed byte stays as it is.
std::string mapRunes(std::string_view text, char32_t (*f)(char32_t));

// The run of spaces and tabs at the start of a line (its leading blanks).
std::string_view leading(std::string_view line);
// The text without its trailing spaces and tabs.
std::string_view trimBlanksRight(std::string_view s);
// The visual width: every rune one column, a tab advances to the next multiple of 4.
int64_t columns(std::string_view s);
// Unicode white space (the White_Space property).
bool isWhiteSpace(char32_t r);
// Whether a line holds nothing but white space (also when empty).
bool isBlank(std::string_view s);

// The offset clamped into 0..snap.Len().
int64_t clampOffset(const navo::ui::TextSnapshot& snap, int64_t off);
// The offset clamped into 0..len (a negative len counts as 0).
int64_t clampOffset(int64_t off, int64_t len);

}  // namespace oskel::editor
