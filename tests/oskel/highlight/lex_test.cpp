// Lexer choice, the kind table, whole-text lexing, re-lexing after an edit and token adjustment.
#include <gtest/gtest.h>

#include <chrono>

#include "oskel/highlight/highlight.h"

namespace oskel::highlight {
namespace {

using Toks = std::vector<Token>;

}  // namespace
void PrintTo(const Token& t, std::ostream* os) { *os << "{" << t.Start << "," << t.End << "," << int(t.kind) << "}"; }
namespace {

TEST(Lexers, ChoiceByFileName) {
  struct Case {
    const char* path;
    const char* want;  // lexer name; "" for plain text
  } cases[] = {
      {"/w/Makefile", "Makefile"},     {"MAKEFILE", "Makefile"},       {"/w/GNUmakefile", "Makefile"},
      {"gnumakefile", "Makefile"},     {"Dockerfile", "Docker"},       {"DOCKERFILE", "Docker"},
      {"go.mod", ""},                  {"/x/go.sum", ""},              {"go.work", ""},
      {"Brewfile", "Ruby"},            {"x/QUERY.SQL", "SQL"},         {".npmrc", "INI"},
      {"c:\\src\\main.go", "Go"},      {"a.py", "Python"},             {"README.md", "markdown"},
      {"notes.txt", "plaintext"},      {"index.html", "HTML"},         {"x.c", "C"},
      {"x.py~", "Python"},             {"no-extension", ""},           {"", ""},
  };
  for (const auto& c : cases) {
    const Lexer* l = LexerFor(c.path);
    EXPECT_EQ(l == nullptr ? "" : l->config().name, c.want) << c.path;
  }
  EXPECT_EQ(Name(nullptr), "Plain Text");
  EXPECT_EQ(DisplayName(nullptr), "Plain Text");
  EXPECT_EQ(DisplayName(Registry::Default().Get("reg")), "Registry");
  EXPECT_EQ(DisplayName(LexerFor("a.md")), "Markdown");
  EXPECT_EQ(DisplayName(LexerFor("a.go")), "Go");
  EXPECT_EQ(LexerFor("a.go"), Coalesce(Registry::Default().Get("go")));  // one wrapper per lexer
}

TEST(Lexers, KindTable) {
  struct Case {
    TokenType type;
    Kind want;
  } cases[] = {
      {TokenType::Keyword, 1},           {TokenType::KeywordReserved, 1},   {TokenType::KeywordConstant, 9},
      {TokenType::KeywordType, 2},       {TokenType::NameClass, 2},         {TokenType::NameNamespace, 2},
      {TokenType::NameFunction, 3},      {TokenType::NameFunctionMagic, 3}, {TokenType::LiteralString, 4},
      {TokenType::LiteralStringSymbol, 4}, {TokenType::LiteralNumberHex, 5}, {TokenType::CommentPreprocFile, 6},
      {TokenType::CommentSingle, 6},     {TokenType::OperatorWord, 7},      {TokenType::Punctuation, 8},
      {TokenType::NameConstant, 9},      {TokenType::NameEntity, 9},        {TokenType::Literal, 9},
      {TokenType::LiteralDate, 9},       {TokenType::NameBuiltin, 10},      {TokenType::NameBuiltinPseudo, 10},
      {TokenType::NameTag, 11},          {TokenType::NameAttribute, 12},    {TokenType::NameDecorator, 12},
      {TokenType::NameVariable, 13},     {TokenType::NameVariableInstance, 13}, {TokenType::GenericHeading, 14},
      {TokenType::GenericSubheading, 14}, {TokenType::GenericDeleted, 15}, {TokenType::GenericInserted, 16},
      {TokenType::GenericEmph, 1},       {TokenType::GenericStrong, 1},     {TokenType::Name, 0},
      {TokenType::NameOther, 0},         {TokenType::NameProperty, 0},      {TokenType::NameVariableMagic, 0},
      {TokenType::LiteralOther, 0},      {TokenType::Generic, 0},           {TokenType::GenericPrompt, 0},
      {TokenType::Text, 0},              {TokenType::TextWhitespace, 0},    {TokenType::Error, 0},
      {TokenType::Other, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(c.type), c.want) << static_cast<int>(c.type);
  EXPECT_EQ(static_cast<int>(TokenType::NameBuiltin), 2100);
  EXPECT_EQ(static_cast<int>(TokenType::NameFunction), 2300);
  EXPECT_EQ(TokenTypeByName("NameTag"), TokenType::NameTag);
  EXPECT_FALSE(TokenTypeByName("Nonsense"));
}

std::string render(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) {
    for (const Token& t : l.Tokens) out += fmt::format("{}:{}-{} ", int(t.kind), t.Start, t.End);
    out += l.open ? "open\n" : "\n";
  }
  return out;
}

TEST(Lexers, GoldenTokens) {
  struct Case {
    const char* file;
    const char* text;
    const char* want;
  } cases[] = {
      {"a.go", "package main\n\n// Hello\nfunc main() {\n\tx := \"s\" + 42\n\tfmt.Println(x)\n}\n",
       "1:0-7 \n\n6:0-8 \n1:0-4 3:5-9 8:9-11 8:12-13 \n7:3-5 4:6-9 7:10-11 5:12-14 \n8:4-5 3:5-12 8:12-13 8:14-15 \n"
       "8:0-1 \n\n"},
      {"a.py", "import os\n\ndef f(a, b=2):\n    \"\"\"doc\"\"\"\n    return a + 1.5  # c\n",
       "1:0-6 2:7-9 \n\n1:0-3 3:4-5 8:5-6 8:7-8 7:10-11 5:11-12 8:12-14 \n4:4-13 \n1:4-10 7:13-14 5:15-18 6:20-23 \n\n"},
      {"a.c", "#include <stdio.h>\n/* block\n comment */\nint main(void) {\n  printf(\"%d\\n\", 10);\n  return 0;\n}\n",
       "6:0-8 6:9-18 \n6:0-8 open\n6:0-11 \n2:0-3 3:4-8 8:8-9 2:9-13 8:13-14 8:15-16 \n"
       "3:2-8 8:8-9 4:9-15 8:15-16 5:17-19 8:19-21 \n1:2-8 5:9-10 8:10-11 \n8:0-1 \n\n"},
      // Code points, not bytes: a string after a three-byte character starts at column 2.
      {"a.go", "é \"ü\"", "4:2-5 \n"},
  };
  for (const auto& c : cases) {
    auto lines = Lex(LexerFor(c.file), c.text);
    EXPECT_EQ(render(lines), c.want) << c.file << "\n" << render(lines);
  }
  // Without a lexer: the lines, uncoloured.
  auto plain = Lex(nullptr, "a\nb\n");
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[1].Text, "b");
  EXPECT_TRUE(plain[0].Tokens.empty());
}

TEST(Lexers, LongLinesStayUncoloured) {
  std::string ok = "x = " + std::string(3990, '1') + "\n";
  std::string longer = "x = " + std::string(4000, '1') + "\n";
  auto lines = Lex(LexerFor("a.py"), ok + longer + "y = 2");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].Tokens.empty());
  EXPECT_TRUE(lines[1].Tokens.empty());
  EXPECT_FALSE(lines[2].Tokens.empty());
}

