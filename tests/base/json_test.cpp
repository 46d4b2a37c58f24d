#include "base/json.h"

#include "base/base64.h"
#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Json, ParseErrorsAreValues) {
  auto ok = ParseJson(R"({"a": [1, 2]})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"][1], 2);
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul"}) {
    auto r = ParseJson(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().Message().starts_with("json: ")) << r.error().Message();
  }
}

// Documents of every kind, with keys repeated at every depth; the library's own parser is the
// reference for what a document means (order of first appearance, the last value of a key).
TEST(Json, ParseMatchesTheLibraryParser) {
  std::mt19937 rng(47);
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    int kind = static_cast<int>(rng() % (depth > 4 ? 6 : 8));
    switch (kind) {
      case 0: return "null";
      case 1: return rng() % 2 ? "true" : "false";
      case 2: return std::to_string(static_cast<int64_t>(rng()) - (1ll << 31));
      case 3: return "18446744073709551615";
      case 4: return "-1.5e3";
      case 5: return "\"s\\u00e9\\n" + std::to_string(rng() % 9) + "\"";
      case 6: {
        std::string out = "[";
        for (int n = static_cast<int>(rng() % 5), i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
        return out + "]";
      }
      default: {
        // Up to 40 members over a few distinct keys, so that objects pass the hashed lookup's
        // threshold and repeat keys both before and after it.
        std::string out = "{";
        int n = static_cast<int>(rng() % 40), distinct = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
          out += (i ? "," : "") + ("\"k" + std::to_string(rng() % distinct) + "\":") + value(depth + 1);
        }
        return out + "}";
      }
    }
  };
  for (int round = 0; round < 300; ++round) {
    std::string text = value(0);
    auto got = ParseJson(text);
    ASSERT_TRUE(got.has_value()) << text;
    Json want = Json::parse(text);
    ASSERT_EQ(*got, want) << text;
    ASSERT_EQ(DumpJsonCompact(*got), DumpJsonCompact(want)) << text;  // member order too
  }
  // A repeated key stays where it first appeared and holds its last value, in a large object too.
  std::string big = "{";
  for (int i = 0; i < 5000; ++i) big += fmt::format("\"k{}\":{},", i, i);
  big += "\"k7\":\"late\",\"k4999\":[1],\"end\":0}";
  Json doc = *ParseJson(big);
  ASSERT_EQ(doc.size(), 5001u);
  EXPECT_EQ(doc.begin().key(), "k0");
  EXPECT_EQ(std::next(doc.begin(), 7).key(), "k7");
  EXPECT_EQ(doc["k7"], "late");
  EXPECT_EQ(std::next(doc.begin(), 4999).value(), Json::array({1}));
  EXPECT_EQ(std::prev(doc.end()).key(), "end");
  // Parse errors read as the library words them.
  for (std::string bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "{\"a\":1} x", "\"\xff\""}) {
    std::string want;
    try {
      Json parsed = Json::parse(bad);
      ADD_FAILURE() << "parsed " << parsed;
    } catch (const std::exception& e) {
      want = e.what();
    }
    auto r = ParseJson(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().Message(), "json: " + want);
  }
}

// Deep nesting fails with a plain error instead of exhausting the stack, however the nesting is
// built: objects growing beside their deep member, arrays, or both.
TEST(Json, NestingDepthIsLimited) {
  auto nest = [](size_t depth, std::string_view open, std::string_view close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open;
    s += "1";
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  const std::string deep = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
  for (size_t depth : {size_t{100000}, kMaxJsonDepth + 1}) {
    for (auto [open, close] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"[", ",2]"}, {"{\"a\":[", "],\"b\":[]}"}, {"{\"a\":", ",\"b\":2,\"c\":3}"}}) {
      auto r = ParseJson(nest(depth, open, close));
      ASSERT_FALSE(r.has_value()) << depth << open;
      EXPECT_EQ(r.error().Message(), "json: " + deep);
    }
  }
  // The limit itself parses, and the document survives the recursive walks.
  auto ok = ParseJson(nest(kMaxJsonDepth, "{\"a\":", ",\"b\":2,\"c\":3}"));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  Json copy = *ok;
  EXPECT_EQ(*ParseJson(DumpJson(copy)), *ok);
  ASSERT_TRUE(ParseJson(nest(kMaxJsonDepth, "[", "]")).has_value());
}

