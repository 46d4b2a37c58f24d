// The lexer registry and its file-name matching, filled from the stored definitions.
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <map>

#include <cstdio>
#include <cstdlib>
#include "base/strings.h"
#include "oskel/highlight/compressed_fs.h"
#include "oskel/highlight/lexer.h"

namespace oskel::highlight {
namespace {

// Editor backups, package-manager leftovers and build templates: "x.py~" is still Python.
constexpr std::string_view kIgnoredSuffixes[] = {
    "~",        ".bak",     ".old",    ".orig",    ".dpkg-dist", ".dpkg-old", ".ucf-dist",
    ".ucf-new", ".ucf-old", ".rpmnew", ".rpmorig", ".rpmsave",   ".in"};

float priorityOf(const Lexer* l) {
  float p = l->config().priority;
  return p == 0 ? 1 : p;
}

// One rune of a glob class or name.
char32_t runeAt(std::string_view s, size_t& i) {
  base::Decoded d = base::DecodeRune(s, i);
  i += static_cast<size_t>(std::max(1, d.size));
  return d.rune;
}

// Matches one class "[...]" at pattern position i against rune c; advances i past it. False in
// `ok` for a malformed class.
bool matchClass(std::string_view p, size_t& i, char32_t c, bool& ok) {
  ++i;  // '['
  bool negated = false;
  if (i < p.size() && p[i] == '^') {
    negated = true;
    ++i;
  }
  bool matched = false;
  int n = 0;
  for (;;) {
    if (i < p.size() && p[i] == ']' && n > 0) {
      ++i;
      break;
    }
    if (i >= p.size()) {
      ok = false;
      return false;
    }
    auto one = [&](char32_t& out) {
      if (p[i] == '\\') ++i;
      if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
      out = runeAt(p, i);
      return true;
    };
    char32_t lo = 0, hi = 0;
    if (!one(lo)) {
      ok = false;
      return false;
    }
    hi = lo;
    if (i < p.size() && p[i] == '-') {
      ++i;
      if (!one(hi)) {
        ok = false;
        return false;
      }
    }
    if (lo <= c && c <= hi) matched = true;
    ++n;
  }
  return matched != negated;
}

bool globAt(std::string_view p, size_t pi, std::string_view s, size_t si, bool& ok) {
  while (pi < p.size()) {
    char pc = p[pi];
    if (pc == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return s.find('/', si) == std::string_view::npos;
      for (size_t k = si; k <= s.size();) {
        if (globAt(p, pi, s, k, ok)) return true;
        if (!ok || k == s.size() || s[k] == '/') return false;
        runeAt(s, k);
      }
      return false;
    }
    if (si >= s.size()) return false;
    if (pc == '?') {
      if (s[si] == '/') return false;
      ++pi;
      runeAt(s, si);
      continue;
    }
    if (pc == '[') {
      char32_t c = runeAt(s, si);
      if (!matchClass(p, pi, c, ok)) return false;
      continue;
    }
    if (pc == '\\') {
      ++pi;
      if (pi >= p.size()) {
        ok = false;
        return false;
      }
    }
    if (p[pi] != s[si]) return false;
    ++pi;
    ++si;
  }
  return si == s.size();
}

// The definition's <config> only: the file is read until its </config>, so opening every stored
// definition at start-up inflates a few hundred bytes of each.
std::string readConfigPart(CompressedFile& f) {
  std::string head;
  char buf[1024];
  for (;;) {
    auto n = f.Read(std::span<char>(buf, sizeof buf));
    if (!n || *n == 0) break;
    head.append(buf, *n);
    size_t end = head.find("</config>");
    if (end != std::string::npos) {
      head.resize(end + 9);
      head += "</lexer>";
      return head;
    }
  }
  return head;
}

// The stored definitions are part of the program: one that cannot be listed or opened is a broken
// build, which stops the program at start-up.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "highlight: %s\n", message.c_str());
  std::abort();
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view name) {
  bool ok = true;
  bool m = globAt(pattern, 0, name, 0, ok);
  return ok && m;
}

namespace {

// A file-name pattern with the literal text it ends in (after its last "*", "?", "[", "]" or
// backslash): a name can only match when it ends in that text, which is checked before the pattern is
// walked (almost every pattern is "*.ext", and a name ends in few of them).
struct Glob {
  std::string pattern;
  std::string tail;
};

std::vector<Glob> globsOf(const std::vector<std::string>& patterns) {
  std::vector<Glob> out;
  out.reserve(patterns.size());
  for (const std::string& p : patterns) {
    size_t meta = p.find_last_of("*?[]\\");
    out.push_back({p, meta == std::string::npos ? p : p.substr(meta + 1)});
  }
  return out;
}

}  // namespace

struct Registry::Impl {
  std::vector<std::unique_ptr<Lexer>> owned;
  std::vector<const Lexer*> lexers;
  // Each lexer's primary and secondary patterns, in the order of lexers.
  std::vector<std::vector<Glob>> primary, secondary;
  std::map<std::string, const Lexer*, std::less<>> byName, byAlias;
};

Registry::Registry() : impl_(std::make_unique<Impl>()) {}
Registry::~Registry() = default;

const Lexer* Registry::Register(std::unique_ptr<Lexer> lexer) {
  const Lexer* l = lexer.get();
  const Config& c = l->config();
  impl_->byName[c.name] = l;
  impl_->byName[base::ToLowerASCII(c.name)] = l;
  for (const std::string& a : c.aliases) {
    impl_->byAlias[a] = l;
    impl_->byAlias[base::ToLowerASCII(a)] = l;
  }
  impl_->owned.push_back(std::move(lexer));
  impl_->lexers.push_back(l);
  impl_->primary.push_back(globsOf(c.filenames));
  impl_->secondary.push_back(globsOf(c.aliasFilenames));
  return l;
}

const Lexer* Registry::Get(std::string_view name) const {
  auto find = [](const auto& map, std::string_view key) -> const Lexer* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  };
  if (auto* l = find(impl_->byName, name)) return l;
  if (auto* l = find(impl_->byAlias, name)) return l;
  std::string lower = base::ToLowerASCII(name);
  if (auto* l = find(impl_->byName, lower)) return l;
  if (auto* l = find(impl_->byAlias, lower)) return l;
  std::vector<const Lexer*> candidates;
  if (auto* l = Match("filename." + std::string(name))) candidates.push_back(l);
  if (auto* l = Match(name)) candidates.push_back(l);
  if (candidates.empty()) return nullptr;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Lexer* a, const Lexer* b) { return priorityOf(a) > priorityOf(b); });
  return candidates[0];
}

