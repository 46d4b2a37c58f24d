// Router history (push, replace, go, the 100-entry cap, shared page identities), location
// resolution after RFC 3986 and path-pattern matching of routes.
#include "navo/ui/widgets/router.h"

#include <algorithm>

#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/widget_state.h"

namespace navo::ui {

namespace {

// Turns location text into canonical history entries and reads paths, query values and pattern
// parameters back out of them. Push and Replace resolve their argument against the current entry,
// build a new RouteEntry, let sharePages carry over the page identities both locations have in
// common, and finish with changed, which tells the window. Most router calls go through current()
// or init(), so an empty history gains a "/" entry on first use. Route::Match works on segments
// that were split and decoded beforehand, and leaves in rest the point where a nested view takes
// over.
int routeHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes s; false on a malformed escape. plus turns "+" into a space (queries).
bool routeUnescape(std::string_view s, std::string& out, bool plus = false) {
  out.clear();
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // Two digits must follow the percent sign: "a%41" passes (1 + 2 < 4), "a%4" fails.
      if (i + 2 >= s.size()) return false;
      int a = routeHex(s[i + 1]), b = routeHex(s[i + 2]);
      if (a < 0 || b < 0) return false;
      out.push_back(static_cast<char>(a * 16 + b));
      i += 2;
    } else if (plus && c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Bytes a path keeps unescaped: unreserved characters and the sub-delimiters a path allows.
bool pathByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

// Escapes a path that may already hold valid escapes: those stay (hex upper-cased), every other
// byte outside the path set is escaped.
std::string escapePath(std::string_view p) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); i++) {
    auto c = static_cast<unsigned char>(p[i]);
    // Escapes are normalized, not decoded: "%2f" becomes "%2F", while a percent sign without two
    // hex digits becomes "%25".
    if (c == '%' && i + 2 < p.size() && routeHex(p[i + 1]) >= 0 && routeHex(p[i + 2]) >= 0) {
      out.push_back('%');
      out.push_back(kHex[routeHex(p[i + 1])]);
      out.push_back(kHex[routeHex(p[i + 2])]);
      i += 2;
    } else if (pathByte(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Lexical cleaning of an absolute path: repeated slashes collapse, "." and ".." go, no trailing
// slash but for "/" itself.
std::string cleanPath(std::string_view p) {
  // The segments are views into p, joined into a new string at the end. "/a/./b//../c/" leaves a
  // and c, giving "/a/c".
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      // At the root ".." has nothing to remove and is dropped, so "/../a" gives "/a".
      if (!out.empty()) out.pop_back();
    } else {
      out.push_back(seg);
    }
    i = j + 1;
  }
  std::string r;
  for (std::string_view s : out) {
    r += '/';
    r += s;
  }
  return r.empty() ? "/" : r;
}

// The parts of a URL reference.
struct UrlRef {
  // The strings stay as written; parseRef checks their escapes but does not decode them.
  std::string scheme, authority, path, query;
  bool hasAuthority = false, hasQuery = false;
};

bool parseRef(std::string_view s, UrlRef& r) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  // The fragment is never kept.
  if (size_t h = s.find('#'); h != std::string_view::npos) s = s.substr(0, h);
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":" before any "/", "?".
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    std::string_view head = s.substr(0, colon);
    bool scheme = std::isalpha(static_cast<unsigned char>(head[0])) != 0 &&
                  head.find_first_of("/?") == std::string_view::npos;
    for (char c : head)
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
        scheme = false;
    // "a/b:c" has its colon after a slash, so it goes on as a path, while "1a:b" is neither a
    // scheme nor a valid relative path and is rejected.
    if (scheme) {
      r.scheme = std::string(head);
      s = s.substr(colon + 1);
    } else if (head.find_first_of("/?") == std::string_view::npos) {
      // A colon in the first segment of a relative path is not allowed.
      return false;
    }
  }
  if (s.starts_with("//")) {
    s = s.substr(2);
    size_t end = s.find_first_of("/?");
    if (end == std::string_view::npos) end = s.size();
    r.authority = std::string(s.substr(0, end));
    r.hasAuthority = true;
    s = s.substr(end);
  }
  if (size_t q = s.find('?'); q != std::string_view::npos) {
    r.query = std::string(s.substr(q + 1));
    // Kept apart from the text because a bare "?" has an empty query yet still replaces the base's
    // query.
    r.hasQuery = true;
    s = s.substr(0, q);
  }
  r.path = std::string(s);
  // Every escape must be well formed.
  std::string scratch;
  return routeUnescape(r.path, scratch) && routeUnescape(r.query, scratch);
}

