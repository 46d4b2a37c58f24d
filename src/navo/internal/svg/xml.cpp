// A small lenient XML reader that builds the element tree. It never expands declared entities,
// never reads a document type (internal or external) and stops at the root's end tag. Every byte
// it consumes must be valid UTF-8 without control characters other than tab and line breaks.
#include <cstring>
#include <string>

#include "base/strings.h"
#include "navo/internal/svg/internal.h"

namespace navo::svg {

std::string_view Elem::Attr(std::string_view n) const {
  for (const auto& [k, v] : attrs)
    if (k == n) return v;
  return {};
}

bool Elem::Has(std::string_view n) const {
  for (const auto& [k, v] : attrs)
    if (k == n) return true;
  return false;
}

void Elem::SetAttr(std::string_view n, std::string_view v) {
  for (auto& [k, val] : attrs)
    if (k == n) {
      val = v;
      return;
    }
  attrs.emplace_back(std::string(n), std::string(v));
}

namespace {

// Checks bytes for valid UTF-8 without NUL or other disallowed control characters; returns the
// offset of the first bad byte or npos.
size_t BadByte(std::string_view s, uint32_t* code) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        *code = c;
        return i;
      }
      i++;
      continue;
    }
    int len = 0;
    uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    else {
      *code = 0xFFFFFFFF;
      return i;
    }
    if (i + size_t(len) > n) {
      *code = 0xFFFFFFFF;
      return i;
    }
    for (int k = 1; k < len; k++) {
      auto cc = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((cc & 0xC0) != 0x80) {
        *code = 0xFFFFFFFF;
        return i;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
      *code = 0xFFFFFFFF;
      return i;
    }
    i += size_t(len);
  }
  return std::string_view::npos;
}

void AppendUTF8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Resolves the predefined entities and character references; anything else stays literal.
std::string Unescape(std::string_view s) {
  std::string out;
  if (s.find('&') == std::string_view::npos) return std::string(s);
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12) {
      out.push_back(s[i++]);
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    const char* rep = nullptr;
    if (ent == "lt") rep = "<";
    else if (ent == "gt") rep = ">";
    else if (ent == "amp") rep = "&";
    else if (ent == "apos") rep = "'";
    else if (ent == "quot") rep = "\"";
    if (rep) {
      out += rep;
      i = semi + 1;
      continue;
    }
    if (ent.size() >= 2 && ent[0] == '#') {
      uint32_t cp = 0;
      bool hex = ent[1] == 'x';
      std::string_view digits = ent.substr(hex ? 2 : 1);
      bool ok = !digits.empty();
      for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + uint32_t(d);
        if (cp > 0x10FFFF) {
          ok = false;
          break;
        }
      }
      if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUTF8(&out, cp);
        i = semi + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

std::string Latin1ToUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) AppendUTF8(&out, static_cast<unsigned char>(c));
  return out;
}

bool IsXMLNameByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':' || u >= 0x80;
}

struct Reader {
  std::string_view s;
  size_t pos = 0;
  std::string converted;  // the input after a Latin-1 declaration, as UTF-8

  base::Error Err(std::string_view what) const {
    size_t line = 1;
    for (size_t i = 0; i < pos && i < s.size(); i++) line += s[i] == '\n';
    return base::Error(fmt::format("xml: {} on line {}", what, line));
  }

  // Validates the bytes [from, pos).
  bool Check(size_t from, base::Error* err) const {
    uint32_t code = 0;
    size_t bad = BadByte(s.substr(from, pos - from), &code);
    if (bad == std::string_view::npos) return true;
    size_t line = 1;
    for (size_t i = 0; i < from + bad; i++) line += s[i] == '\n';
    if (code == 0xFFFFFFFF)
      *err = base::Error(fmt::format("xml: invalid UTF-8 on line {}", line));
    else
      *err = base::Error(fmt::format("xml: illegal character code U+{:04X} on line {}", code, line));
    return false;
  }