const Lexer* Registry::Match(std::string_view filename) const {
  size_t slash = filename.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  // The backup suffixes the name ends in (most names: none), each with the name before it.
  std::array<std::pair<std::string_view, std::string_view>, std::size(kIgnoredSuffixes)> ends;
  size_t endCount = 0;
  for (std::string_view suf : kIgnoredSuffixes) {
    if (base.ends_with(suf)) ends[endCount++] = {suf, base.substr(0, base.size() - suf.size())};
  }
  auto pass = [&](bool primary) -> const Lexer* {
    std::vector<const Lexer*> matched;
    for (size_t k = 0; k < impl_->lexers.size(); ++k) {
      const Lexer* l = impl_->lexers[k];
      for (const Glob& g : (primary ? impl_->primary : impl_->secondary)[k]) {
        if (base.ends_with(g.tail) && GlobMatch(g.pattern, base)) {
          matched.push_back(l);
          continue;
        }
        for (size_t e = 0; e < endCount; ++e) {
          // The suffix is plain text: the name ends in it, and before it in the pattern's tail.
          const auto& [suf, before] = ends[e];
          if (!before.ends_with(g.tail)) continue;
          if (GlobMatch(g.pattern + std::string(suf), base)) {
            matched.push_back(l);
            break;
          }
        }
      }
    }
    if (matched.empty()) return nullptr;
    std::stable_sort(matched.begin(), matched.end(),
                     [](const Lexer* a, const Lexer* b) { return priorityOf(a) > priorityOf(b); });
    return matched[0];
  };
  if (const Lexer* l = pass(true)) return l;
  return pass(false);
}

std::vector<std::string> Registry::Names() const {
  std::vector<std::string> out;
  for (const Lexer* l : impl_->lexers) out.push_back(l->config().name);
  std::sort(out.begin(), out.end());
  return out;
}

const Registry& Registry::Default() {
  static const Registry* reg = [] {
    auto* r = new Registry();
    const CompressedFS& fs = CompressedFS::Default();
    for (std::string_view stored : fs.StoredNames()) {
      // Matched on the raw stored names: "embedded/*.xml.gz".
      if (!stored.starts_with("embedded/") || !stored.ends_with(".xml.gz") ||
          stored.find('/', 9) != std::string_view::npos) {
        continue;
      }
      std::string_view path = stored.substr(0, stored.size() - 3);
      auto file = fs.Open(path);
      if (!file) fatal(file.error().Message());
      std::string head = readConfigPart(**file);
      (void)(*file)->Close();
      std::string path_copy(path);
      auto lexer = NewXMLLexer(std::move(head), r, [path_copy]() -> std::string {
        auto f = CompressedFS::Default().Open(path_copy);
        if (!f) return {};
        auto all = (*f)->ReadAll();
        return all ? *all : std::string();
      });
      if (lexer == nullptr) fatal(std::string(path) + ": no <config>");
      r->Register(std::move(lexer));
    }
    return r;
  }();
  return *reg;
}

}  // namespace oskel::highlight
