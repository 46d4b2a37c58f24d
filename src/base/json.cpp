#include "base/json.h"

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

Result<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return Failf("json: {}", e.what());
  }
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
