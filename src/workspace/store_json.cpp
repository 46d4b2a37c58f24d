// The two file formats of the store: sessions.json (indented, one object per session) and the
// compact snapshot form used by checkpoints and digests. Written by hand rather than through a
// JSON tree: a snapshot may hold 64 MiB of file content, and copying it through a tree would
// double the memory and time of every save.
#include <array>
#include <cstring>

#include "base/json.h"
#include "base/strings.h"
#include "workspace/store.h"

namespace workspace {
namespace {

// The position of a character is its 6-bit value. base64Encode indexes the string directly and
// base64Decode builds its reverse table from it, so the two directions cannot drift apart.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A JSON string with the escaping of the program's files.
void appendString(std::string& out, std::string_view s) {
  bool plain = true;
  for (unsigned char c : s) {
    // JSON requires escaping for control characters, the quote and the backslash. The angle
    // brackets, the ampersand and bytes from 0x80 up are not plain here either, so any non-ASCII
    // text takes the slower path.
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += base::DumpJsonCompact(base::Json(std::string(s)));
}

// Starts a new line two spaces deeper per level, so level 2 gives four spaces. In compact form it
// writes nothing, which lets the writers call it unconditionally.
void newline(std::string& out, bool indent, int level) {
  if (!indent) return;
  out += '\n';
  out.append(static_cast<size_t>(level) * 2, ' ');
}

void key(std::string& out, std::string_view k, bool indent) {
  appendString(out, k);
  out += indent ? ": " : ":";
}

// A small JSON reader for sessions.json. The file can hold hundreds of megabytes of Base64 text;
// a general-purpose DOM spends most of its time on those strings, this one copies each string
// once with a byte scan.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  // String contents or the number as written: a slice of the input when the string held no
  // escapes (no copy of large Base64 text), else `owned`.
  std::string_view slice;
  // Holds decoded text when the string had escapes; `sliced` tells which of the two fields counts.
  std::string owned;
  bool sliced = false;
  bool flag = false;
  // The view is built on each call because `owned` may move along with its Value. A sliced result
  // points into the parsed input, so that input must outlive the Value.
  std::string_view text() const { return sliced ? slice : std::string_view(owned); }
  std::vector<Value> items;
  // Kept in file order with duplicates, because member() decides which of several equal keys wins.
  std::vector<std::pair<std::string, Value>> members;
};

// A recursive-descent parser over one shared position: each method starts at pos_ and leaves it
// just past what it consumed. Errors carry that position as the offset. The position is never
// reset, so a Reader serves one document.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // Only whitespace may follow the top-level value: "[] x" fails at offset 3.
  base::Result<Value> Document() {
    Value v = TRY(value(0));
    space();
    if (pos_ != in_.size()) return fail("invalid character after top-level value");
    return v;
  }