// Removes "." and ".." segments (RFC 3986 5.2.4) keeping a trailing slash; cleanPath follows.
std::string mergePaths(std::string_view base, std::string_view ref) {
  if (ref.starts_with("/")) return std::string(ref);
  // This step only joins; dot segments stay in for cleanPath. The last segment of base is
  // replaced: "../c" on "/a/b" gives "/a/../c", later cleaned to "/c".
  size_t slash = base.rfind('/');
  std::string dir = slash == std::string_view::npos ? "/" : std::string(base.substr(0, slash + 1));
  return dir + std::string(ref);
}

}  // namespace

Resolved resolveLocation(std::string_view ref, std::string_view base) {
  Resolved out;
  UrlRef r;
  if (!parseRef(ref, r)) return out;
  std::string_view basePath = base, baseQuery;
  if (size_t q = base.find('?'); q != std::string_view::npos) {
    basePath = base.substr(0, q);
    baseQuery = base.substr(q + 1);
  }
  std::string path, query;
  // A scheme or host is dropped, leaving the path and query: "//h/x?y=1" resolves to "/x?y=1"
  // whatever the base.
  if (!r.scheme.empty() || r.hasAuthority) {
    path = r.path;
    query = r.query;
  } else if (r.path.empty()) {
    path = std::string(basePath);
    // "?tab=2" on "/a?tab=1" gives "/a?tab=2"; an empty reference or a bare fragment gives the
    // base back, which Push then ignores as unchanged.
    query = r.hasQuery ? r.query : std::string(baseQuery);
  } else {
    path = mergePaths(basePath, r.path);
    query = r.query;
  }
  // The added slash makes each path absolute, and cleanPath collapses a doubled one. Cleaning sees
  // the text before any decoding, so an escaped slash does not split its segment.
  out.path = escapePath(cleanPath("/" + path));
  out.loc = query.empty() ? out.path : out.path + "?" + query;
  out.ok = true;
  return out;
}

