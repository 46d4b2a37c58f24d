#include "base/json.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/strings.h"

namespace base {

namespace {

// Go's encoder escapes <, > and & inside strings, and U+2028/U+2029 everywhere. Outside strings
// JSON text never contains those characters, so escaping the whole dump is safe.
std::string EscapeForHTML(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
               (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Dump(const Json& value, int indent) {
  try {
    // Invalid UTF-8 in strings is written as U+FFFD, as Go does, instead of throwing.
    return EscapeForHTML(value.dump(indent, ' ', false, Json::error_handler_t::replace));
  } catch (const std::exception& e) {
    return "null";
  }
}

Status WrongType(std::string_view key, std::string_view kind) {
  return Failf("json: field {}: expected {}", key, kind);
}

}  // namespace

namespace {

// Builds the document from the parser's events. nlohmann's own builder inserts each key through
// the ordered map's linear search (quadratic in an object's key count) and grows the map's vector
// by copying its members, whole subtrees included (deep recursion on nested input). Here an
// object's members are staged in a vector that moves them, looked up through a hash table once
// the object passes a few keys, and moved into a map reserved to its final size when it closes.
// Nesting is limited so that no later recursive walk (dump, copy, compare) runs out of stack.
class DomBuilder {
 public:
  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return Put(Json(v)); }
  bool string(std::string& v) { return Put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return Put(Json(std::move(v))); }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool key(std::string& k) {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }
  Json take() { return std::move(root_); }

 private:
  // Objects up to this many keys find a repeated key by a linear search, cheaper than hashing.
  static constexpr size_t kLinearKeys = 8;

  using Member = std::pair<std::string, Json>;
  struct Frame {
    bool object = false;
    Json array;                   // an array being built
    std::vector<Member> members;  // an object's members in first-seen order
    std::string key;              // the key whose value comes next
    // Past kLinearKeys members: an open-addressing table of member positions + 1 (0 = empty),
    // probed linearly from the key's hash, at most half full.
    std::vector<uint32_t> slots;
  };
  bool Open(bool object) {
    if (frames_.size() >= kMaxJsonDepth) {
      error_ = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
      return false;
    }
    Frame& f = frames_.emplace_back();
    f.object = object;
    if (!object) f.array = Json::array();
    return true;
  }

  bool Close() {
    Frame& f = frames_.back();
    Json done;
    if (f.object) {
      done = Json::object();
      auto& map = done.get_ref<Json::object_t&>();
      // The map's own vector, filled without its per-key search: the keys are already unique.
      auto& items = static_cast<std::vector<Json::object_t::value_type>&>(map);
      items.reserve(f.members.size());
      for (Member& m : f.members) items.emplace_back(std::move(m.first), std::move(m.second));
    } else {
      done = std::move(f.array);
    }
    frames_.pop_back();
    return Put(std::move(done));
  }

  // Places a finished value in the open container, or as the document.
  bool Put(Json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = frames_.back();
    if (!f.object) {
      f.array.get_ref<Json::array_t&>().push_back(std::move(v));
      return true;
    }
    // A repeated key keeps its first place and takes the last value.
    if (Json* same = Find(f, f.key)) {
      *same = std::move(v);
      return true;
    }
    f.members.emplace_back(std::move(f.key), std::move(v));
    if (!f.slots.empty() && f.members.size() * 2 <= f.slots.size()) {
      Slot(f, f.members.back().first) = static_cast<uint32_t>(f.members.size());
    } else if (f.members.size() > kLinearKeys) {
      // (Re)build the table at twice the size: insertion stays linear over the object.
      f.slots.assign(std::max<size_t>(64, f.slots.size() * 2), 0);
      for (size_t i = 0; i < f.members.size(); ++i) Slot(f, f.members[i].first) = static_cast<uint32_t>(i + 1);
    }
    return true;
  }

  // The slot holding key k, or the empty slot where it belongs.
  static uint32_t& Slot(Frame& f, std::string_view k) {
    const size_t mask = f.slots.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(k) & mask;; i = (i + 1) & mask) {
      uint32_t& s = f.slots[i];
      if (s == 0 || f.members[s - 1].first == k) return s;
    }
  }

  Json* Find(Frame& f, std::string_view k) {
    if (!f.slots.empty()) {
      uint32_t s = Slot(f, k);
      return s == 0 ? nullptr : &f.members[s - 1].second;
    }
    for (Member& m : f.members) {
      if (m.first == k) return &m.second;
    }
    return nullptr;
  }

  std::vector<Frame> frames_;
  Json root_;
  std::string error_;
};

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  DomBuilder dom;
  try {
    if (Json::sax_parse(text.begin(), text.end(), &dom)) return dom.take();
  } catch (const std::exception& e) {
    return Failf("json: {}", e.what());
  }
  return Failf("json: {}", dom.error().empty() ? "invalid document" : dom.error());
}

std::string DumpJson(const Json& value) { return Dump(value, 2); }
std::string DumpJsonCompact(const Json& value) { return Dump(value, -1); }

const Json* Member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const Json* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& k = it.key();
    if (k == key) {  // an exact match wins over every other spelling
      folded = &it.value();
      break;
    }
    // Among keys that differ only in case the last one wins, as when Go's decoder assigns each.
    if (EqualFoldASCII(k, key)) folded = &it.value();
  }
  if (folded == nullptr || folded->is_null()) return nullptr;
  return folded;
}