 private:
  std::unexpected<base::Error> fail(std::string_view what) const {
    return base::Failf("json: {} at offset {}", what, pos_);
  }
  void space() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\r' || in_[pos_] == '\t')) ++pos_;
  }
  // Matches a prefix only and moves on just when it matches. For "nullx" the x stays unread, and
  // the caller then rejects it as an unexpected character.
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  base::Result<Value> value(int depth) {
    // Bounds the recursion, and so the stack used by nested input. The top value has depth 0, so
    // 65 nested arrays are accepted and the 66th is refused.
    if (depth > 64) return fail("nesting too deep");
    space();
    if (pos_ >= in_.size()) return fail("unexpected end of input");
    Value v;
    char c = in_[pos_];
    if (c == '{') {
      v.kind = Value::kObject;
      ++pos_;
      space();
      // The empty object is handled before the loop. Inside the loop a key is required after each
      // comma, so a trailing comma is an error.
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        return v;
      }
      for (;;) {
        space();
        if (pos_ >= in_.size() || in_[pos_] != '"') return fail("expected object key");
        // Keys are stored as std::string, so no slice is requested and the text is always returned
        // as a copy.
        std::string key = TRY(string(nullptr));
        space();
        if (pos_ >= in_.size() || in_[pos_] != ':') return fail("expected ':'");
        ++pos_;
        Value member = TRY(value(depth + 1));
        v.members.emplace_back(std::move(key), std::move(member));
        space();
        if (pos_ < in_.size() && in_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < in_.size() && in_[pos_] == '}') {
          ++pos_;
          return v;
        }
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = Value::kArray;
      ++pos_;
      space();
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return v;
      }
      for (;;) {
        // After a comma another value must follow; in "[1,]" the bracket reaches value() and fails
        // as an invalid character.
        v.items.push_back(TRY(value(depth + 1)));
        space();
        if (pos_ < in_.size() && in_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < in_.size() && in_[pos_] == ']') {
          ++pos_;
          return v;
        }
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = Value::kString;
      v.owned = TRY(string(&v.slice));
      // string() sets the slice only on its path without escapes, so a non-null pointer marks that
      // case. This also covers "", whose slice is empty but still points into the input.
      v.sliced = v.owned.empty() && v.slice.data() != nullptr;
      return v;
    }
    if (literal("null")) return v;
    if (literal("true") || literal("false")) {
      v.kind = Value::kBool;
      // Both words end in e, so the letter before it decides: u for true, s for false.
      v.flag = in_[pos_ - 1] == 'e' && in_[pos_ - 2] == 'u';
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      // Takes the whole run of number characters without checking the grammar, so "1-2" is
      // accepted here as a number and left for readInt to judge. The test for '\0' is needed
      // because strchr also finds the terminator of its search string.
      size_t start = pos_;
      while (pos_ < in_.size() && std::strchr("+-0123456789.eE", in_[pos_]) != nullptr && in_[pos_] != '\0') ++pos_;
      v.kind = Value::kNumber;
      v.slice = in_.substr(start, pos_ - start);
      v.sliced = true;
      return v;
    }
    return fail("invalid character");
  }
  // Reads a string. With `slice` set, a string without escapes is returned as a slice of the
  // input there (and the result is empty); otherwise the decoded text is the result.
  base::Result<std::string> string(std::string_view* slice) {
    ++pos_;  // the opening quote
    std::string out;
    bool first = true;
    for (;;) {
      size_t start = pos_;
      // Skips to the next byte that needs a decision, so long text is handled as one run rather
      // than byte by byte.
      while (pos_ < in_.size()) {
        unsigned char ch = static_cast<unsigned char>(in_[pos_]);
        if (ch == '"' || ch == '\\' || ch < 0x20) break;
        ++pos_;
      }
      // A slice is possible only if the very first run ends at the closing quote. Once an escape
      // has been seen, the decoded text no longer equals the input bytes.
      if (first && slice != nullptr && pos_ < in_.size() && in_[pos_] == '"') {
        *slice = in_.substr(start, pos_ - start);
        ++pos_;
        return out;
      }
      first = false;
      out.append(in_.data() + start, pos_ - start);
      if (pos_ >= in_.size()) return fail("unterminated string");
      char ch = in_[pos_++];
      if (ch == '"') return out;
      // The scan stops only at a quote, a backslash or a byte below 0x20; with the first two ruled
      // out, this is a raw control character.
      if (ch != '\\') return fail("control character in string");
      if (pos_ >= in_.size()) return fail("unterminated string");
      char e = in_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t r = TRY(hex4());
          if (r >= 0xD800 && r < 0xDC00 && in_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            char32_t lo = TRY(hex4());
            if (lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              // The second escape was not a low surrogate, so it is put back and decoded by the
              // next round of the loop as a character of its own.
              pos_ = save;
            }
          }
          base::AppendRune(out, r);
          break;
        }
        default:
          return fail("invalid escape in string");
      }
    }
  }
  base::Result<char32_t> hex4() {
    // Checked up front so that the loop below can read four digits without testing for the end
    // each time.
    if (pos_ + 4 > in_.size()) return fail("invalid \\u escape");
    char32_t r = 0;
    for (int i = 0; i < 4; ++i) {
      char h = in_[pos_++];
      int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return fail("invalid \\u escape");
      r = r * 16 + static_cast<char32_t>(d);
    }
    return r;
  }

  std::string_view in_;
  size_t pos_ = 0;
};

// The member whose key matches exactly (the last such), else ignoring ASCII case; null when
// missing or JSON null.
const Value* member(const Value& obj, std::string_view k) {
  const Value* folded = nullptr;
  const Value* exact = nullptr;
  for (const auto& [name, v] : obj.members) {
    if (name == k) exact = &v;
    else if (folded == nullptr && base::EqualFoldASCII(name, k)) folded = &v;
  }
  const Value* v = exact ? exact : folded;
  return v == nullptr || v->kind == Value::kNull ? nullptr : v;
}

// A missing or null field is not an error and leaves `out` untouched, so the caller's default
// stays. Text is copied out of the Value, so the result does not depend on the input buffer.
base::Status readString(const Value& obj, std::string_view k, std::string& out) {
  const Value* v = member(obj, k);
  if (!v) return base::Ok();
  if (v->kind != Value::kString) return base::Failf("json: field {}: expected string", k);
  out = std::string(v->text());
  return base::Ok();
}