TEST(Json, DumpOrderIndentAndEscaping) {
  Json obj = Json::object();
  obj["zeta"] = "<b>&</b>";
  obj["alpha"] = Json::array({1, "x\xE2\x80\xA8y\xE2\x80\xA9"});
  obj["empty"] = Json::object();
  EXPECT_EQ(DumpJson(obj),
            "{\n"
            "  \"zeta\": \"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    \"x\\u2028y\\u2029\"\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
  EXPECT_EQ(DumpJsonCompact(obj),
            "{\"zeta\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\"alpha\":[1,\"x\\u2028y\\u2029\"],"
            "\"empty\":{}}");
  // Keys are strings too; the escaped form reads back as the original.
  Json keyed = Json::object();
  keyed["a<b"] = "q\"&";
  auto back = ParseJson(DumpJson(keyed));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, keyed);
  // Invalid UTF-8 does not throw out of the dump.
  EXPECT_EQ(DumpJsonCompact(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, MemberMatching) {
  auto obj = *ParseJson(R"({"Name": "upper", "name": "exact", "Other": 1, "nil": null})");
  ASSERT_NE(Member(obj, "name"), nullptr);
  EXPECT_EQ(*Member(obj, "name"), "exact");
  EXPECT_EQ(*Member(obj, "NAME"), "exact");  // no exact match: the last spelling wins
  EXPECT_EQ(*Member(obj, "other"), 1);
  EXPECT_EQ(Member(obj, "nil"), nullptr);
  EXPECT_EQ(Member(obj, "missing"), nullptr);
  EXPECT_EQ(Member(Json::array({1}), "a"), nullptr);
  auto later_exact = *ParseJson(R"({"KEY": 1, "key": 2, "Key": 3})");
  EXPECT_EQ(*Member(later_exact, "key"), 2);
  EXPECT_EQ(*Member(later_exact, "KEY"), 1);
  EXPECT_EQ(*Member(later_exact, "kEY"), 3);
}

TEST(Json, ReadKeepsDefaultsAndNamesWrongTypes) {
  auto obj = *ParseJson(R"({"S": "text", "b": true, "i": 42, "big": 5000000000, "d": 1.5,
                            "list": ["a", "b"], "map": {"k": "v"}, "n": null, "bad": [1]})");
  std::string s = "default";
  bool b = false;
  int i = 0;
  int64_t big = 0;
  double d = 0;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  ASSERT_TRUE(Read(obj, "s", s).has_value());
  ASSERT_TRUE(Read(obj, "B", b).has_value());
  ASSERT_TRUE(Read(obj, "i", i).has_value());
  ASSERT_TRUE(Read(obj, "big", big).has_value());
  ASSERT_TRUE(Read(obj, "d", d).has_value());
  ASSERT_TRUE(Read(obj, "list", list).has_value());
  ASSERT_TRUE(Read(obj, "map", map).has_value());
  EXPECT_EQ(s, "text");
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(big, 5000000000);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"k", "v"}}));
  ASSERT_TRUE(Read(obj, "i", d).has_value());  // an integer is a number
  EXPECT_EQ(d, 42.0);

  std::string kept = "keep";
  ASSERT_TRUE(Read(obj, "n", kept).has_value());
  ASSERT_TRUE(Read(obj, "missing", kept).has_value());
  EXPECT_EQ(kept, "keep");

  auto wrong = Read(obj, "i", kept);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "json: field i: expected string");
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(Read(obj, "big", i).has_value());  // does not fit an int
  EXPECT_FALSE(Read(obj, "d", big).has_value());  // not an integer
  EXPECT_FALSE(Read(obj, "bad", list).has_value());
  EXPECT_FALSE(Read(obj, "S", b).has_value());
  EXPECT_FALSE(Read(obj, "list", map).has_value());
}

