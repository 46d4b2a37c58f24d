// JSON helpers over nlohmann::ordered_json for the program's files:
// - writing: fields in declared order (ordered_json keeps insertion order), omit-when-empty
//   through SetIf*, maps with sorted keys, two-space indent, no final newline, and "<", ">", "&",
//   U+2028 and U+2029 inside strings escaped as \u003c, \u003e, \u0026, \u2028, \u2029 (the
//   escaping Go's encoder applies, so our files read the same as those written by Go tools and
//   stay safe to embed in HTML); readers accept either form.
// - reading: object keys matched case-insensitively (an exact match wins), a missing or null key
//   keeps the caller's default, unknown keys are ignored, a value of the wrong type is an error
//   naming the key.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace base {

using Json = nlohmann::ordered_json;

// Parses text; fails with the parser's message prefixed by "json: ". No exceptions escape.
Result<Json> ParseJson(std::string_view text);
// Two-space indent, no final newline, escaping as described above.
std::string DumpJson(const Json& value);
// One line, no spaces, same escaping.
std::string DumpJsonCompact(const Json& value);

// The member of an object whose key equals `key`, exactly or else ignoring ASCII case; null when
// missing, when the value is JSON null, or when `obj` is not an object.
const Json* Member(const Json& obj, std::string_view key);

// Reads into `out` when present and not null; keeps `out` otherwise. Wrong types fail with
// "json: field <key>: expected <kind>".
Status Read(const Json& obj, std::string_view key, std::string& out);
Status Read(const Json& obj, std::string_view key, bool& out);
Status Read(const Json& obj, std::string_view key, int& out);
Status Read(const Json& obj, std::string_view key, int64_t& out);
Status Read(const Json& obj, std::string_view key, double& out);
Status Read(const Json& obj, std::string_view key, std::vector<std::string>& out);
Status Read(const Json& obj, std::string_view key, std::map<std::string, std::string>& out);

// Omit-when-empty setters: nothing is written for "", false, 0, an empty list or map.
void SetIfNotEmpty(Json& obj, std::string_view key, const std::string& value);
void SetIfTrue(Json& obj, std::string_view key, bool value);
void SetIfNotZero(Json& obj, std::string_view key, int64_t value);
void SetIfNotZero(Json& obj, std::string_view key, double value);
// An int would be ambiguous between the two above.
inline void SetIfNotZero(Json& obj, std::string_view key, int value) {
  SetIfNotZero(obj, key, static_cast<int64_t>(value));
}
void SetIfNotEmpty(Json& obj, std::string_view key, const std::vector<std::string>& value);
// A map written with its keys sorted (byte order).
Json SortedObject(const std::map<std::string, std::string>& value);

}  // namespace base