// Follows the same rule for missing fields as readString. The number is converted only here, from
// its text as written.
base::Status readInt(const Value& obj, std::string_view k, int64_t& out) {
  const Value* v = member(obj, k);
  if (!v) return base::Ok();
  if (v->kind != Value::kNumber || !base::ParseInt(v->text(), out)) {
    return base::Failf("json: field {}: expected integer", k);
  }
  return base::Ok();
}

// Missing fields keep the defaults of Snapshot, while a wrong type anywhere fails the whole
// snapshot.
base::Result<Snapshot> readSnapshot(const Value& v) {
  Snapshot s;
  if (v.kind != Value::kObject) return base::Fail("json: snapshot: expected object");
  TRY(readString(v, "Head", s.Head));
  TRY(readString(v, "Index", s.Index));
  if (const Value* files = member(v, "Files")) {
    if (files->kind != Value::kObject) return base::Fail("json: field Files: expected object");
    for (const auto& [path, f] : files->members) {
      File file;
      // A null entry still creates the file, with default contents and mode.
      if (f.kind != Value::kNull) {
        if (f.kind != Value::kObject) return base::Fail("json: field Files: expected object");
        if (const Value* d = member(f, "Data")) {
          if (d->kind != Value::kString) return base::Fail("json: field Data: expected string");
          file.Data = TRY(base64Decode(d->text()));
        }
        int64_t mode = 0;
        TRY(readInt(f, "Mode", mode));
        // The value is read as 64 bits and must fit the 32-bit field; without the check the cast
        // below would silently wrap.
        if (mode < 0 || mode > 0xFFFFFFFFll) return base::Fail("json: field Mode: number out of range");
        file.Mode = static_cast<uint32_t>(mode);
      }
      // When a path occurs twice, the later entry replaces the earlier one.
      s.Files[path] = std::move(file);
    }
  }
  return s;
}

}  // namespace

