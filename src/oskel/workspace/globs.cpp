// Glob lists of find in files: parsing, brace expansion and matching by whole path elements.
#include <optional>

#include "base/strings.h"
#include "oskel/workspace/workspace.h"

namespace oskel::workspace {
namespace {

// Reads one class character at s[i] (a backslash escapes the next one); nullopt when malformed.
std::optional<char32_t> classRune(std::string_view s, size_t& i) {
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '\\') {
    ++i;
    if (i >= s.size()) return std::nullopt;
  } else if (s[i] == '-' || s[i] == ']') {
    return std::nullopt;
  }
  base::Decoded d = base::DecodeRune(s, i);
  i += d.size;
  return d.rune;
}

std::vector<std::string_view> elementsOf(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

bool matchTokens(const std::vector<GlobSegment::Token>& toks, size_t t, const std::u32string& name,
                 size_t n) {
  // Iterative matching with one backtrack point for the last star, as shells do.
  size_t star_t = std::string::npos, star_n = 0;
  while (true) {
    if (t < toks.size()) {
      const auto& tok = toks[t];
      if (tok.kind == GlobSegment::Token::kStar) {
        star_t = t++;
        star_n = n;
        continue;
      }
      if (n < name.size()) {
        bool ok = false;
        char32_t c = name[n];
        switch (tok.kind) {
          case GlobSegment::Token::kLiteral:
            ok = c == tok.rune;
            break;
          case GlobSegment::Token::kOne:
            ok = true;
            break;
          case GlobSegment::Token::kClass: {
            bool in = false;
            for (auto [lo, hi] : tok.ranges) {
              if (c >= lo && c <= hi) {
                in = true;
                break;
              }
            }
            ok = in != tok.negated;
            break;
          }
          default:
            break;
        }
        if (ok) {
          ++t;
          ++n;
          continue;
        }
      }
    } else if (n == name.size()) {
      return true;
    }
    if (star_t == std::string::npos || star_n >= name.size()) return false;
    t = star_t + 1;
    n = ++star_n;
  }
}

}  // namespace

GlobSegment GlobSegment::Compile(std::string_view text) {
  GlobSegment seg;
  seg.text = std::string(text);
  if (text == "**") {
    seg.any_depth = true;
    return seg;
  }
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    Token tok;
    if (c == '*') {
      tok.kind = Token::kStar;
      ++i;
      // Consecutive stars are one.
      if (!seg.tokens.empty() && seg.tokens.back().kind == Token::kStar) continue;
    } else if (c == '?') {
      tok.kind = Token::kOne;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        seg.valid = false;
        return seg;
      }
      base::Decoded d = base::DecodeRune(text, i + 1);
      tok.rune = d.rune;
      i += 1 + d.size;
    } else if (c == '[') {
      tok.kind = Token::kClass;
      ++i;
      if (i < text.size() && text[i] == '^') {
        tok.negated = true;
        ++i;
      }
      while (true) {
        if (i >= text.size()) {
          seg.valid = false;
          return seg;
        }
        if (text[i] == ']' && !tok.ranges.empty()) {
          ++i;
          break;
        }
        auto lo = classRune(text, i);
        if (!lo) {
          seg.valid = false;
          return seg;
        }
        char32_t hi = *lo;
        if (i < text.size() && text[i] == '-') {
          ++i;
          auto h = classRune(text, i);
          if (!h || *h < *lo) {
            seg.valid = false;
            return seg;
          }
          hi = *h;
        }
        tok.ranges.emplace_back(*lo, hi);
      }
    } else {
      base::Decoded d = base::DecodeRune(text, i);
      tok.rune = d.rune;
      i += d.size;
    }
    seg.tokens.push_back(std::move(tok));
  }
  return seg;
}

bool GlobSegment::MatchElement(std::string_view element) const {
  if (!valid) return false;
  if (any_depth) return true;
  std::u32string name;
  name.reserve(element.size());
  for (size_t i = 0; i < element.size();) {
    base::Decoded d = base::DecodeRune(element, i);
    name.push_back(d.rune);
    i += d.size;
  }
  return matchTokens(tokens, 0, name, 0);
}

std::vector<std::string> splitTop(std::string_view text) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.emplace_back(text.substr(start));
  return out;
}

