// The preview's blocks of the Markdown files Debian ships under /usr/share/doc, matched block by
// block with the XML that cmark-gfm itself renders for the same text and extensions.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "oskel/markdown/markdown.h"

namespace oskel::markdown {
namespace {

// A leaf block as the XML names it.
struct XmlBlock {
  BlockKind kind;
  int level = 0;
  std::string language;
  std::string text;  // a code or HTML block's text
};

std::string unescape(std::string s) {
  // The order matters: "&amp;" is decoded last because its replacement can complete another
  // entity. The XML "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first would
  // turn it into "<".
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to))) {
      s.replace(at, std::strlen(from), to);
    }
  }
  return s;
}

// cmark-gfm's XML of the text with the preview's extensions.
std::string cmarkXML(std::string_view text) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* p = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
    cmark_parser_attach_syntax_extension(p, cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(p, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(p);
  char* xml = cmark_render_xml(doc, CMARK_OPT_DEFAULT);
  // The string that cmark_render_xml returns belongs to the caller, so it is copied and then
  // released with free; the node tree and the parser each need their own free call.
  std::string out(xml);
  std::free(xml);
  cmark_node_free(doc);
  cmark_parser_free(p);
  return out;
}

// The leaf blocks of the XML in document order, with the HTML blocks the preview leaves out (blank
// once their comments are removed) dropped.
std::vector<XmlBlock> xmlBlocks(const std::string& xml) {
  // Only opening tags match, since the name must directly follow "<". Containers such as lists and
  // quotes are passed over, so the leaf blocks come out as one flat sequence; the last group
  // catches the slash of a self-closing element.
  static const std::regex tag(
      R"re(<(paragraph|heading|code_block|html_block|thematic_break|table_header|table_row)\b([^>]*?)(/?)>)re");
  static const std::regex level(R"re(level="(\d)")re");
  static const std::regex info(R"re(info="([^"]*)")re");
  std::vector<XmlBlock> out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string name = m[1], attrs = m[2];
    const bool closed = m[3] == "/";
    // Takes the text between the opening tag and the next closing tag of that name. Markup inside
    // the text is escaped in the XML, so the first closing tag found is the real one.
    auto body = [&](const std::string& end) {
      if (closed) return std::string();
      size_t from = static_cast<size_t>(m.position(0) + m.length(0));
      size_t to = xml.find("</" + end + ">", from);
      return unescape(xml.substr(from, to - from));
    };
    XmlBlock b{BlockKind::Paragraph};
    std::smatch a;
    if (name == "heading") {
      b.kind = BlockKind::Heading;
      if (std::regex_search(attrs, a, level)) b.level = std::stoi(a[1]);
    } else if (name == "code_block") {
      b.kind = BlockKind::Code;
      if (std::regex_search(attrs, a, info)) {
        // Only the first word of the info string is the language: "go linenos" gives "go", and a
        // blank string leaves it empty.
        std::istringstream words(unescape(a[1]));
        words >> b.language;
      }
      b.text = body("code_block");
      // Exactly one line end is dropped, so blank lines that close a code block still count in the
      // comparison.
      if (b.text.ends_with('\n')) b.text.pop_back();
    } else if (name == "html_block") {
      b.kind = BlockKind::HTML;
      b.text = HTMLText(body("html_block"));
      while (!b.text.empty() && (b.text.back() == '\n' || b.text.back() == '\r')) b.text.pop_back();
      // An HTML block that held nothing but comments must not take up a position, or the later
      // blocks would be compared with the wrong neighbours.
      if (b.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    } else if (name == "thematic_break") {
      b.kind = BlockKind::Rule;
    } else if (name == "table_header") {
      b.kind = BlockKind::TableHeader;
    } else if (name == "table_row") {
      b.kind = BlockKind::TableRow;
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::string joinedText(const std::vector<Inline>& runs) {
  std::string s;
  for (const Inline& r : runs) s += r.text;
  return s;
}

// Debian's Markdown documentation: every "*.md" and "*.markdown" one level below /usr/share/doc
// and in its "doc" folders, in name order.
std::vector<std::string> debianDocs() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& pkg : std::filesystem::directory_iterator("/usr/share/doc", ec)) {
    for (const std::string& sub : {std::string(), std::string("/doc")}) {
      // The error code makes a package without a "doc" folder, or an entry that is no directory,
      // an empty range instead of an exception.
      std::error_code ec2;
      for (const auto& f : std::filesystem::directory_iterator(pkg.path().string() + sub, ec2)) {
        const std::string p = f.path().string();
        if (f.is_regular_file() && IsMarkdown(p)) out.push_back(p);
      }
    }
  }
  // Directory iteration has no defined order; sorting makes every run visit the files in the same
  // sequence.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DebianDocs, BlocksMatchCmarkGfmsXML) {
  const std::vector<std::string> docs = debianDocs();
  // The build's own packages ship some (SDL, libwebp, Pango, GLib, libsodium).
  ASSERT_GE(docs.size(), 5u);
  size_t blocks = 0;
  for (const std::string& path : docs) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Front matter is removed here because cmark-gfm would render it as ordinary Markdown, while
    // Parse below receives the whole text and has to leave it out by itself.
    const std::vector<XmlBlock> want = xmlBlocks(cmarkXML(StripFrontMatter(text)));
    // With an empty root no local image resolves, so images stay as text inside their paragraph
    // and do not split it into blocks that the XML lacks.
    auto pv = Parse(text, path, "", nullptr, {});
    std::vector<const Block*> got;
    for (const Block& b : pv->blocks) got.push_back(&b);
    // This has to be fatal for the test, because the loop below indexes both lists by the size of
    // the expected one.
    ASSERT_EQ(got.size(), want.size()) << path << "\n" << pv->Text();
    for (size_t i = 0; i < want.size(); i++) {
      const Block& b = *got[i];
      EXPECT_EQ(b.kind, want[i].kind) << path << " block " << i << ": " << joinedText(b.Runs());
      // After a differing kind the remaining blocks of this file would mostly repeat the same
      // failure, so the test moves on to the next file.
      if (b.kind != want[i].kind) break;
      if (b.kind == BlockKind::Heading) {
        EXPECT_EQ(b.level, want[i].level) << path << " block " << i;
      }
      if (b.kind == BlockKind::Code) {
        EXPECT_EQ(b.language, want[i].language) << path << " block " << i;
        EXPECT_EQ(joinedText(b.Runs()), want[i].text) << path << " block " << i;
      }
      if (b.kind == BlockKind::HTML) {
        EXPECT_EQ(joinedText(b.Runs()), want[i].text) << path << " block " << i;
      }
    }
    blocks += want.size();
  }
  // Keeps the test from passing when both sides found next to nothing to compare.
  EXPECT_GT(blocks, 100u);
}

}  // namespace
}  // namespace oskel::markdown