std::string base64Encode(std::string_view data) {
  std::string out;
  // Rounds up to whole groups of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form one 24-bit number, which is cut into four 6-bit indexes from the top: "Man"
    // becomes "TWFu".
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One or two bytes are left over, and the missing ones count as zero bits. "M" gives indexes 19
  // and 16, then two padding signs: "TQ==".
  if (size_t rest = data.size() - i; rest > 0) {
    uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

base::Result<std::string> base64Decode(std::string_view text) {
  // Built once, on first use. Bytes outside the alphabet map to -1, and that includes '=', so
  // padding anywhere but at the end is rejected.
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kB64[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return base::Fail("illegal base64 data: bad length");
  size_t pad = 0;
  // A non-empty text has at least four characters here because of the length check above, so
  // reading the second-last one is in range.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  // The exact decoded length: "TQ==" gives 4 / 4 * 3 - 2 = 1.
  const size_t size = text.size() / 4 * 3 - pad;
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  const size_t full = text.size() - (pad > 0 ? 4 : 0);  // groups without padding
  // The callback below can only return a length, so it reports a failure through this variable;
  // npos means none.
  size_t bad = std::string::npos;
  std::string out;
  // Written in place: no zero-filling of the (possibly large) result first.
  out.resize_and_overwrite(size, [&](char* dst, size_t) -> size_t {
    for (size_t i = 0; i < full; i += 4) {
      int a = table[src[i]], b = table[src[i + 1]], c = table[src[i + 2]], d = table[src[i + 3]];
      // One sign test covers all four lookups, because OR-ing in a -1 makes the result negative.
      if ((a | b | c | d) < 0) {
        bad = i;
        return 0;
      }
      uint32_t n = (static_cast<uint32_t>(a) << 18) | (b << 12) | (c << 6) | d;
      *dst++ = static_cast<char>(n >> 16);
      *dst++ = static_cast<char>((n >> 8) & 0xFF);
      *dst++ = static_cast<char>(n & 0xFF);
    }
    // The padded group is decoded apart from the loop, since its '=' signs would fail the table
    // lookup. It yields two bytes with one sign and one byte with two.
    if (pad > 0) {
      size_t i = full;
      int a = table[src[i]], b = table[src[i + 1]];
      int c = pad == 1 ? table[src[i + 2]] : 0;
      if ((a | b | c) < 0) {
        bad = i;
        return 0;
      }
      uint32_t n = (static_cast<uint32_t>(a) << 18) | (b << 12) | (c << 6);
      *dst++ = static_cast<char>(n >> 16);
      if (pad == 1) *dst++ = static_cast<char>((n >> 8) & 0xFF);
    }
    return size;
  });
  // The offset is the start of the four-character group with the bad character, not the character
  // itself.
  if (bad != std::string::npos) return base::Failf("illegal base64 data at input byte {}", bad);
  return out;
}

// `level` is the depth of the line the opening brace stands on: the members go one level deeper
// and the closing brace returns to it. With `indent` off the level has no effect.
void appendSnapshot(std::string& out, const Snapshot& s, int level, bool indent) {
  out += '{';
  newline(out, indent, level + 1);
  key(out, "Head", indent);
  appendString(out, s.Head);
  out += ',';
  newline(out, indent, level + 1);
  key(out, "Index", indent);
  appendString(out, s.Index);
  out += ',';
  newline(out, indent, level + 1);
  key(out, "Files", indent);
  out += '{';
  bool first = true;
  for (const auto& [path, f] : s.Files) {  // std::map: sorted by byte value
    if (!first) out += ',';
    first = false;
    newline(out, indent, level + 2);
    key(out, path, indent);
    out += '{';
    newline(out, indent, level + 3);
    key(out, "Data", indent);
    // The Base64 alphabet and '=' never need escaping, so the text is quoted directly and not
    // scanned by appendString.
    out += '"';
    out += base64Encode(f.Data);
    out += "\",";
    newline(out, indent, level + 3);
    key(out, "Mode", indent);
    out += std::to_string(f.Mode);
    newline(out, indent, level + 2);
    out += '}';
  }
  // An empty map stays on one line as {}.
  if (!s.Files.empty()) newline(out, indent, level + 1);
  out += '}';
  newline(out, indent, level);
  out += '}';
}

std::string encodeSessions(const std::vector<std::shared_ptr<Session>>& list) {
  // Without this the empty list would come out as a bracket, a line break and a bracket.
  if (list.empty()) return "[]";
  std::string out = "[";
  bool first = true;
  for (const auto& sp : list) {
    const Session& s = *sp;
    if (!first) out += ',';
    first = false;
    newline(out, true, 1);
    out += '{';
    auto field = [&](std::string_view k, bool comma) {
      newline(out, true, 2);
      key(out, k, true);
      (void)comma;
    };
    field("ID", true);
    appendString(out, s.ID);
    out += ',';
    field("Name", true);
    appendString(out, s.Name);
    out += ',';
    field("Project", true);
    appendString(out, s.Project);
    out += ',';
    field("Dir", true);
    appendString(out, s.Dir);
    out += ',';
    field("Base", true);
    // The fields of a session stand at level 2, so the snapshot closes its brace in line with
    // them.
    appendSnapshot(out, s.Base, 2, true);
    out += ',';
    field("Backup", true);
    appendString(out, s.Backup);
    out += ',';
    field("Attention", true);
    out += std::to_string(s.Attention);
    out += ',';
    field("Message", false);
    // The last field, so no comma follows before the closing brace.
    appendString(out, s.Message);
    newline(out, true, 1);
    out += '}';
  }
  out += "\n]";
  return out;
}

// Any error discards the whole list; sessions decoded before it are not returned. The Values slice
// `text`, but the sessions get copies, so `text` need only live for this call.
base::Result<std::vector<std::shared_ptr<Session>>> decodeSessions(std::string_view text) {
  Value doc = TRY(Reader(text).Document());
  std::vector<std::shared_ptr<Session>> list;
  // A top-level null counts as an empty list.
  if (doc.kind == Value::kNull) return list;
  if (doc.kind != Value::kArray) return base::Fail("json: sessions: expected array");
  for (Value& o : doc.items) {
    auto s = std::make_shared<Session>();
    // A null element still adds a session with default fields, so the list keeps the length and
    // order of the array.
    if (o.kind != Value::kNull) {
      if (o.kind != Value::kObject) return base::Fail("json: session: expected object");
      TRY(readString(o, "ID", s->ID));
      TRY(readString(o, "Name", s->Name));
      TRY(readString(o, "Project", s->Project));
      TRY(readString(o, "Dir", s->Dir));
      if (const Value* b = member(o, "Base")) s->Base = TRY(readSnapshot(*b));
      TRY(readString(o, "Backup", s->Backup));
      TRY(readInt(o, "Attention", s->Attention));
      TRY(readString(o, "Message", s->Message));
    }
    // The Base64 text of this session is no longer needed.
    o = Value{};
    list.push_back(std::move(s));
  }
  return list;
}

}  // namespace workspace