namespace {

// Appends the expansions of `pattern` to `out`; false once `out` would pass `cap` or the braces
// nest past kMaxBraceDepth. Only the first brace group is opened per call, so the work done before
// a refusal is bounded by the cap, not by the product of the groups.
bool expandInto(std::string_view pattern, size_t cap, int depth, std::vector<std::string>& out) {
  size_t open = pattern.find('{');
  if (open == std::string_view::npos) {
    if (out.size() >= cap) return false;
    out.emplace_back(pattern);
    return true;
  }
  int level = 0;
  size_t close = std::string_view::npos;
  for (size_t i = open; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      if (++level > kMaxBraceDepth) return false;
    } else if (pattern[i] == '}') {
      if (--level == 0) {
        close = i;
        break;
      }
    }
  }
  if (close == std::string_view::npos) {
    if (out.size() >= cap) return false;
    out.emplace_back(pattern);
    return true;
  }
  // Every opened group removes one pair of braces, so the recursion is at most as deep as the
  // pattern has groups; that too is bounded.
  if (depth > static_cast<int>(kMaxGlobPatterns) + kMaxBraceDepth) return false;
  std::string_view before = pattern.substr(0, open);
  std::string_view after = pattern.substr(close + 1);
  for (const std::string& alt : splitTop(pattern.substr(open + 1, close - open - 1))) {
    std::string whole;
    whole.append(before).append(alt).append(after);
    if (!expandInto(whole, cap, depth + 1, out)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> expandBraces(std::string_view pattern, size_t cap) {
  std::vector<std::string> out;
  if (!expandInto(pattern, cap, 0, out)) return std::nullopt;
  return out;
}

Globs ParseGlobs(std::string_view text) {
  Globs g;
  for (const std::string& raw : splitTop(text)) {
    std::string_view piece = base::TrimSpace(raw);
    if (piece.starts_with("./")) piece.remove_prefix(2);
    if (piece.ends_with("/")) piece.remove_suffix(1);
    if (piece.empty()) continue;
    size_t left = kMaxGlobPatterns > g.patterns.size() ? kMaxGlobPatterns - g.patterns.size() : 0;
    std::optional<std::vector<std::string>> expanded = expandBraces(piece, left);
    if (!expanded) {
      g.patterns.clear();
      g.error = std::string(kGlobTooMany);
      return g;
    }
    for (std::string& e : *expanded) {
      std::string p;
      if (e.starts_with("/")) {
        size_t k = e.find_first_not_of('/');
        p = k == std::string::npos ? std::string() : e.substr(k);
      } else if (e.find('/') == std::string::npos) {
        p = "**/" + e;
      } else {
        p = std::move(e);
      }
      std::vector<GlobSegment> segs;
      for (std::string_view s : elementsOf(p)) segs.push_back(GlobSegment::Compile(s));
      g.patterns.push_back(std::move(segs));
    }
  }
  return g;
}

namespace {

// Runs the segments over the elements as a set of states, one element at a time: a state is the
// index of the next segment, "**" both stays (taking the element) and steps on (taking none). Each
// element is tried against each segment at most once, so a pattern with many "**" costs
// segments × elements, never the number of ways to split the path. reached[n] tells whether the
// segments match exactly the first n elements.
std::vector<bool> reachedPrefixes(const std::vector<GlobSegment>& segs,
                                  const std::vector<std::string_view>& elems) {
  const size_t S = segs.size();
  std::vector<bool> cur(S + 1, false), next(S + 1, false);
  // Closing over "**" taking no element: a state at a "**" also stands at the segment after it.
  auto close = [&](std::vector<bool>& states) {
    for (size_t si = 0; si < S; ++si) {
      if (states[si] && segs[si].any_depth) states[si + 1] = true;
    }
  };
  std::vector<bool> reached(elems.size() + 1, false);
  cur[0] = true;
  close(cur);
  reached[0] = cur[S];
  for (size_t ei = 0; ei < elems.size(); ++ei) {
    std::fill(next.begin(), next.end(), false);
    bool any = false;
    for (size_t si = 0; si < S; ++si) {
      if (!cur[si]) continue;
      if (segs[si].any_depth) {
        next[si] = true;
        any = true;
      } else if (segs[si].MatchElement(elems[ei])) {
        next[si + 1] = true;
        any = true;
      }
    }
    if (!any) break;
    close(next);
    std::swap(cur, next);
    reached[ei + 1] = cur[S];
  }
  return reached;
}

}  // namespace

bool matchSegs(const std::vector<GlobSegment>& segs, const std::vector<std::string_view>& elems) {
  return reachedPrefixes(segs, elems).back();
}

bool Globs::Match(std::string_view path) const {
  if (patterns.empty()) return false;
  std::vector<std::string_view> elems = elementsOf(path);
  for (const auto& p : patterns) {
    std::vector<bool> reached = reachedPrefixes(p, elems);
    // The path itself or one of its leading folders.
    for (size_t n = 1; n < reached.size(); ++n) {
      if (reached[n]) return true;
    }
  }
  return false;
}

}  // namespace oskel::workspace