Status Read(const Json& obj, std::string_view key, std::string& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_string()) return WrongType(key, "string");
  out = v->get_ref<const std::string&>();
  return Ok();
}

Status Read(const Json& obj, std::string_view key, bool& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_boolean()) return WrongType(key, "boolean");
  out = v->get<bool>();
  return Ok();
}

Status Read(const Json& obj, std::string_view key, int64_t& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return Ok();
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return WrongType(key, "integer");
    out = v->get<int64_t>();
    return Ok();
  }
  return WrongType(key, "integer");
}

Status Read(const Json& obj, std::string_view key, int& out) {
  int64_t wide = out;
  TRY(Read(obj, key, wide));
  if (wide < INT32_MIN || wide > INT32_MAX) return WrongType(key, "integer");
  out = static_cast<int>(wide);
  return Ok();
}

Status Read(const Json& obj, std::string_view key, double& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_number()) return WrongType(key, "number");
  out = v->get<double>();
  return Ok();
}

Status Read(const Json& obj, std::string_view key, std::vector<std::string>& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_array()) return WrongType(key, "array of strings");
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const Json& item : *v) {
    if (!item.is_string()) return WrongType(key, "array of strings");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return Ok();
}

Status Read(const Json& obj, std::string_view key, std::map<std::string, std::string>& out) {
  const Json* v = Member(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_object()) return WrongType(key, "object of strings");
  std::map<std::string, std::string> items;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it.value().is_string()) return WrongType(key, "object of strings");
    items[it.key()] = it.value().get<std::string>();
  }
  out = std::move(items);
  return Ok();
}

void SetIfNotEmpty(Json& obj, std::string_view key, const std::string& value) {
  if (!value.empty()) obj[std::string(key)] = value;
}

void SetIfTrue(Json& obj, std::string_view key, bool value) {
  if (value) obj[std::string(key)] = true;
}

void SetIfNotZero(Json& obj, std::string_view key, int64_t value) {
  if (value != 0) obj[std::string(key)] = value;
}

void SetIfNotZero(Json& obj, std::string_view key, double value) {
  if (value != 0) obj[std::string(key)] = value;
}

void SetIfNotEmpty(Json& obj, std::string_view key, const std::vector<std::string>& value) {
  if (!value.empty()) obj[std::string(key)] = value;
}

Json SortedObject(const std::map<std::string, std::string>& value) {
  Json obj = Json::object();
  for (const auto& [k, v] : value) obj[k] = v;  // std::map iterates in byte order
  return obj;
}

}  // namespace base

// ---- strings that are not UTF-8 ----