std::vector<std::string> pathParts(std::string_view path, bool decoded) {
  while (path.starts_with("/")) path.remove_prefix(1);
  while (path.ends_with("/")) path.remove_suffix(1);
  std::vector<std::string> out;
  // "/" has no segments, rather than one empty segment.
  if (path.empty()) return out;
  size_t i = 0;
  while (true) {
    size_t j = path.find('/', i);
    std::string_view seg = path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    std::string d;
    // Decoding after the split keeps "a%2Fb" as the single segment "a/b". A segment with a
    // malformed escape is kept as written.
    if (decoded && routeUnescape(seg, d))
      out.push_back(std::move(d));
    else
      out.emplace_back(seg);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

// Relative text such as "a/b" and the empty string count as paths too.
bool isPath(std::string_view text) {
  UrlRef r;
  if (!parseRef(text, r)) return false;
  return r.scheme.empty() && !r.hasAuthority;
}

std::string queryValue(std::string_view loc, std::string_view name) {
  size_t q = loc.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = loc.substr(q + 1);
  std::string key, value;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    // A name without "=" has an empty value, which callers can't tell from an absent one.
    std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // A pair whose name or value doesn't decode is skipped and the search goes on, so a later pair
    // with the same name can still answer.
    if (!routeUnescape(k, key, true) || key != name) continue;
    if (!routeUnescape(v, value, true)) continue;
    return value;
  }
  return {};
}

// ---- entries ----

uint64_t RouteEntry::pageAt(Router& r, size_t level) {
  while (pages.size() <= level) pages.push_back(++r.pages);
  // The counter is raised before use, so identities start at 1 and 0 can stand for no page. Lower
  // levels that had none get theirs on the way.
  return pages[level];
}

std::string RouteEntry::path() const {
  // escapePath writes a literal question mark in the path as "%3F", so the first "?" starts the
  // query.
  size_t q = loc.find('?');
  return q == std::string::npos ? loc : loc.substr(0, q);
}

namespace {

// The page identities and layout counts a new entry at path shares with the current entry.
void sharePages(const RouteEntry& from, const std::string& path, RouteEntry& to) {
  // When only the query differs every level is shared, so the views see no page change.
  if (from.path() == path) {
    to.pages = from.pages;
    to.layouts = from.layouts;
    return;
  }
  std::vector<std::string> a = pathParts(from.path(), false), b = pathParts(path, false);
  size_t i = 0;
  // Level i is shared while both paths agree on the k leading segments its layout page owns. From
  // "/docs/a" with pages {3, 7} and layouts {1} to "/docs/b", level 0 is shared and the new entry
  // starts with pages {3}; level 1 gets a fresh identity when first asked for.
  for (; i < from.pages.size() && i < from.layouts.size(); i++) {
    int k = from.layouts[i];
    // An unknown count (-1) ends the sharing, and the size checks keep the comparison below inside
    // both vectors.
    if (k < 0 || a.size() < static_cast<size_t>(k) || b.size() < static_cast<size_t>(k)) break;
    if (!std::equal(a.begin(), a.begin() + k, b.begin())) break;
  }
  to.pages.assign(from.pages.begin(), from.pages.begin() + static_cast<std::ptrdiff_t>(i));
  to.layouts.assign(from.layouts.begin(), from.layouts.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

void Router::init() {
  if (!entries.empty()) return;
  auto e = std::make_shared<RouteEntry>();
  e->loc = "/";
  entries.push_back(std::move(e));
  at = 0;
}

RouteEntry& Router::current() {
  init();
  // Keeps the index valid for the access below; init has made sure there is at least one entry.
  at = std::clamp(at, 0, static_cast<int>(entries.size()) - 1);
  return *entries[static_cast<size_t>(at)];
}

void Router::Push(std::string_view location) {
  RouteEntry& cur = current();
  Resolved r = resolveLocation(location, cur.loc);
  // A location that doesn't parse, or equals the current one, leaves the history and its forward
  // entries untouched.
  if (!r.ok || r.loc == cur.loc) return;
  auto e = std::make_shared<RouteEntry>();
  e->loc = r.loc;
  sharePages(cur, r.path, *e);
  // The forward entries go before the new one is appended; cur stays valid because its entry is
  // the last one kept.
  entries.resize(static_cast<size_t>(at) + 1);
  entries.push_back(std::move(e));
  // At 100 entries a push makes 101, so the oldest is erased and at becomes 99.
  if (entries.size() > kMaxEntries)
    entries.erase(entries.begin(),
                  entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - kMaxEntries));
  at = static_cast<int>(entries.size()) - 1;
  changed();
}

void Router::Replace(std::string_view location) {
  // Read before current() is called, since that would create the "/" entry. On an empty history
  // the new location becomes the first entry, even when it is "/".
  bool empty = entries.empty();
  Resolved r = resolveLocation(location, empty ? std::string_view("/") : std::string_view(current().loc));
  if (!r.ok) return;
  if (!empty && r.loc == current().loc) return;
  auto e = std::make_shared<RouteEntry>();
  e->loc = r.loc;
  if (!empty) {
    RouteEntry& cur = current();
    sharePages(cur, r.path, *e);
    // The title must be taken before the slot is overwritten, because cur refers to the entry in
    // that slot. It carries over only while the path stays the same.
    if (cur.path() == r.path) e->title = cur.title;
    entries[static_cast<size_t>(at)] = std::move(e);
  } else {
    entries.push_back(std::move(e));
    at = 0;
  }
  changed();
}

void Router::Go(int n) {
  init();
  int last = static_cast<int>(entries.size()) - 1;
  // The sum is made in 64 bits so that an extreme n can't overflow. With at 2 and last 3, n = 5
  // gives 7, clamped to 3.
  int target = std::max(std::min(static_cast<int64_t>(at) + n, static_cast<int64_t>(last)), int64_t{0});
  if (target == at) return;
  at = target;
  changed();
}

bool Router::CanGoBack() {
  init();
  return at > 0;
}

bool Router::CanGoForward() {
  init();
  return at < static_cast<int>(entries.size()) - 1;
}

std::string Router::Path() { return current().path(); }
std::string Router::Location() { return current().loc; }
std::string Router::Query(std::string_view name) { return queryValue(current().loc, name); }
std::string Router::Title() { return current().title; }

void Router::changed() {
  if (link == nullptr) return;
  Engine* rt = nullptr;
  {
    // The lock covers just the read of the pointer. With no engine, or a closed one, the history
    // has still changed but no frame is asked for.
    std::lock_guard lock(link->mu);
    rt = link->rt;
  }
  if (rt == nullptr || rt->closed) return;
  if (rt->inFrame)
    rt->consumed = true;
  else
    rt->requestFrame();
}

// ---- routes ----

bool Route::Match(std::string_view pattern) {
  std::vector<std::string> pat = pathParts(pattern, false);
  // Parameters are collected here and stored on success, so a failed match leaves params and rest
  // from the previous one in place.
  Params bound;
  for (size_t i = 0; i < pat.size(); i++) {
    const std::string& p = pat[i];
    bool param = p.size() >= 2 && p.front() == '{' && p.back() == '}';
    std::string name = param ? p.substr(1, p.size() - 2) : std::string();
    if (param && name.size() >= 3 && name.ends_with("...")) {
      if (i + 1 != pat.size()) Fatal("ui: {" + name + "} does not end the pattern " + std::string(pattern));
      std::string joined;
      // "/files/{p...}" on files, a, b binds p to "a/b" and sets rest to 1. On files alone it
      // still matches, with p empty.
      for (size_t j = i; j < segments.size(); j++) {
        if (j > i) joined += '/';
        joined += segments[j];
      }
      bound.emplace_back(name.substr(0, name.size() - 3), joined);
      rest = static_cast<int>(std::min(i, segments.size()));
      params = std::move(bound);
      return true;
    }
    if (i >= segments.size()) return false;
    if (param) {
      bound.emplace_back(name, segments[i]);
    } else if (p != segments[i]) {
      return false;
    }
  }
  // Without a rest parameter the lengths must agree: "/users" does not match users, 7.
  if (pat.size() != segments.size()) return false;
  params = std::move(bound);
  // Marks that nothing is left for a nested view; Route::View stops the program on this value.
  rest = -1;
  return true;
}

std::string Route::Param(std::string_view name) const {
  // Searching backwards lets a nested route's parameter hide an outer one of the same name.
  for (auto it = params.rbegin(); it != params.rend(); ++it)
    if (it->first == name) return it->second;
  for (auto it = base.rbegin(); it != base.rend(); ++it)
    if (it->first == name) return it->second;
  return {};
}

std::string Route::Query(std::string_view name) const {
  return entry ? queryValue(entry->loc, name) : std::string();
}

std::string Route::Path() const {
  // The segments are decoded, so unlike Router::Path the result isn't escaped, and in a nested
  // route it holds just the part below the outer match.
  std::string out = "/";
  for (size_t i = 0; i < segments.size(); i++) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

void Route::Title(std::string_view title) {
  // Stored on the history entry, so the title is still there when the user returns to it.
  if (entry) entry->title = std::string(title);
}

Element Route::Page() const {
  // The element belongs to one build pass; a Route kept beyond it has an older epoch and gets the
  // zero Element.
  if (rt == nullptr || rt->closed || !rt->inFrame || rt->epoch != pageEpoch) return {};
  return page;
}

Router* RouterOf(Context& c) {
  Engine* rt = c.runtime();
  if (rt == nullptr || c.build() == nullptr) return nullptr;
  // buildPage sets this around the page function of a visible page and restores it afterwards.
  return widgetState(rt).router;
}

}  // namespace navo::ui