TEST(Lexers, HostilePatternIsALexerErrorNotAHang) {
  // A pattern with catastrophic backtracking on a long run of "a": the match limit stops it, the
  // lexer reports an error, and the lines come back uncoloured.
  auto lexer = NewXMLLexer(
      "<lexer><config><name>bad</name></config><rules><state name=\"root\">"
      "<rule pattern=\"(a|aa)+(?:b|c)\"><token type=\"Keyword\"/></rule>"
      "<rule pattern=\"[a-z]\"><token type=\"Name\"/></rule>"
      "<rule pattern=\"\\n\"><token type=\"Text\"/></rule>"
      "<rule pattern=\"1\"><token type=\"LiteralNumber\"/></rule></state></rules></lexer>");
  ASSERT_NE(lexer, nullptr);
  auto t0 = std::chrono::steady_clock::now();
  auto st = lexer->Tokenise("1\n" + std::string(40, 'a'), "root", [](TokenType, std::string_view) { return true; });
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("limit"), std::string::npos) << st.error().Message();
  auto lines = Lex(Coalesce(lexer.get()), "1\n" + std::string(40, 'a'));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].Tokens.empty());  // the whole window is uncoloured
  // A rule that matches nothing and pushes forever, and one that never consumes: both end.
  auto looping = NewXMLLexer(
      "<lexer><config><name>loop</name></config><rules><state name=\"root\">"
      "<rule pattern=\"\"><push state=\"root\"/></rule></state></rules></lexer>");
  auto r = looping->Tokenise("abc", "root", [](TokenType, std::string_view) { return true; });
  EXPECT_FALSE(r);  // the stack limit
  auto idle = NewXMLLexer(
      "<lexer><config><name>idle</name></config><rules><state name=\"root\">"
      "<rule pattern=\"\"><token type=\"Text\"/></rule></state></rules></lexer>");
  int empties = 0;
  EXPECT_TRUE(idle->Tokenise("abc", "root", [&](TokenType, std::string_view v) {
    empties += v.empty();
    return true;
  }));
  EXPECT_GT(empties, 0);
  EXPECT_TRUE(Lex(Coalesce(idle.get()), "abc")[0].Tokens.empty());
}

