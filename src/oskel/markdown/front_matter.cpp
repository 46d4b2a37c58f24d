// Front matter: a leading "---" block of key lines that the preview leaves out.
#include "base/strings.h"
#include "oskel/markdown/markdown.h"

namespace oskel::markdown {

namespace {

std::string_view chomp(std::string_view line) { return base::TrimRight(line, "\r\n"); }

// Whether the lines between the fences read as front matter: at least one key line, and no
// continuation line before the first key line.
bool frontMatterLines(const std::vector<std::string_view>& lines) {
  bool key = false;
  for (std::string_view raw : lines) {
    std::string_view line = chomp(raw);
    if (base::TrimSpace(line).empty() || line.starts_with("#")) continue;
    if (line.starts_with(" ") || line.starts_with("\t") || line == "-" || line.starts_with("- ")) {
      if (!key) return false;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || base::TrimSpace(line.substr(0, colon)).empty()) return false;
    std::string_view after = line.substr(colon + 1);
    if (!after.empty() && after[0] != ' ' && after[0] != '\t') return false;
    key = true;
  }
  return key;
}

}  // namespace

std::string_view StripFrontMatter(std::string_view text) {
  // The lines, each keeping its line break.
  size_t pos = 0;
  auto nextLine = [&]() -> std::optional<std::string_view> {
    if (pos >= text.size()) return std::nullopt;
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    return line;
  };
  auto first = nextLine();
  if (!first || chomp(*first) != "---") return text;
  std::vector<std::string_view> inner;
  while (auto line = nextLine()) {
    std::string_view l = chomp(*line);
    if (l == "---" || l == "...") {
      if (!frontMatterLines(inner)) return text;
      return text.substr(pos);
    }
    inner.push_back(*line);
  }
  return text;  // never closed
}

std::string HTMLText(std::string_view html) {
  std::string out;
  size_t pos = 0;
  while (pos < html.size()) {
    size_t open = html.find("<!--", pos);
    if (open == std::string_view::npos) {
      out.append(html.substr(pos));
      break;
    }
    out.append(html.substr(pos, open - pos));
    size_t close = html.find("-->", open + 4);
    if (close == std::string_view::npos) break;  // unterminated: cut at its start
    pos = close + 3;
  }
  return out;
}

bool IsMarkdown(std::string_view path) {
  // Asked for every shown document every frame: the name's last dot is found from the end, and
  // the extension compared without a lowered copy.
  for (size_t i = path.size(); i-- > 0;) {
    const char ch = path[i];
    if (ch == '/' || ch == '\\') return false;
    if (ch == '.') {
      const std::string_view ext = path.substr(i);
      return base::EqualFoldASCII(ext, ".md") || base::EqualFoldASCII(ext, ".markdown");
    }
  }
  return false;
}

}  // namespace oskel::markdown
