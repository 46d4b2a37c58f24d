// Icon references declared in project files: link tags of web pages, icon members of layout
// metadata and of the framework's configuration, and how a reference becomes project-relative
// names.
#include <re2/re2.h>

#include <algorithm>

#include "base/json.h"
#include "base/strings.h"
#include "oskel/projectlogo/detail.h"

namespace oskel::projectlogo {
namespace {

// Patterns compiled once at start-up and only read afterwards.
struct Patterns {
  // The outer group makes the whole tag the captured value, and "[^>]*" also spans line breaks, so
  // a tag written over several lines is found.
  RE2 link{R"(((?i)<link\b[^>]*>))"};
  // The leading "\s" keeps "data-rel" from matching. The value must be quoted.
  RE2 rel{R"((?i)\srel\s*=\s*["']([^"']*)["'])"};
  RE2 href{R"((?i)\shref\s*=\s*["']([^"']*)["'])"};
  // Object members, case as written: one of "{", "," or white space, the name, ":", a quote.
  RE2 memberRel{R"([{,\s]rel\s*:\s*["']([^"']*)["'])"};
  // No closing quote is asked for, so "/a.svg?v=3" yields "/a.svg".
  RE2 memberHref{R"([{,\s]href\s*:\s*["']([^"'?#]*))"};
  RE2 memberURL{R"([{,\s]url\s*:\s*["']([^"'?#]*))"};
  // The closing quote is required here, so a value holding "?" or "#" does not match and the
  // search moves on to a later icon member.
  RE2 memberIcon{R"([{,\s]icon\s*:\s*["']([^"'?#]*)["'])"};
  RE2 memberApple{R"([{,\s]apple\s*:\s*["']([^"'?#]*)["'])"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}
// Initialising this reference runs patterns() at start-up. The static inside patterns() still
// covers a call that comes earlier.
[[maybe_unused]] const Patterns& kCompiled = patterns();

// Returns the first capture group of the leftmost match. A matched but empty value comes back as
// "", not as nullopt.
std::optional<std::string> first(std::string_view text, const RE2& re) {
  std::string v;
  if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &v)) return v;
  return std::nullopt;
}

std::string firstDeclared(std::string_view text, std::initializer_list<const RE2*> res) {
  for (const RE2* re : res) {
    if (auto v = first(text, *re)) {
      // A value that cleans to nothing, such as a web address, does not end the search; the next
      // pattern gets its turn.
      std::string d = declaredIconHref(*v);
      if (!d.empty()) return d;
    }
  }
  return "";
}

}  // namespace

bool hasIconRel(std::string_view rel) {
  for (const std::string& word : base::Fields(base::ToLowerASCII(rel))) {
    const std::string& w = word;
    // Whole words are compared, so "shortcut icon" passes and "mask-icon" does not.
    if (w == "icon" || w == "apple-touch-icon") return true;
  }
  return false;
}

std::string cleanIconHref(std::string_view ref) {
  std::string_view s = base::TrimSpace(ref);
  if (size_t cut = s.find_first_of("?#"); cut != std::string_view::npos) s = s.substr(0, cut);
  if (s.empty()) return "";
  if (s.starts_with("data:") || s.find("://") != std::string_view::npos || s.starts_with("//")) return "";
  if (s.starts_with("./")) s.remove_prefix(2);
  if (s.starts_with("/")) s.remove_prefix(1);
  if (s.empty() || s.ends_with("/")) return "";
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = s.size();
    // Whole segments are compared: "a/../b.png" is refused, while "a..b.png" passes.
    if (s.substr(start, end - start) == "..") return "";
    start = end + 1;
  }
  return std::string(s);
}

std::string declaredIconHref(std::string_view ref) {
  std::string c = cleanIconHref(ref);
  // The leading "/" that cleanIconHref strips is put back, because resolveIconHref reads it as the
  // sign to look in "public" first.
  if (!c.empty() && base::TrimSpace(ref).starts_with("/")) return "/" + c;
  return c;
}

std::vector<std::string> resolveIconHref(std::string_view ref, std::string_view base) {
  std::string c = cleanIconHref(ref);
  if (c.empty()) return {};
  // With base "app", "/icon.svg" gives public/icon.svg, icon.svg, app/icon.svg, while "icon.svg"
  // gives app/icon.svg first. With an empty base r equals c, and the loop below drops the repeat.
  std::string r = base.empty() ? c : std::string(base) + "/" + c;
  std::vector<std::string> order;
  if (base::TrimSpace(ref).starts_with("/")) {
    order = {"public/" + c, c, r};
  } else {
    order = {r, "public/" + c, c};
  }
  std::vector<std::string> out;
  for (auto& o : order)
    if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(std::move(o));
  return out;
}

std::string extractIconHref(std::string_view text) {
  const Patterns& p = patterns();
  // Link tags, in order.
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece m;
  while (RE2::FindAndConsume(&in, p.link, &m)) {
    std::string_view t(m.data(), m.size());
    auto rel = first(t, p.rel);
    if (!rel || !hasIconRel(*rel)) continue;
    auto href = first(t, p.href);
    if (!href) continue;
    std::string d = declaredIconHref(*href);
    if (!d.empty()) return d;
  }
  // Object members, piece by piece between closing braces.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('}', start);
    if (end == std::string_view::npos) end = text.size();
    // Cutting at "}" pairs a rel with the href of its own object: in "{rel: 'stylesheet', href:
    // 'a.css'}, {rel: 'icon', href: '/b.svg'}" the second piece yields "/b.svg".
    std::string_view piece = text.substr(start, end - start);
    auto rel = first(piece, p.memberRel);
    std::string d;
    if (rel && hasIconRel(*rel)) {
      d = firstDeclared(piece, {&p.memberHref, &p.memberURL});
    } else {
      d = firstDeclared(piece, {&p.memberIcon, &p.memberApple});
    }
    if (!d.empty()) return d;
    start = end + 1;
  }
  return "";
}

std::string navoConfigIcon(std::string_view name, std::string_view text) {
  if (name.ends_with(".json")) {
    // The false argument makes a syntax error come back as a discarded value instead of an
    // exception.
    base::Json doc = base::Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "";
    auto it = doc.find("icon");
    if (it == doc.end() || !it->is_string()) return "";
    // The leading "/" is dropped for good here, since the caller joins the result straight to the
    // folder and joinInside refuses rooted names.
    return cleanIconHref(it->get<std::string>());
  }
  auto v = first(text, patterns().memberIcon);
  return v ? cleanIconHref(*v) : "";
}

}  // namespace oskel::projectlogo