TEST(Lexers, StateMachineRules) {
  // push of several states in order, "#pop" inside a push, pop depth, include, combined,
  // bygroups with a nested lexer, and the line feed that ends an unclosed state.
  auto lexer = NewXMLLexer(R"x(<lexer><config><name>m</name></config><rules>
    <state name="root">
      <rule pattern="&quot;"><token type="LiteralString"/><push state="str"/></rule>
      <rule pattern="\{"><token type="Punctuation"/><push state="a" state="b"/></rule>
      <rule pattern="(\w+)(=)(\d+)"><bygroups><token type="NameVariable"/><token type="Operator"/><usingself state="num"/></bygroups></rule>
      <rule pattern="@"><token type="Keyword"/><combined state="num" state="str"/></rule>
      <rule><include state="ws"/></rule>
    </state>
    <state name="ws"><rule pattern="\s+"><token type="Text"/></rule></state>
    <state name="num"><rule pattern="\d+"><token type="LiteralNumber"/></rule></state>
    <state name="str">
      <rule pattern="[^&quot;\n]+"><token type="LiteralString"/></rule>
      <rule pattern="&quot;"><token type="LiteralString"/><pop depth="1"/></rule>
    </state>
    <state name="a"><rule pattern="\}"><token type="Punctuation"/><pop depth="1"/></rule></state>
    <state name="b">
      <rule pattern="x"><token type="NameTag"/><push state="#pop"/></rule>
    </state>
  </rules></lexer>)x");
  ASSERT_NE(lexer, nullptr);
  std::string got;
  auto st = lexer->Tokenise("\"ab\" {x} k=12 \"open\n@7\"q\"", "root", [&](TokenType t, std::string_view v) {
    got += fmt::format("{}:{}|", static_cast<int>(t), v);
    return true;
  });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(got,
            "3100:\"|3100:ab|3100:\"|8000: |5000:{|2014:x|5000:}|8000: |2200:k|4000:=|3200:12|8000: |3100:\"|"
            "3100:open|8000:\n|1000:@|3200:7|3100:\"|-11:q|3100:\"|");
}

