// keybindings.json: stripping comments, parsing entries, and chord lookup.
#include "oskel/keymap/keymap.h"

#include <algorithm>
#include <set>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"

namespace oskel::keymap {
namespace {

// Copies the string that begins at text[i] (a double quote) to out; returns the index after it.
// A string that never ends runs to the end of the text.
size_t CopyString(std::string_view text, size_t i, std::string& out) {
  size_t start = i++;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    ++i;
    if (c == '"') break;
  }
  if (i > text.size()) i = text.size();
  out.append(text.substr(start, i - start));
  return i;
}

std::string StripComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = CopyString(text, i, out);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t nl = text.find('\n', i + 2);
      i = nl == std::string_view::npos ? text.size() : nl;  // the line feed is kept
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string StripTrailingCommas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = CopyString(text, i, out);
      continue;
    }
    if (c == ',') {
      size_t j = i + 1;
      while (j < text.size() && IsJsonBlank(text[j])) ++j;
      if (j < text.size() && (text[j] == ']' || text[j] == '}')) {
        ++i;  // dropped
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// The deepest nesting of lists and objects outside strings. Values nested far deeper than any
// keybindings file needs would exhaust the stack when the "args" text is written back out.
int NestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

size_t SkipBlank(std::string_view text, size_t i) {
  while (i < text.size() && IsJsonBlank(text[i])) ++i;
  return i;
}

// The index after the string that begins at text[i] (a double quote).
size_t SkipString(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The index after the value that begins at text[i]; the text is known to be valid JSON.
size_t SkipValue(std::string_view text, size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return SkipString(text, i);
  if (text[i] == '[' || text[i] == '{') {
    int depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        i = SkipString(text, i);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < text.size() && !IsJsonBlank(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}') ++i;
  return i;
}

// The text of each entry's "args" value as written, one per element of the top-level list (none
// when an element is not an object or has no such key). Keys match as base::Member matches them:
// an exact "args" wins (the last one), else the last key equal ignoring case. `text` has already
// parsed as JSON.
std::vector<std::optional<std::string_view>> ArgsTexts(std::string_view text) {
  std::vector<std::optional<std::string_view>> out;
  size_t i = SkipBlank(text, 0);
  if (i >= text.size() || text[i] != '[') return out;
  i = SkipBlank(text, i + 1);
  while (i < text.size() && text[i] != ']') {
    std::optional<std::string_view> exact, folded;
    if (text[i] == '{') {
      i = SkipBlank(text, i + 1);
      while (i < text.size() && text[i] == '"') {
        size_t end = SkipString(text, i);
        std::string_view raw = text.substr(i, end - i);
        std::string name;
        if (auto k = base::ParseJson(raw); k && k->is_string()) name = k->get<std::string>();
        i = SkipBlank(text, end);
        if (i < text.size() && text[i] == ':') ++i;
        i = SkipBlank(text, i);
        size_t vend = SkipValue(text, i);
        std::string_view value = text.substr(i, vend - i);
        if (name == "args") exact = value;
        else if (base::EqualFoldASCII(name, "args")) folded = value;
        i = SkipBlank(text, vend);
        if (i < text.size() && text[i] == ',') i = SkipBlank(text, i + 1);
      }
      if (i < text.size() && text[i] == '}') ++i;
    } else {
      i = SkipValue(text, i);
    }
    out.push_back(exact ? exact : folded);
    i = SkipBlank(text, i);
    if (i < text.size() && text[i] == ',') i = SkipBlank(text, i + 1);
  }
  return out;
}

bool SameStrokes(const std::vector<Stroke>& a, const std::vector<Stroke>& b) { return a == b; }

bool StartsWith(const std::vector<Stroke>& keys, const std::vector<Stroke>& typed) {
  if (keys.size() < typed.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i)
    if (!(keys[i] == typed[i])) return false;
  return true;
}

}  // namespace

std::string StripJSONC(std::string_view text) { return StripTrailingCommas(StripComments(text)); }

std::string Path(std::string_view settings_path) {
  if (settings_path.empty()) return "";
  return base::filepath::Join(base::filepath::Dir(settings_path), "keybindings.json");
}

base::Result<Map> Parse(std::string_view text) {
  std::string clean = StripJSONC(text);
  Map map;
  if (base::TrimSpace(clean).empty()) return map;
  if (NestingDepth(clean) > kMaxJsonDepth) return base::Fail("json: keybindings nest too deeply");
  base::Json doc = TRY(base::ParseJson(clean));
  if (!doc.is_array()) {
    if (doc.is_null()) return map;  // "null" decodes as an empty list
    return base::Fail("json: keybindings must be a list of objects");
  }
  // "args" is kept as written ("1.10" stays "1.10", long integers keep every digit), so it is
  // taken from the text rather than from the parsed value.
  const std::vector<std::optional<std::string_view>> argsTexts = ArgsTexts(clean);
  if (argsTexts.size() != doc.size()) return base::Fail("json: keybindings: cannot read the list");
  for (size_t i = 0; i < doc.size(); ++i) {
    const base::Json& e = doc[i];
    if (e.is_null()) continue;
    if (!e.is_object()) return base::Failf("json: keybindings entry {}: expected object", i);
    std::string key, command, when;
    TRY(base::Read(e, "key", key));
    TRY(base::Read(e, "command", command));
    TRY(base::Read(e, "when", when));
    std::string args;
    if (argsTexts[i]) args = std::string(*argsTexts[i]);
    if (command.empty()) continue;
    auto keys = ParseKeys(key);
    if (!keys) {
      map.Errors.push_back(fmt::format("{}: {}", base::Quote(key), keys.error().Message()));
      continue;
    }
    std::shared_ptr<const keymap::When> clause;
    if (!base::TrimSpace(when).empty()) {
      auto parsed = ParseWhen(when);
      if (!parsed) {
        map.Errors.push_back(fmt::format("{}: {}", base::Quote(when), parsed.error().Message()));
        continue;
      }
      clause = std::make_shared<const keymap::When>(std::move(*parsed));
    }
    map.Bindings.push_back(Binding{std::move(*keys), std::move(command), std::move(args), std::move(clause)});
  }
  return map;
}

base::Result<Map> Load(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) {
    if (base::Is(text.error(), base::kNotExist)) return Map{};
    return std::unexpected(text.error());
  }
  return Parse(*text);
}

LookupResult Map::Lookup(const std::vector<Stroke>& typed, const Predicate& pred) const {
  std::set<std::string, std::less<>> removed;
  const Binding* result = nullptr;
  bool pending = false;
  for (auto it = Bindings.rbegin(); it != Bindings.rend(); ++it) {
    const Binding& b = *it;
    if (b.Removal()) {
      if (b.Keys.empty() || SameStrokes(b.Keys, typed)) removed.insert(b.Command.substr(1));
      continue;
    }
    if (removed.contains(b.Command)) continue;
    if (!StartsWith(b.Keys, typed)) continue;
    if (!keymap::Eval(b.When.get(), pred)) continue;
    if (b.Keys.size() > typed.size()) {
      pending = true;
    } else if (result == nullptr) {
      result = &b;
    }
  }
  if (pending) return {nullptr, true};
  return {result, false};
}

bool Map::Binds(const Stroke& stroke) const {
  for (const Binding& b : Bindings)
    if (!b.Keys.empty() && b.Keys[0] == stroke) return true;
  return false;
}

bool Map::Removes(const std::vector<std::string>& commands) const {
  for (const Binding& b : Bindings) {
    if (!b.Removal()) continue;
    std::string_view name = std::string_view(b.Command).substr(1);
    for (const std::string& c : commands)
      if (c == name) return true;
  }
  return false;
}

std::optional<std::vector<Stroke>> Map::Last(const std::vector<std::string>& commands) const {
  for (auto it = Bindings.rbegin(); it != Bindings.rend(); ++it) {
    if (it->When || !it->Args.empty()) continue;
    for (const std::string& c : commands)
      if (c == it->Command) return it->Keys;
  }
  return std::nullopt;
}

LookupResult Lookup(const Map* map, const std::vector<Stroke>& typed, const Predicate& pred) {
  return map ? map->Lookup(typed, pred) : LookupResult{};
}
bool Binds(const Map* map, const Stroke& stroke) { return map && map->Binds(stroke); }
bool Removes(const Map* map, const std::vector<std::string>& commands) {
  return map && map->Removes(commands);
}
std::optional<std::vector<Stroke>> Last(const Map* map, const std::vector<std::string>& commands) {
  return map ? map->Last(commands) : std::nullopt;
}

}  // namespace oskel::keymap