  std::string_view Name() {
    size_t b = pos;
    while (pos < s.size() && IsXMLNameByte(s[pos])) pos++;
    return s.substr(b, pos - b);
  }
  void Space() {
    while (pos < s.size() && IsSpace(s[pos])) pos++;
  }
};

std::string_view Local(std::string_view name, bool* prefixed) {
  size_t c = name.find(':');
  *prefixed = c != std::string_view::npos;
  return *prefixed ? name.substr(c + 1) : name;
}

}  // namespace

base::Result<std::unique_ptr<Elem>> ReadXML(std::string_view bytes) {
  Reader r;
  r.s = bytes;
  if (r.s.substr(0, 3) == "\xEF\xBB\xBF") r.pos = 3;
  std::unique_ptr<Elem> root;
  std::vector<Elem*> stack;
  int skip = 0, count = 0;
  base::Error err("");
  auto fail = [&](base::Error e) { return base::Failw(e, "svg: {}", e.Message()); };
  while (r.pos < r.s.size()) {
    size_t from = r.pos;
    std::string_view s = r.s;
    if (s[r.pos] != '<') {
      size_t lt = s.find('<', r.pos);
      if (lt == std::string_view::npos) lt = s.size();
      r.pos = lt;
      if (!r.Check(from, &err)) return fail(err);
      if (skip == 0 && !stack.empty() && stack.back()->name == "style")
        stack.back()->text += Unescape(s.substr(from, lt - from));
      continue;
    }
    if (s.substr(r.pos, 4) == "<!--") {
      size_t end = s.find("-->", r.pos + 4);
      if (end == std::string_view::npos) {
        r.pos = s.size();
        return fail(r.Err("unterminated comment"));
      }
      r.pos = end + 3;
      if (!r.Check(from, &err)) return fail(err);
      continue;
    }
    if (s.substr(r.pos, 9) == "<![CDATA[") {
      size_t end = s.find("]]>", r.pos + 9);
      if (end == std::string_view::npos) {
        r.pos = s.size();
        return fail(r.Err("unterminated CDATA section"));
      }
      r.pos = end + 3;
      if (!r.Check(from, &err)) return fail(err);
      if (skip == 0 && !stack.empty() && stack.back()->name == "style")
        stack.back()->text += s.substr(from + 9, end - from - 9);
      continue;
    }
    if (s.substr(r.pos, 2) == "<!") {
      // A declaration such as a document type: skipped with its internal subset, never read.
      size_t i = r.pos + 2;
      int bracket = 0;
      char quote = 0;
      for (; i < s.size(); i++) {
        char c = s[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          bracket++;
        } else if (c == ']') {
          bracket--;
        } else if (c == '>' && bracket <= 0) {
          break;
        }
      }
      if (i >= s.size()) {
        r.pos = s.size();
        return fail(r.Err("unterminated declaration"));
      }
      r.pos = i + 1;
      if (!r.Check(from, &err)) return fail(err);
      continue;
    }
    if (s.substr(r.pos, 2) == "<?") {
      size_t end = s.find("?>", r.pos + 2);
      if (end == std::string_view::npos) {
        r.pos = s.size();
        return fail(r.Err("unterminated processing instruction"));
      }
      std::string_view body = s.substr(r.pos + 2, end - r.pos - 2);
      r.pos = end + 2;
      if (!r.Check(from, &err)) return fail(err);
      if (body.substr(0, 3) == "xml" && (body.size() == 3 || IsSpace(body[3]))) {
        size_t e = body.find("encoding");
        if (e != std::string_view::npos) {
          size_t q = body.find_first_of("\"'", e);
          if (q != std::string_view::npos) {
            size_t q2 = body.find(body[q], q + 1);
            if (q2 != std::string_view::npos) {
              std::string label = base::ToLowerASCII(body.substr(q + 1, q2 - q - 1));
              if (label == "cp1252" || label == "latin1" || label == "latin-1" ||
                  label == "iso-8859-1" || label == "windows-1252") {
                r.converted = Latin1ToUTF8(s.substr(r.pos));
                r.s = r.converted;
                r.pos = 0;
              }
            }
          }
        }
      }
      continue;
    }
    if (s.substr(r.pos, 2) == "</") {
      r.pos += 2;
      r.Name();
      r.Space();
      if (r.pos >= s.size()) return fail(r.Err("unexpected end of input in end tag"));
      if (s[r.pos] != '>') return fail(r.Err("invalid end tag"));
      r.pos++;
      if (!r.Check(from, &err)) return fail(err);
      if (skip > 0) {
        skip--;
      } else if (!stack.empty()) {
        stack.pop_back();
        if (stack.empty()) break;
      }
      continue;
    }
    // Start tag.
    r.pos++;
    std::string_view qname = r.Name();
    if (qname.empty()) return fail(r.Err("invalid tag name"));
    bool prefixed;
    std::string_view local = Local(qname, &prefixed);
    std::vector<std::pair<std::string_view, std::string>> attrs;
    bool selfClose = false;
    for (;;) {
      r.Space();
      if (r.pos >= s.size()) return fail(r.Err("unexpected end of input in tag"));
      char c = s[r.pos];
      if (c == '>') {
        r.pos++;
        break;
      }
      if (c == '/') {
        if (r.pos + 1 < s.size() && s[r.pos + 1] == '>') {
          r.pos += 2;
          selfClose = true;
          break;
        }
        return fail(r.Err("expected > after /"));
      }
      std::string_view an = r.Name();
      if (an.empty()) return fail(r.Err("invalid attribute name"));
      r.Space();
      std::string value;
      if (r.pos < s.size() && s[r.pos] == '=') {
        r.pos++;
        r.Space();
        if (r.pos >= s.size()) return fail(r.Err("unexpected end of input in attribute"));
        char q = s[r.pos];
        if (q == '"' || q == '\'') {
          size_t end = s.find(q, r.pos + 1);
          if (end == std::string_view::npos) {
            r.pos = s.size();
            return fail(r.Err("unterminated attribute value"));
          }
          value = Unescape(s.substr(r.pos + 1, end - r.pos - 1));
          r.pos = end + 1;
        } else {
          size_t b = r.pos;
          while (r.pos < s.size() && !IsSpace(s[r.pos]) && s[r.pos] != '>' &&
                 !(s[r.pos] == '/' && r.pos + 1 < s.size() && s[r.pos + 1] == '>'))
            r.pos++;
          value = Unescape(s.substr(b, r.pos - b));
        }
      } else {
        value = std::string(an);  // an attribute without a value stands for itself
      }
      attrs.emplace_back(an, std::move(value));
    }
    if (!r.Check(from, &err)) return fail(err);
    if (skip > 0 || int(stack.size()) >= kMaxDepth) {
      if (!selfClose) skip++;
      continue;
    }
    if (++count > kMaxElements) return base::Fail("svg: too many elements");
    auto e = std::make_unique<Elem>();
    e->name = std::string(local);
    bool haveNSHref = false;
    for (auto& [an, v] : attrs) {
      bool ap;
      std::string_view al = Local(an, &ap);
      if (!ap) {
        if (al == "href" && haveNSHref) {
          e->SetAttr("href", v);
          haveNSHref = false;
          continue;
        }
        e->SetAttr(al, v);
      } else if (al == "href" && !e->Has("href")) {
        e->SetAttr("href", v);
        haveNSHref = true;
      }
    }
    Elem* raw = e.get();
    if (stack.empty()) {
      if (root) break;  // a second top-level element is never read
      root = std::move(e);
    } else {
      raw->parent = stack.back();
      stack.back()->kids.push_back(std::move(e));
    }
    if (!selfClose) {
      stack.push_back(raw);
    } else if (stack.empty()) {
      break;
    }
  }
  if (!stack.empty()) return fail(r.Err("unexpected end of input"));
  return root;
}

}  // namespace navo::svg