TEST(Json, OmitEmptySetters) {
  Json obj = Json::object();
  SetIfNotEmpty(obj, "s", std::string());
  SetIfTrue(obj, "b", false);
  SetIfNotZero(obj, "i", int64_t{0});
  SetIfNotZero(obj, "d", 0.0);
  SetIfNotZero(obj, "n", 0);
  SetIfNotEmpty(obj, "l", std::vector<std::string>{});
  EXPECT_EQ(DumpJsonCompact(obj), "{}");
  SetIfNotEmpty(obj, "s", std::string("x"));
  SetIfTrue(obj, "b", true);
  SetIfNotZero(obj, "i", int64_t{-3});
  SetIfNotZero(obj, "d", 0.5);
  SetIfNotZero(obj, "n", 7);
  SetIfNotEmpty(obj, "l", std::vector<std::string>{"a"});
  obj["m"] = SortedObject({{"b", "2"}, {"a", "1"}, {"B", "3"}});
  EXPECT_EQ(DumpJsonCompact(obj),
            R"({"s":"x","b":true,"i":-3,"d":0.5,"n":7,"l":["a"],"m":{"B":"3","a":"1","b":"2"}})");
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// Strings and keys that are not UTF-8 survive a write and a read byte for byte, and readers that
// ignore the bytes member still parse the file and see distinct stand-ins.
TEST(JsonBytes, NamesThatAreNotUTF8RoundTrip) {
  Json doc = Json::object();
  doc["recent"] = Json::array({"/home/caf\xE9", "/home/caf\xE8", "/plain"});
  doc["sessions"] = Json::object();
  doc["sessions"]["/home/caf\xE9"] = Json::object({{"review", Json::array({Json::object({{"path", "a\xFF/b~c"}})})}});
  doc["sessions"]["/home/caf\xE8"] = Json::object();
  doc["sessions"]["/ok/\xEF\xBF\xBD"] = 1;  // a real U+FFFD stays as it is
  doc["sessions"]["a/b~c\x80"] = Json::object({{"x\xC3", "y\xC3"}});
  const Json original = doc;

  KeepBytes(doc, "pelkoBytes");
  const std::string text = DumpJson(doc);
  EXPECT_TRUE(ValidUTF8(text));
  EXPECT_EQ(text.find("\xEF\xBF\xBD\"\n"), std::string::npos);  // no bare replacement char
  auto plain = ParseJson(text);  // a reader that knows nothing of the member
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)["recent"][0], "/home/caf\xEF\xBF\xBD" "E9");
  EXPECT_EQ((*plain)["recent"][1], "/home/caf\xEF\xBF\xBD" "E8");
  EXPECT_EQ((*plain)["sessions"].size(), 4u);

  Json back = *plain;
  auto restored = RestoreBytes(back, "pelkoBytes");
  ASSERT_TRUE(restored.has_value()) << restored.error().Message();
  EXPECT_EQ(back, original);
  EXPECT_EQ(DumpJson(back), DumpJson(original));  // order kept as well

  // Valid text writes no member at all.
  Json valid = Json::object({{"a", "b"}});
  KeepBytes(valid, "pelkoBytes");
  EXPECT_FALSE(valid.contains("pelkoBytes"));
}

TEST(JsonBytes, ClashingStandInsAndBrokenMembers) {
  // A real name equal to another name's stand-in: both still come back.
  Json doc = Json::object();
  doc["m"] = Json::object({{"caf\xE9", 1}, {"caf\xEF\xBF\xBD" "E9", 2}, {"caf\xEF\xBF\xBD" "E9~2", 3}});
  const Json original = doc;
  KeepBytes(doc, "b");
  Json back = *ParseJson(DumpJson(doc));
  EXPECT_EQ(back["m"].size(), 3u);
  ASSERT_TRUE(RestoreBytes(back, "b").has_value());
  EXPECT_EQ(back, original);

  for (const char* bad : {R"({"a": "x", "b": 5})", R"({"a": "x", "b": {"values": {"/a": "!!"}}})",
                          R"({"a": "x", "b": {"values": {"/zz": "eA=="}}})",
                          R"({"a": 1, "b": {"values": {"/a": "eA=="}}})",
                          R"({"a": 1, "b": {"keys": {"/q": "eA=="}}})"}) {
    Json j = *ParseJson(bad);
    EXPECT_FALSE(RestoreBytes(j, "b").has_value()) << bad;
  }
}

TEST(Base64, MatchesTheStandardEncoding) {
  struct Case {
    std::string bin, text;
  };
  for (const Case& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="}, {std::string("\0\xFF\xFE", 3), "AP/+"}}) {
    EXPECT_EQ(Base64Encode(c.bin), c.text);
    auto d = Base64Decode(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(*d, c.bin);
  }
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm!v", "====", "Zm9vYg==Zm9v", "Zh==", "Zm9=", "Zm=v"}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
  for (size_t at : {0u, 5u, 13u, 37u}) {  // in the fast path and the tail alike
    std::string text = Base64Encode(std::string(30, 'q'));
    text[at] = '!';
    auto err = Base64Decode(text);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().Message(), fmt::format("illegal base64 data at input byte {}", at));
  }
  // Every length and byte value round-trips.
  std::string all;
  for (int i = 0; i < 600; ++i) {
    all.push_back(static_cast<char>(i * 7));
    EXPECT_EQ(*Base64Decode(Base64Encode(all)), all) << i;
  }
}

}  // namespace
}  // namespace base