namespace base {

std::string StandInUTF8(std::string_view s) {
  if (ValidUTF8(s)) return std::string(s);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeRune(s, i);
    if (d.rune == kRuneError && d.size == 1 &&
        !(s.size() - i >= 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\xEF\xBF\xBD";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
      continue;
    }
    out.append(s.substr(i, static_cast<size_t>(d.size)));
    i += static_cast<size_t>(d.size);
  }
  return out;
}

std::string PointerToken(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

std::string ParsePointerToken(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

namespace {

struct BytesMap {
  Json keys = Json::object();
  Json values = Json::object();
};

void KeepIn(Json& node, const std::string& ptr, BytesMap& map) {
  if (node.is_string()) {
    const auto& s = node.get_ref<const std::string&>();
    if (!ValidUTF8(s)) {
      map.values[ptr] = Base64Encode(s);
      node = StandInUTF8(s);
    }
    return;
  }
  if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i) KeepIn(node[i], ptr + "/" + std::to_string(i), map);
    return;
  }
  if (!node.is_object()) return;
  bool renamed = false;
  for (auto it = node.begin(); it != node.end(); ++it) renamed = renamed || !ValidUTF8(it.key());
  if (renamed) {
    Json rebuilt = Json::object();  // same order, stand-in keys
    for (auto it = node.begin(); it != node.end(); ++it) {
      std::string k = it.key();
      if (!ValidUTF8(k)) {
        k = UniqueStandIn(it.key(), [&](const std::string& c) { return rebuilt.contains(c) || node.contains(c); });
      }
      if (k != it.key()) map.keys[ptr + "/" + PointerToken(k)] = Base64Encode(it.key());
      rebuilt[k] = std::move(it.value());
    }
    node = std::move(rebuilt);
  }
  for (auto it = node.begin(); it != node.end(); ++it) {
    KeepIn(it.value(), ptr + "/" + PointerToken(it.key()), map);
  }
}

// The tokens of a pointer ("" is the record itself).
Result<std::vector<std::string>> PointerTokens(std::string_view ptr) {
  std::vector<std::string> out;
  if (ptr.empty()) return out;
  if (ptr[0] != '/') return Failf("invalid pointer {}", Quote(ptr));
  size_t start = 1;
  for (;;) {
    size_t slash = ptr.find('/', start);
    out.push_back(ParsePointerToken(ptr.substr(start, slash == std::string_view::npos ? ptr.npos : slash - start)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The node a pointer names, or null.
Json* Walk(Json& record, const std::vector<std::string>& tokens, size_t count) {
  Json* node = &record;
  for (size_t i = 0; i < count; ++i) {
    const std::string& t = tokens[i];
    if (node->is_object()) {
      auto it = node->find(t);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      int64_t n = 0;
      if (!ParseInt(t, n) || n < 0 || static_cast<uint64_t>(n) >= node->size()) return nullptr;
      node = &(*node)[static_cast<size_t>(n)];
    } else {
      return nullptr;
    }
  }
  return node;
}

}  // namespace

std::string UniqueStandIn(std::string_view key, const std::function<bool(const std::string&)>& taken) {
  const std::string base = StandInUTF8(key);
  std::string k = base;
  for (int n = 2; taken(k); ++n) k = base + "~" + std::to_string(n);
  return k;
}

void KeepBytes(Json& record, std::string_view member) {
  if (!record.is_object()) return;
  record.erase(std::string(member));
  BytesMap map;
  KeepIn(record, "", map);
  if (map.keys.empty() && map.values.empty()) return;
  Json m = Json::object();
  if (!map.keys.empty()) m["keys"] = std::move(map.keys);
  if (!map.values.empty()) m["values"] = std::move(map.values);
  record[std::string(member)] = std::move(m);
}

Status RestoreBytes(Json& record, std::string_view member) {
  if (!record.is_object()) return Ok();
  auto found = record.find(std::string(member));
  if (found == record.end()) return Ok();
  Json m = std::move(*found);
  record.erase(std::string(member));
  auto bad = [&](std::string_view why) { return Failf("json: field {}: {}", member, why); };
  if (m.is_null()) return Ok();
  if (!m.is_object()) return bad("expected object");
  // Values first: their pointers are spelled with the stand-in keys.
  if (auto v = m.find("values"); v != m.end() && !v->is_null()) {
    if (!v->is_object()) return bad("expected object");
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (!it.value().is_string()) return bad("expected string");
      auto tokens = PointerTokens(it.key());
      if (!tokens) return bad(tokens.error().Message());
      Json* node = Walk(record, *tokens, tokens->size());
      if (node == nullptr || !node->is_string()) return bad("no string at " + it.key());
      auto bytes = Base64Decode(it.value().get_ref<const std::string&>());
      if (!bytes) return bad(bytes.error().Message());
      *node = std::move(*bytes);
    }
  }
  if (auto k = m.find("keys"); k != m.end() && !k->is_null()) {
    if (!k->is_object()) return bad("expected object");
    struct Rename {
      std::vector<std::string> tokens;
      std::string bytes;
    };
    std::vector<Rename> renames;
    for (auto it = k->begin(); it != k->end(); ++it) {
      if (!it.value().is_string()) return bad("expected string");
      auto tokens = PointerTokens(it.key());
      if (!tokens || tokens->empty()) return bad("invalid pointer " + Quote(it.key()));
      auto bytes = Base64Decode(it.value().get_ref<const std::string&>());
      if (!bytes) return bad(bytes.error().Message());
      renames.push_back({std::move(*tokens), std::move(*bytes)});
    }
    // Deepest first, so the pointers of outer keys still name their objects.
    std::stable_sort(renames.begin(), renames.end(),
                     [](const Rename& a, const Rename& b) { return a.tokens.size() > b.tokens.size(); });
    for (Rename& r : renames) {
      Json* parent = Walk(record, r.tokens, r.tokens.size() - 1);
      const std::string& from = r.tokens.back();
      if (parent == nullptr || !parent->is_object() || !parent->contains(from)) {
        return bad("no key at the pointer");
      }
      if (parent->contains(r.bytes)) return bad("a restored name clashes with another name");
      Json rebuilt = Json::object();
      for (auto it = parent->begin(); it != parent->end(); ++it) {
        rebuilt[it.key() == from ? r.bytes : it.key()] = std::move(it.value());
      }
      *parent = std::move(rebuilt);
    }
  }
  return Ok();
}

}  // namespace base
