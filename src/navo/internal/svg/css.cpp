// Style sheets and the cascade: rules of compound selectors, declaration blocks, and for every
// element its declarations in application order. Elements refer to the rules' declaration lists
// instead of copying them, and the matching work of a document is bounded.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/strings.h"
#include "navo/internal/svg/internal.h"

namespace navo::svg {

namespace {

constexpr std::string_view kProps[] = {
    "fill",           "fill-opacity",     "fill-rule",       "stroke",       "stroke-width",
    "stroke-opacity", "stroke-linecap",   "stroke-linejoin", "stroke-miterlimit",
    "stroke-dasharray", "stroke-dashoffset", "opacity",      "color",        "display",
    "visibility",     "paint-order",      "clip-path",       "clip-rule",    "mask",
    "mask-type",      "stop-color",       "stop-opacity"};

bool IsNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || u >= 0x80;
}

size_t NameEnd(std::string_view s, size_t i) {
  while (i < s.size() && IsNameChar(s[i])) i++;
  return i;
}

size_t BlockEnd(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); i++) {
    if (s[i] == '{') depth++;
    else if (s[i] == '}' && --depth == 0) return i + 1;
  }
  return s.size();
}

template <typename F>
void SplitWords(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i])) i++;
    size_t b = i;
    while (i < s.size() && !IsSpace(s[i])) i++;
    if (i > b) f(s.substr(b, i - b));
  }
}

}  // namespace

static_assert(std::size(kProps) == 22);

bool IsPropertyName(std::string_view name) {
  for (auto p : kProps)
    if (p == name) return true;
  return false;
}

std::string StripComments(std::string_view text) {
  // One pass: each comment becomes one blank; an unterminated one cuts the text.
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    size_t b = text.find("/*", i);
    if (b == std::string_view::npos) {
      out.append(text.substr(i));
      return out;
    }
    out.append(text.substr(i, b - i));
    size_t e = text.find("*/", b + 2);
    if (e == std::string_view::npos) return out;
    out.push_back(' ');
    i = e + 2;
  }
}

std::vector<Decl> ParseDecls(std::string_view text) {
  std::vector<Decl> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) semi = text.size();
    std::string_view piece = text.substr(i, semi - i);
    i = semi + 1;
    size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = base::ToLowerASCII(Trim(piece.substr(0, colon)));
    std::string_view value = Trim(piece.substr(colon + 1));
    std::string lowered = base::ToLowerASCII(value);
    size_t imp = lowered.find("!important");
    if (imp != std::string::npos) value = Trim(value.substr(0, imp));
    if (!IsPropertyName(name) || value.empty()) continue;
    out.push_back({std::move(name), std::string(value)});
  }
  return out;
}

std::pair<Selector, bool> ParseSelector(std::string_view t) {
  Selector s;
  if (t.empty()) return {s, false};
  size_t i = 0;
  if (t[0] == '*') {
    i = 1;
  } else if (IsNameChar(t[0])) {
    i = NameEnd(t, 0);
    s.tag = std::string(t.substr(0, i));
    s.spec = 1;
  }
  while (i < t.size()) {
    char c = t[i];
    if (c != '.' && c != '#') return {s, false};
    size_t e = NameEnd(t, i + 1);
    if (e == i + 1) return {s, false};
    std::string name(t.substr(i + 1, e - i - 1));
    if (c == '.') {
      s.classes.push_back(std::move(name));
      s.spec += 100;
    } else {
      s.id = std::move(name);
      s.spec += 10000;
    }
    i = e;
  }
  return {s, true};
}

bool Selector::Match(const Elem& e) const {
  std::vector<std::string_view> words;
  SplitWords(e.Attr("class"), [&](std::string_view w) { words.push_back(w); });
  std::sort(words.begin(), words.end());
  return Match(e, words);
}

bool Selector::Match(const Elem& e, const std::vector<std::string_view>& sortedClasses) const {
  if (!tag.empty() && tag != e.name) return false;
  if (!id.empty() && id != e.Attr("id")) return false;
  for (const auto& want : classes)
    if (!std::binary_search(sortedClasses.begin(), sortedClasses.end(), std::string_view(want)))
      return false;
  return true;
}