TEST(Adjust, EditsKeepOrDropTokens) {
  const Toks toks{{0, 3, 1}, {4, 7, 3}};  // "abc def"
  struct Case {
    const char* now;
    std::optional<Toks> want;
  } cases[] = {
      {"abXc def", Toks{{0, 4, 1}, {5, 8, 3}}},  // typing inside an identifier grows it
      {"abcX def", Toks{{5, 8, 3}}},             // at its end: dropped until the next result
      {"Xabc def", Toks{{5, 8, 3}}},             // at its start: dropped too
      {"abc  def", Toks{{0, 3, 1}}},             // touching the insertion point: dropped
      {"ac def", Toks{{0, 2, 1}, {3, 6, 3}}},    // a deletion inside shrinks it, the next one moves
      {"ab def", Toks{{3, 6, 3}}},               // a deletion at a token's end overlaps it
      {"abc ef", Toks{{0, 3, 1}}},               // overlapping the deleted run: dropped
      {"abc xyz", std::nullopt},                 // a replacement: nothing until the next result
      {"abc def", toks},
  };
  for (const auto& c : cases) EXPECT_EQ(adjust(toks, "abc def", c.now), c.want) << c.now;
  EXPECT_EQ(adjust({}, "a", "ab"), std::nullopt);
  EXPECT_EQ(adjust(toks, std::string(4001, 'a'), "a"), std::nullopt);
  // Code points: an insertion after a two-byte character.
  EXPECT_EQ(adjust(Toks{{2, 4, 1}}, "é abc", "éX abc"), (Toks{{3, 5, 1}}));
}

std::string numbered(int from, int to, const char* fmtText) {
  std::string s;
  for (int i = from; i < to; ++i) s += fmt::format(fmt::runtime(fmtText), i);
  return s;
}

TEST(Relex, EditsRelexFromABackOffAndStopInStep) {
  const Lexer* c = LexerFor("x.c");
  std::string before = numbered(0, 200, "int v{0} = {0};\n");
  auto old = detail::lex(c, before).lines;
  // One line changed in the middle: the result agrees with a whole lex, re-lexing only a few lines.
  std::string after = before;
  after.replace(after.find("int v100 = 100;"), 15, "int v100 = \"s\";");
  StringSource src(after, 2);
  auto r = detail::relex(c, old, src, 0, src.LineCount() - 1);
  EXPECT_FALSE(r.unchanged);
  EXPECT_FALSE(r.complete);  // stopped in step with the old lines
  auto whole = detail::lex(c, after).lines;
  ASSERT_EQ(r.lines.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(r.lines[i]->Tokens, whole[i]->Tokens) << i;
  EXPECT_EQ(r.lines[0], old[0]);      // untouched lines are shared
  EXPECT_EQ(r.lines[150], old[150]);
  // Unchanged text: the old list itself.
  StringSource same(before, 3);
  auto u = detail::relex(c, old, same, 0, same.LineCount() - 1);
  EXPECT_TRUE(u.unchanged);
  // An inserted line shifts the tail, which is matched up again.
  std::string inserted = before;
  inserted.insert(inserted.find("int v50 "), "int w = 1;\n");
  StringSource ins(inserted, 4);
  auto ri = detail::relex(c, old, ins, 0, ins.LineCount() - 1);
  auto wi = detail::lex(c, inserted).lines;
  ASSERT_EQ(ri.lines.size(), wi.size());
  for (size_t i = 0; i < wi.size(); ++i) EXPECT_EQ(ri.lines[i]->Tokens, wi[i]->Tokens) << i;
}

TEST(Relex, BlockCommentOpenedAboveTheBackOffGrowsIt) {
  // A comment opened 40 lines above the edit: the back-off of 16 restarts inside the comment,
  // the head check fails, and the back-off grows until the tokens agree.
  const Lexer* c = LexerFor("x.c");
  std::string text = "int a;\n/*\n" + numbered(0, 40, "comment {}\n") + "*/\n" + numbered(0, 60, "int v{};\n");
  auto old = detail::lex(c, text).lines;
  std::string edited = text;
  edited.replace(edited.find("comment 30"), 10, "comment XX");
  StringSource src(edited, 2);
  auto r = detail::relex(c, old, src, 0, src.LineCount() - 1);
  auto whole = detail::lex(c, edited).lines;
  ASSERT_EQ(r.lines.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(r.lines[i]->Tokens, whole[i]->Tokens) << i;
    EXPECT_EQ(r.lines[i]->open, whole[i]->open) << i;
  }
  EXPECT_EQ(r.lines[33]->Tokens, (Toks{{0, 10, 6}}));  // still a comment
}

}  // namespace
}  // namespace oskel::highlight
