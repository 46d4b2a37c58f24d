/*
 * Checks how a condition text is split into tokens, parsed into a tree and evaluated. Table cases
 * go through ParseWhen, and Show flattens the resulting tree into a string so that grouping and
 * precedence can be compared as text. For evaluation the tree is handed a predicate that says
 * which names hold, backed by a set of names or by a lambda that records what it was asked.
 */
#include "oskel/keymap/when.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace oskel::keymap {
namespace {

// A compact picture of a tree: name, !(x), &&(a,b), ||(a,b), ==(a), !=(a).
std::string Show(const When& w) {
  if (w.op == "name") return w.name;
  // A comparison keeps its left side in `name` and has no children to print, so `a == b` shows as
  // `==(a)` without its value.
  if (w.op == "==" || w.op == "!=") return w.op + "(" + w.name + ")";
  std::string out = w.op + "(";
  for (size_t i = 0; i < w.children.size(); ++i) {
    if (i) out += ",";
    out += Show(w.children[i]);
  }
  return out + ")";
}

struct ParseCase {
  std::string text;
  std::string tree;  // empty when an error is expected
  // Picks the branch: when empty, the text must parse and match `tree`; otherwise parsing must
  // fail with exactly this message.
  std::string error;
};

// && binds tighter than ||, while ! covers a whole comparison, so `!a == b` gives `!(==(a))`. A
// chain of one operator becomes a single flat node, and =~ yields the same node as ==. The token
// after a comparison is its value even when it is a parenthesis, which is why `a == (` parses but
// `a ==` does not.
TEST(WhenTest, ParsesTheGrammar) {
  const ParseCase cases[] = {
      {"editorTextFocus && !inputFocus", "&&(editorTextFocus,!(inputFocus))", ""},
      {"a || b && c", "||(a,&&(b,c))", ""},
      {"(a || b) && c", "&&(||(a,b),c)", ""},
      {"a && b && c", "&&(a,b,c)", ""},
      {"a || b || c", "||(a,b,c)", ""},
      {"!a == b", "!(==(a))", ""},
      {"a =~ /x/", "==(a)", ""},
      {"a!=b", "!=(a)", ""},
      {"a == b", "==(a)", ""},
      {"\"a b\"", "\"a b\"", ""},
      {"'q' && x", "&&('q',x)", ""},
      {"\"open", "\"open", ""},
      {"config.editor:x-y.z/w", "config.editor:x-y.z/w", ""},
      {"((a))", "a", ""},
      {"!!a", "!(!(a))", ""},
      {"a == (", "==(a)", ""},
      // White space of every ASCII kind separates tokens.
      {"a\n&&\r\nb\t||\vc\fd", "", "unexpected \"d\""},
      {"a\n&&\r\nb", "&&(a,b)", ""},
      // Bytes of UTF-8 characters belong to names (0x85 and 0xA0 among them).
      {"\xE2\x80\x85x && caf\xC3\xA9", "&&(\xE2\x80\x85x,caf\xC3\xA9)", ""},
      {"a\xC2\xA0" "b", "a\xC2\xA0" "b", ""},
      {"(a", "", "missing )"},
      {"a)", "", "unexpected \")\""},
      {"a b", "", "unexpected \"b\""},
      {"&& a", "", "unexpected \"&&\""},
      {"a &&", "", "condition ends early"},
      {"!", "", "condition ends early"},
      {"", "", "condition ends early"},
      {"   ", "", "condition ends early"},
      {"a ==", "", "== needs a value"},
      {"a =~", "", "=~ needs a value"},
      {"a & b", "", "unexpected \"&\""},
      {"a | b", "", "unexpected \"|\""},
      {"a = b", "", "unexpected \"=\""},
      {"&", "", "unexpected \"&\""},
      {"a ||| b", "", "unexpected \"|\""},
      {"()", "", "unexpected \")\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto w = ParseWhen(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(w.has_value()) << w.error().Message();
      EXPECT_EQ(Show(*w), c.tree);
    } else {
      ASSERT_FALSE(w.has_value()) << Show(*w);
      EXPECT_EQ(w.error().Message(), c.error);
    }
  }
}

TEST(WhenTest, RefusesDeepNesting) {
  std::string deep(kMaxWhenDepth + 1, '(');
  deep += "a";
  deep += std::string(kMaxWhenDepth + 1, ')');
  auto w = ParseWhen(deep);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "condition nests too deeply");
  // Negation nests too, so a long run of ! must be refused without a single parenthesis.
  std::string nots(100000, '!');
  EXPECT_FALSE(ParseWhen(nots + "a").has_value());
  std::string ok(kMaxWhenDepth - 1, '(');
  ok += "a" + std::string(kMaxWhenDepth - 1, ')');
  EXPECT_TRUE(ParseWhen(ok).has_value());
}

// An == or =~ clause is false even when its left name holds, and != is true. Quoted names are
// looked up with their quotes, so a set holding a bare q does not satisfy them.
TEST(WhenTest, Evaluates) {
  struct Case {
    std::string text;
    std::set<std::string> truths;
    bool want;
  };
  const Case cases[] = {
      {"a", {"a"}, true},
      {"a", {}, false},
      {"!a", {}, true},
      {"a && b", {"a"}, false},
      {"a && b", {"a", "b"}, true},
      {"a || b", {"b"}, true},
      {"a || b", {}, false},
      {"a || b && c", {"a"}, true},
      {"(a || b) && c", {"a"}, false},
      {"a == b", {"a"}, false},
      {"a == b", {}, false},
      {"a =~ x", {"a"}, false},
      {"a != b", {}, true},
      {"!a == b", {}, true},
      {"\"q\"", {"\"q\""}, true},
      {"\"q\"", {"q"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto w = ParseWhen(c.text);
    ASSERT_TRUE(w.has_value());
    // The set has no lookup by string_view, hence the temporary string.
    EXPECT_EQ(w->Eval([&](std::string_view n) { return c.truths.contains(std::string(n)); }), c.want);
  }
}

TEST(WhenTest, EvaluationStopsEarlyAndHandlesMissingPredicate) {
  auto w = ParseWhen("a && b || c");
  ASSERT_TRUE(w.has_value());
  std::vector<std::string> asked;
  bool v = w->Eval([&](std::string_view n) {
    asked.emplace_back(n);
    return n == "c";
  });
  EXPECT_TRUE(v);
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "c"}));  // b skipped after a was false
  // Without a predicate each name counts as false, so this condition fails and `!a` holds.
  EXPECT_FALSE(w->Eval(nullptr));
  EXPECT_TRUE(ParseWhen("!a")->Eval(nullptr));
  EXPECT_TRUE(Eval(nullptr, nullptr));  // no clause holds
}

// Operators split names without any spaces, quotes stay in the token, and an unclosed quote runs
// to the end of the text.
TEST(WhenTest, Tokens) {
  auto t = TokenizeWhen("a!=b&&(c=~'x y')||!\"d");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, (std::vector<std::string>{"a", "!=", "b", "&&", "(", "c", "=~", "'x y'", ")", "||", "!", "\"d"}));
}

}  // namespace
}  // namespace oskel::keymap
