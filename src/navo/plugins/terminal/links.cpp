/*
 * Finds links and paths in a row of terminal characters and decides which values may be opened or
 * taken as a directory. matchAt encodes the row as UTF-8, runs a pattern over it, trims each match
 * and maps its bytes back to screen columns. systemOpens and fileURLPath both refuse hidden
 * controls and invalid UTF-8 through CleanPath, and for file URLs that check comes after percent
 * decoding, because an escape can produce bytes the raw text does not show.
 */
#include "navo/plugins/terminal/links.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/strings.h"

namespace navo::plugins::terminal {

namespace {

// Each call allocates another pattern, so callers keep the result in a static reference.
const re2::RE2& Compile(const char* pattern) {
  // Built once, kept for the life of the program (RE2 objects are safe to share).
  auto* re = new re2::RE2(pattern);
  return *re;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescapePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist: "%41" becomes 'A' (4 * 16 + 1 = 65), while the percent sign in "50%"
    // is copied as it is. Decoded bytes are not scanned again, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Controls (C0, DEL, C1) and the bidirectional embeddings, overrides and isolates.
bool HiddenControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A path that can be shown and used as it is: valid UTF-8 without hidden controls.
bool CleanPath(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    base::Decoded d = base::DecodeRune(s, i);
    // A properly encoded U+FFFD takes three bytes and passes; only the error rune with size 1
    // marks a bad byte.
    if ((d.rune == base::kRuneError && d.size == 1) || HiddenControl(d.rune)) return false;
    i += static_cast<size_t>(d.size);
  }
  return true;
}

}  // namespace

bool systemOpens(std::string_view link) {
  size_t colon = link.find(':');
  if (colon == std::string_view::npos || !CleanPath(link) || link.find(' ') != std::string_view::npos) return false;
  std::string scheme = base::ToLowerASCII(link.substr(0, colon));
  std::string_view rest = link.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return scheme == "mailto" && !rest.empty();
}

const re2::RE2& urlPattern() {
  static const re2::RE2& re =
      Compile(R"re((?:https?|ftp|file)://[^\s"'<>`\x00-\x1f]+|mailto:[^\s"'<>`]+)re");
  return re;
}

const re2::RE2& pathPattern() {
  // A bare file name needs an extension and a line number, so "main.cpp:12" matches and "main.cpp"
  // alone does not; a slash in the name lifts that condition.
  static const re2::RE2& re = Compile(
      R"re((?:(?:~|\.{1,2})?/[^\s"'<>`\x00-\x1f:]+|[\w.@+-]+(?:/[\w.@+-]+)+/?)(?::\d+(?::\d+)?)?|[\w@+-][\w.@+-]*\.\w+:\d+(?::\d+)?)re");
  return re;
}

std::string trimURL(std::string_view text) {
  std::string s(text);
  while (!s.empty()) {
    char last = s.back();
    char open = last == ')' ? '(' : last == ']' ? '[' : last == '}' ? '{' : 0;
    if (open != 0) {
      // "a(b))." first loses the full stop, then one bracket (two closing against one opening),
      // and stops at the balanced "a(b)".
      if (std::count(s.begin(), s.end(), last) > std::count(s.begin(), s.end(), open)) {
        s.pop_back();
        continue;
      }
      break;
    }
    if (std::string_view("!,.:;?").find(last) != std::string_view::npos) {
      s.pop_back();
      continue;
    }
    break;
  }
  return s;
}

std::optional<LinkMatch> matchAt(const re2::RE2& pattern, const std::vector<char32_t>& chars,
                                 const std::vector<int>& columns, int column) {
  std::string text;
  std::vector<size_t> byteToChar;  // for each byte of text, the index of its character
  for (size_t i = 0; i < chars.size(); ++i) {
    base::AppendRune(text, chars[i]);
    // Fills only the bytes just added, so a three-byte character gets three entries with its
    // index.
    byteToChar.resize(text.size(), i);
  }
  re2::StringPiece input(text);
  re2::StringPiece m;
  size_t pos = 0;
  while (pos <= text.size() &&
         pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) {
    size_t start = static_cast<size_t>(m.data() - text.data());
    size_t end = start + m.size();
    // An empty match still moves on by one byte, or the loop would not end.
    pos = m.empty() ? end + 1 : end;  // matches never overlap
    std::string trimmed = trimURL(std::string_view(m.data(), m.size()));
    if (trimmed.empty()) continue;
    size_t first = byteToChar[start];
    // Trimming cuts only the end, so the start index still holds and the last character follows
    // from the rune count. A column on trimmed punctuation then lies outside the match.
    size_t count = base::RuneCount(trimmed);
    size_t last = first + count - 1;
    if (last >= chars.size() || last >= columns.size()) continue;
    if (columns[first] <= column && columns[last] >= column) {
      return LinkMatch{std::move(trimmed), columns[first], columns[last]};
    }
  }
  return std::nullopt;
}

std::string fileURLPath(std::string_view value, std::string_view thisHost, bool windows) {
  constexpr std::string_view kScheme = "file://";
  if (!value.starts_with(kScheme)) return CleanPath(value) ? std::string(value) : "";
  std::string_view rest = value.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view host = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  bool local = host.empty() || base::EqualFoldASCII(host, "localhost") ||
               (!thisHost.empty() && base::EqualFoldASCII(host, thisHost));
  if (!local || slash == std::string_view::npos) return "";
  std::string path = unescapePath(rest.substr(slash));
  if (!CleanPath(path)) return "";  // a NUL, line feed or ESC from a percent escape: refused whole
  // "/C:/Users" names the drive folder "C:/Users" on Windows.
  if (windows && path.size() >= 3 && path[0] == '/' && path[2] == ':' &&
      ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z'))) {
    path.erase(0, 1);
  }
  return path;
}

std::string fileURLPath(std::string_view value) {
#ifdef _WIN32
  return fileURLPath(value, ThisHost(), true);
#else
  return fileURLPath(value, ThisHost(), false);
#endif
}

}  // namespace navo::plugins::terminal
