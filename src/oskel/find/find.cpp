#include "oskel/find/find.h"

#include "base/strings.h"

namespace oskel::find {
namespace {

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text of group `name` (a number or a group name) of one match; empty when absent.
std::string_view groupText(const re2::RE2& re, std::string_view name, std::string_view src,
                           const std::vector<int64_t>& offsets, int64_t base) {
  int64_t index = -1;
  bool numeric = !name.empty();
  for (char c : name) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) {
    // A number too large for any group is a name that does not exist.
    if (name.size() > 8) return {};
    index = 0;
    for (char c : name) index = index * 10 + (c - '0');
  } else {
    const auto& names = re.NamedCapturingGroups();
    auto it = names.find(std::string(name));
    if (it == names.end()) return {};
    index = it->second;
  }
  if (2 * index + 1 >= static_cast<int64_t>(offsets.size())) return {};
  int64_t a = offsets[2 * index], b = offsets[2 * index + 1];
  if (a < 0 || b < 0) return {};
  return src.substr(static_cast<size_t>(a + base), static_cast<size_t>(b - a));
}

}  // namespace

base::Result<Regexp> CompileQuery(std::string_view text, bool match_case, bool whole_word, bool regex) {
  std::string body = regex ? std::string(text) : re2::RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
  if (whole_word) body = "\\b" + body + "\\b";
  std::string pattern = "(?m)";
  if (!match_case) pattern += "(?i)";
  pattern += body;
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(pattern, opts);
  if (!re->ok()) return base::Fail(re->error());
  return Regexp(re);
}

std::string ReplaceTemplate(std::string_view text, bool regex) {
  if (regex) return std::string(text);
  return base::ReplaceAll(text, "$", "$$");
}

std::vector<std::vector<int64_t>> FindAll(const re2::RE2& re, std::string_view text, int64_t limit,
                                          bool groups) {
  std::vector<std::vector<int64_t>> out;
  const int n = groups ? 1 + re.NumberOfCapturingGroups() : 1;
  std::vector<re2::StringPiece> sub(n);
  re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  int64_t prev_end = -1;
  while (pos <= text.size() && (limit < 0 || static_cast<int64_t>(out.size()) < limit)) {
    if (!re.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, sub.data(), n)) break;
    int64_t s = sub[0].data() - text.data();
    int64_t e = s + static_cast<int64_t>(sub[0].size());
    bool accept = true;
    if (e == static_cast<int64_t>(pos) && s == e) {
      if (s == prev_end) accept = false;
      // Move past one character.
      pos += pos < text.size() ? std::max(1, base::DecodeRune(text, pos).size) : 1;
    } else {
      pos = static_cast<size_t>(e);
    }
    prev_end = e;
    if (!accept) continue;
    std::vector<int64_t> m;
    m.reserve(2 * n);
    m.push_back(s);
    m.push_back(e);
    for (int g = 1; g < n; ++g) {
      if (sub[g].data() == nullptr) {
        m.push_back(-1);
        m.push_back(-1);
      } else {
        int64_t gs = sub[g].data() - text.data();
        m.push_back(gs);
        m.push_back(gs + static_cast<int64_t>(sub[g].size()));
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

void Expand(std::string& out, const re2::RE2& re, std::string_view tmpl, std::string_view src,
            const std::vector<int64_t>& offsets, int64_t base) {
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t dollar = tmpl.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(tmpl.substr(i));
      return;
    }
    out.append(tmpl.substr(i, dollar - i));
    i = dollar + 1;
    if (i < tmpl.size() && tmpl[i] == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    std::string_view name;
    size_t next = i;
    if (i < tmpl.size() && tmpl[i] == '{') {
      size_t j = i + 1;
      while (j < tmpl.size() && isWordByte(tmpl[j])) ++j;
      if (j > i + 1 && j < tmpl.size() && tmpl[j] == '}') {
        name = tmpl.substr(i + 1, j - i - 1);
        next = j + 1;
      }
    } else {
      size_t j = i;
      while (j < tmpl.size() && isWordByte(tmpl[j])) ++j;
      if (j > i) {
        name = tmpl.substr(i, j - i);
        next = j;
      }
    }
    if (name.empty()) {
      out.push_back('$');  // nothing valid follows: the "$" stays
      continue;
    }
    out.append(groupText(re, name, src, offsets, base));
    i = next;
  }
}

}  // namespace oskel::find
