// String and UTF-8 helpers shared by every package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// ASCII white space: space, \t, \n, \v, \f, \r.
bool IsSpace(char c);
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeft(std::string_view s, std::string_view cutset);
std::string_view TrimRight(std::string_view s, std::string_view cutset);
std::string_view TrimPrefix(std::string_view s, std::string_view prefix);
std::string_view TrimSuffix(std::string_view s, std::string_view suffix);

// Splits at every occurrence of sep (non-empty); "" gives one empty element, as Go's strings.Split.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// Splits at runs of ASCII white space and drops empty fields, as Go's strings.Fields.
std::vector<std::string> Fields(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// The number of bytes of s equal to c, eight bytes at a time.
size_t CountByte(std::string_view s, char c);

std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
// ASCII case-insensitive equality.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// Go's strconv.Quote / fmt "%q": a double-quoted string with Go escapes; invalid UTF-8 bytes
// become \x escapes, non-printable runes \u or \U escapes.
std::string Quote(std::string_view s);

// Parses a whole decimal integer (optional leading '-'); false on anything else or overflow.
bool ParseInt(std::string_view s, int64_t& out);
bool ParseUint(std::string_view s, uint64_t& out);

// ---- UTF-8 ----
inline constexpr char32_t kRuneError = 0xFFFD;

struct Decoded {
  char32_t rune;  // kRuneError for an invalid sequence
  int size;       // bytes consumed: 1 for an invalid byte, 0 only at the end of input
};
// Decodes the rune that starts at s[pos]. Invalid or truncated sequences, surrogates and
// overlong forms decode as (kRuneError, 1).
Decoded DecodeRune(std::string_view s, size_t pos = 0);
// Decodes the rune that ends at s[end-1].
Decoded DecodeLastRune(std::string_view s, size_t end);
// Appends the UTF-8 form of r (invalid runes append U+FFFD).
void AppendRune(std::string& out, char32_t r);
std::string EncodeRune(char32_t r);
bool ValidUTF8(std::string_view s);
// What one pass over a text finds: a NUL byte, whether it is valid UTF-8, a CR, and its line
// feeds. The pass stops early at a NUL or an invalid sequence (a text that is not shown as
// text); the other findings are then partial.
struct TextScan {
  bool nul = false;
  bool utf8 = true;
  bool cr = false;
  size_t lineFeeds = 0;
};
TextScan ScanText(std::string_view s);
// ScanText of a text that grows at its end (a file inflated or read piece by piece), scanned
// while its new bytes are still in cache: each Extend scans what was added since the last call up
// to its last line feed (a line feed never lies inside a multi-byte sequence, so pieces cut after
// one scan as the whole does); Finish scans the rest. Once a NUL or an invalid sequence is found
// the later pieces are not scanned, as ScanText stops there. `text` is the whole text so far.
class TextScanner {
 public:
  void Extend(std::string_view text);
  TextScan Finish(std::string_view text);
  // Takes as its own the scan of the text's first `done` bytes, made elsewhere (parts of a text
  // scanned at once and joined): `done` is 0 or ends after a line feed, and later calls scan on
  // from there.
  void Resume(const TextScan& scanned, size_t done) {
    scan_ = scanned;
    done_ = done;
  }

 private:
  void scan(std::string_view piece);
  size_t done_ = 0;
  TextScan scan_;
};
// Number of runes (invalid bytes count one each).
size_t RuneCount(std::string_view s);
// Byte offset of the rune with index `rune_index` (clamped to s.size()).
size_t ByteOffsetOfRune(std::string_view s, size_t rune_index);
// Rune index of the byte offset (offsets inside a sequence count the runes before it).
size_t RuneIndexOfByte(std::string_view s, size_t byte_offset);
// Replaces invalid sequences with U+FFFD.
std::string ToValidUTF8(std::string_view s);

// UTF-16 conversions (Windows file names, text engines). Unpaired surrogates in UTF-16 become
// U+FFFD; invalid UTF-8 becomes U+FFFD.
std::u16string ToUTF16(std::string_view s);
std::string FromUTF16(std::u16string_view s);
// The number of UTF-16 code units the UTF-8 text encodes to.
size_t UTF16Length(std::string_view s);

}  // namespace base
