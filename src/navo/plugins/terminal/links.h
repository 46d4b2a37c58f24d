// Links and file paths in terminal text (RE2 patterns) and the working directory a program
// reports with OSC 7.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace navo::plugins::terminal {

// Web, FTP, file and mailto links.
const re2::RE2& urlPattern();
// File paths, optionally followed by ":line" or ":line:column".
const re2::RE2& pathPattern();

// A link found in a row: its text and the columns of its first and last character.
struct LinkMatch {
  std::string Text;
  int First = 0;
  int Last = 0;
};

// The trimmed match of `pattern` in the row (characters with the column each came from) that
// covers `column`; none when no match does.
std::optional<LinkMatch> matchAt(const re2::RE2& pattern, const std::vector<char32_t>& chars,
                                 const std::vector<int>& columns, int column);

// The text without trailing punctuation: closing brackets only while they outnumber their
// opening partner, and any of "!,.:;?".
std::string trimURL(std::string_view text);

// Whether the system's URL opener may be handed a link: only http, https and mailto links
// (never javascript:, file:, data: or an application's own scheme, whatever a program wrote into
// its output or an OSC 8 hyperlink), without controls or spaces. Paths and file links go to the
// OpenLink hook alone.
bool systemOpens(std::string_view link);

// The directory a reported working directory names. A "file://" URL gives its percent-decoded
// path, but only when its host is empty, "localhost" or this machine (a directory of another
// machine is none of ours: empty); on Windows a slash before a drive letter is dropped
// ("/C:/x" gives "C:/x"). Any other value is returned unchanged. A directory holding controls,
// bidirectional overrides or bytes that are not UTF-8 is refused whole (empty).
std::string fileURLPath(std::string_view value);
// The same rules with the host name and the platform given (for tests of both platforms).
std::string fileURLPath(std::string_view value, std::string_view thisHost, bool windows);

// This machine's host name; empty when it cannot be read.
std::string ThisHost();

}  // namespace navo::plugins::terminal
