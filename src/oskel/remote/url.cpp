// A small URL parser with the semantics of Go's net/url Parse for the parts an ssh URL uses:
// scheme, user information, host with port or bracketed IPv6 address, path, and the presence of
// a query or fragment.
#include <optional>
#include <string>
#include <string_view>

#include "oskel/remote/location_detail.h"

namespace oskel::remote {

namespace {

// Splits the text by cutting pieces off one shrinking view: fragment, scheme, query, then
// authority, with the path being what remains. The order matters, as each cut decides what the
// next search can see. Escapes are decoded only after the splitting, so an escaped delimiter stays
// data. The mode passed to the decoder sets how strict it is: host and zone text are checked byte
// by byte, while user information and path only need well-formed escapes. A failure at any step
// discards the whole result.
enum class Mode { kHost, kZone, kOther };

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a byte that isHex accepted; others give a meaningless number.
int unhex(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether an ASCII byte must be escaped in a host (Go's shouldEscape with encodeHost).
bool escapedInHost(unsigned char c) {
  if (isAlpha(c) || isDigit(c)) return false;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
      return false;
    default:
      return true;
  }
}

// Percent-decodes s; nullopt for a malformed escape or a byte the mode does not allow.
std::optional<std::string> unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      // Both digits must lie inside s: "%4" has size 2, so i + 2 reaches the end and it is
      // refused.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      int v = unhex(s[i + 1]) << 4 | unhex(s[i + 2]);
      bool pct25 = s.substr(i, 3) == "%25";
      // A first digit below 8 means an ASCII byte: "%41" is refused in a host, "%C3" (12 << 4 | 3
      // = 195) is decoded, and "%25" is the one ASCII exception.
      if (mode == Mode::kHost && unhex(s[i + 1]) < 8 && !pct25) return std::nullopt;
      if (mode == Mode::kZone && !pct25 && v != ' ' && escapedInHost(v)) return std::nullopt;
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && escapedInHost(c)) {
      return std::nullopt;
    }
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

// Checks the form only: nothing, a lone ":" and ":" with any number of digits pass, with no range
// check.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

std::optional<std::string> parseHost(std::string_view host) {
  if (host.starts_with('[')) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!validOptionalPort(host.substr(close + 1))) return std::nullopt;
    // A zone starts at "%25" before the bracket and has its own decoding rules, so the three parts
    // are decoded apart: "[fe80::1%25en0]:22" becomes "[fe80::1%en0]:22". Brackets and port stay
    // in the result.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto a = unescape(host.substr(0, zone), Mode::kHost);
      auto b = unescape(host.substr(zone, close - zone), Mode::kZone);
      auto c = unescape(host.substr(close), Mode::kHost);
      if (!a || !b || !c) return std::nullopt;
      return *a + *b + *c;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return unescape(host, Mode::kHost);
}

// "%" passes because escapes are decoded later, and "@" because the caller splits at the last one.
bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (isAlpha(c) || isDigit(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ParsedURL> parseURL(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;  // control characters are refused
  }
  ParsedURL u;
  std::string_view rest = text;
  // Cut first, so a "?" behind the "#" does not count as a query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.has_fragment = true;
    rest = rest.substr(0, hash);
  }

  // Scheme: letters first, then letters, digits, "+", "-" or "."; anything else means none.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      for (char s : rest.substr(0, i)) u.scheme += static_cast<char>(isAlpha(s) ? (s | 0x20) : s);
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with('/')) {
    // "host:dir/file" ends here with scheme "host" and the undecoded opaque "dir/file"; host and
    // path stay empty.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return std::nullopt;
    u.host = *host;
    if (at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      if (!validUserinfo(info)) return std::nullopt;
      u.has_user = true;
      // The first colon ends the user name, so "u:p:q" has user "u", while "a%3Ab" is the user
      // "a:b" without a password.
      size_t colon = info.find(':');
      auto user = unescape(info.substr(0, colon), Mode::kOther);
      if (!user) return std::nullopt;
      u.user = *user;
      if (colon != std::string_view::npos) {
        // The password is decoded only to refuse bad escapes; its text is not kept, and an empty
        // one still sets the flag.
        if (!unescape(info.substr(colon + 1), Mode::kOther)) return std::nullopt;
        u.has_password = true;
      }
    }
  }
  auto path = unescape(rest, Mode::kOther);
  if (!path) return std::nullopt;
  u.path = *path;
  return u;
}

}  // namespace oskel::remote