std::vector<Rule> ParseCSS(std::string_view text) {
  std::vector<Rule> rules;
  std::string_view t = text;
  for (;;) {
    t = Trim(t);
    if (t.empty()) break;
    if (t.substr(0, 2) == "/*") {
      size_t e = t.find("*/", 2);
      if (e == std::string_view::npos) break;
      t.remove_prefix(e + 2);
      continue;
    }
    if (t.substr(0, 4) == "<!--") {
      t.remove_prefix(4);
      continue;
    }
    if (t.substr(0, 3) == "-->") {
      t.remove_prefix(3);
      continue;
    }
    if (t[0] == '@') {
      size_t e = t.find_first_of(";{");
      if (e == std::string_view::npos) break;
      if (t[e] == ';') t.remove_prefix(e + 1);
      else t.remove_prefix(BlockEnd(t, e));
      continue;
    }
    size_t open = t.find('{');
    if (open == std::string_view::npos) break;
    size_t end = BlockEnd(t, open);
    std::string_view body = t.substr(open + 1, end - open - 1);
    if (!body.empty() && body.back() == '}') body.remove_suffix(1);
    auto decls = std::make_shared<const std::vector<Decl>>(ParseDecls(StripComments(body)));
    std::string prelude = StripComments(t.substr(0, open));
    std::string_view p = prelude;
    size_t i = 0;
    while (i <= p.size()) {
      size_t comma = p.find(',', i);
      if (comma == std::string_view::npos) comma = p.size();
      auto [sel, ok] = ParseSelector(Trim(p.substr(i, comma - i)));
      if (ok) rules.push_back({std::move(sel), decls});
      i = comma + 1;
    }
    t.remove_prefix(end);
  }
  return rules;
}

namespace {
template <typename F>
void Walk(Elem* e, F&& f) {
  // Iterative pre-order walk: the tree is at most kMaxDepth deep, but nothing here needs recursion.
  std::vector<std::pair<Elem*, size_t>> stack{{e, 0}};
  f(e);
  while (!stack.empty()) {
    auto& [cur, i] = stack.back();
    if (i == cur->kids.size()) {
      stack.pop_back();
      continue;
    }
    Elem* k = cur->kids[i++].get();
    f(k);
    stack.push_back({k, 0});
  }
}
}  // namespace

base::Status Cascade(Dom* dom) {
  std::vector<Rule>& rules = dom->rules;
  Walk(dom->root.get(), [&](Elem* e) {
    if (e->name != "style") return;
    std::string_view type = e->Attr("type");
    if (!type.empty() && type != "text/css") return;
    for (auto& r : ParseCSS(e->text)) rules.push_back(std::move(r));
  });
  if (rules.size() > kMaxRules) rules.resize(kMaxRules);
  std::unordered_map<std::string_view, std::vector<int>> byID, byClass, byTag;
  std::vector<int> universal;
  for (int i = 0; i < int(rules.size()); i++) {
    const Selector& s = rules[size_t(i)].sel;
    if (!s.id.empty()) byID[s.id].push_back(i);
    else if (!s.classes.empty()) byClass[s.classes[0]].push_back(i);
    else if (!s.tag.empty()) byTag[s.tag].push_back(i);
    else universal.push_back(i);
  }
  int64_t work = 0;
  bool over = false;
  std::vector<int> cand;
  std::vector<std::string_view> words;
  Walk(dom->root.get(), [&](Elem* e) {
    if (over) return;
    for (const auto& [k, v] : e->attrs)
      if (IsPropertyName(k)) e->presentation.push_back({k, std::string(Trim(v))});
    if (!rules.empty()) {
      cand.clear();
      // The element's class words, sorted and without repeats: each is looked up once.
      words.clear();
      SplitWords(e->Attr("class"), [&](std::string_view w) { words.push_back(w); });
      std::sort(words.begin(), words.end());
      words.erase(std::unique(words.begin(), words.end()), words.end());
      auto test = [&](const std::vector<int>& list) {
        for (int i : list) {
          if (++work > kMaxMatchWork) {
            over = true;
            return;
          }
          if (rules[size_t(i)].sel.Match(*e, words)) cand.push_back(i);
        }
      };
      test(universal);
      if (auto it = byTag.find(e->name); it != byTag.end()) test(it->second);
      if (std::string_view id = e->Attr("id"); !id.empty())
        if (auto it = byID.find(id); it != byID.end()) test(it->second);
      for (std::string_view w : words) {
        if (over) break;
        if (auto it = byClass.find(w); it != byClass.end()) test(it->second);
      }
      std::sort(cand.begin(), cand.end(), [&](int a, int b) {
        int sa = rules[size_t(a)].sel.spec, sb = rules[size_t(b)].sel.spec;
        return sa != sb ? sa < sb : a < b;
      });
      cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
      for (int i : cand) {
        work += int64_t(rules[size_t(i)].decls->size());
        if (work > kMaxMatchWork) over = true;
        e->rules.push_back(rules[size_t(i)].decls.get());
      }
    }
    if (e->Has("style")) e->inline_style = ParseDecls(e->Attr("style"));
  });
  if (over) return base::Fail("svg: too many style declarations");
  return base::Ok();
}

base::Result<Dom> ParseDOM(std::string_view bytes) {
  Dom dom;
  dom.root = TRY(ReadXML(bytes));
  if (!dom.root || dom.root->name != "svg") return base::Fail("svg: no svg element");
  TRY(Cascade(&dom));
  return dom;
}

}  // namespace navo::svg
