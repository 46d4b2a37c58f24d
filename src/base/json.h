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

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace base {

using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in parsed text; deeper documents fail to parse, so that
// walking one recursively (dumping, copying, comparing) stays within any thread's stack.
inline constexpr size_t kMaxJsonDepth = 1000;

// Parses text in time linear in its length; fails with the parser's message prefixed by "json: "
// (deeper nesting than kMaxJsonDepth: "json: nesting deeper than 1000 levels"). A key repeated in
// one object keeps its first place and takes the last value. No exceptions escape.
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

// ---- strings that are not UTF-8 ----
// JSON text holds Unicode only, while file names and other bytes the program keeps need not be
// UTF-8. A record keeps such a string as a readable stand-in where the string belongs, and its
// exact bytes under one member of the record (its name chosen by the file, "pelkoBytes" in
// state.json):
//   {"keys": {<pointer>: <Base64>, ...}, "values": {<pointer>: <Base64>, ...}}
// "keys" lists object keys that were replaced, "values" strings that were; each pointer
// (RFC 6901) is relative to the record and spelled with the stand-in keys. Readers that do not
// know the member see the stand-ins; the member is written only when needed.

// The stand-in: each byte that is not part of valid UTF-8 becomes U+FFFD followed by its value
// as two upper-case hexadecimal digits ("caf\xE9" -> "caf\uFFFDE9"), so different names keep
// different stand-ins. Valid UTF-8 is returned unchanged.
std::string StandInUTF8(std::string_view s);
// One pointer token: "~" -> "~0", "/" -> "~1".
std::string PointerToken(std::string_view key);
std::string ParsePointerToken(std::string_view token);
// The stand-in of a key that must differ from every key `taken` answers true for: the stand-in,
// else the stand-in with "~2", "~3", ... appended (only a name holding a real U+FFFD followed by
// hexadecimal digits beside its own stand-in needs that).
std::string UniqueStandIn(std::string_view key, const std::function<bool(const std::string&)>& taken);
// Replaces every string and key in `record` (an object) that is not valid UTF-8 by its stand-in
// and records its bytes under `member`; a record without such strings gets no member.
void KeepBytes(Json& record, std::string_view member);
// Puts the bytes recorded under `member` back and removes the member. A malformed member is an
// error naming it.
Status RestoreBytes(Json& record, std::string_view member);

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
