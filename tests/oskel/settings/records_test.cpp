#include "oskel/settings/records.h"

#include <gtest/gtest.h>

namespace oskel::settings {
namespace {

Prefs DecodedPrefs(std::string_view text) {
  Prefs p = Default();
  auto st = DecodePrefs(text, p);
  EXPECT_TRUE(st.has_value()) << text;
  return NormalizePrefs(p);
}

TEST(PrefsTest, EmptyFileGivesDefaultsAndSevenKeys) {
  Prefs p = DecodedPrefs("{}");
  EXPECT_EQ(p, NormalizePrefs(Default()));
  EXPECT_EQ(p, Default());
  EXPECT_EQ(EncodePrefs(p),
            "{\n"
            "  \"fontSize\": 13,\n"
            "  \"fontFamily\": \"monospace\",\n"
            "  \"fontWeight\": 400,\n"
            "  \"lineHeight\": 1.55,\n"
            "  \"terminalCopyOnSelect\": true,\n"
            "  \"autoSave\": true,\n"
            "  \"blame\": true\n"
            "}");
}

TEST(PrefsTest, Normalisation) {
  struct Case {
    std::string json;
    std::function<bool(const Prefs&)> check;
    std::string what;
  };
  const Case cases[] = {
      {R"({"fontSize": 40})", [](const Prefs& p) { return p.FontSize == 28; }, "size 40 -> 28"},
      {R"({"fontSize": 0})", [](const Prefs& p) { return p.FontSize == 9; }, "size 0 -> 9"},
      {R"({"fontSize": 14.5})", [](const Prefs& p) { return p.FontSize == 14.5f; }, "size kept"},
      {R"({})", [](const Prefs& p) { return p.FontSize == 13; }, "size default 13"},
      {R"({"fontWeight": 0})", [](const Prefs& p) { return p.FontWeight == 400; }, "weight 0 -> 400"},
      {R"({"fontWeight": 50})", [](const Prefs& p) { return p.FontWeight == 100; }, "weight 50 -> 100"},
      {R"({"fontWeight": 1000})", [](const Prefs& p) { return p.FontWeight == 900; }, "weight 1000 -> 900"},
      {R"({"lineHeight": 0})", [](const Prefs& p) { return p.LineHeight == 1.55f; }, "line 0 -> 1.55"},
      {R"({"lineHeight": 0.5})", [](const Prefs& p) { return p.LineHeight == 1; }, "line 0.5 -> 1"},
      {R"({"lineHeight": 5})", [](const Prefs& p) { return p.LineHeight == 3; }, "line 5 -> 3"},
      {R"({"terminalFontSize": 0})", [](const Prefs& p) { return p.TerminalFontSize == 0; }, "term 0 stays"},
      {R"({"terminalFontSize": 4})", [](const Prefs& p) { return p.TerminalFontSize == 9; }, "term 4 -> 9"},
      {R"({"terminalFontSize": 99})", [](const Prefs& p) { return p.TerminalFontSize == 28; }, "term 99 -> 28"},
      {R"({"appearance": "matrix", "theme": "qoder"})",
       [](const Prefs& p) { return p.Appearance.empty() && p.Theme == "matrix"; }, "matrix moves"},
      {R"({"appearance": "claude"})", [](const Prefs& p) { return p.Appearance.empty() && p.Theme == "claude"; },
       "claude moves"},
      {R"({"appearance": "Dark"})", [](const Prefs& p) { return p.Appearance.empty(); }, "case-sensitive"},
      {R"({"appearance": "dark"})", [](const Prefs& p) { return p.Appearance == "dark"; }, "dark kept"},
      {R"({"fontFamily": "   "})", [](const Prefs& p) { return p.FontFamily == "monospace"; }, "blank family"},
      {R"({"fontFamily": " Fira Code "})", [](const Prefs& p) { return p.FontFamily == " Fira Code "; },
       "family untrimmed"},
      {R"({"fontFeatures": ["calt=0", "  ", ""]})",
       [](const Prefs& p) { return p.FontFeatures == std::vector<std::string>{"calt=0"}; }, "features"},
      {R"({"language": " ja "})", [](const Prefs& p) { return p.Language == "ja"; }, "language trimmed"},
      {R"({"language": " system "})", [](const Prefs& p) { return p.Language == "system"; }, "system"},
      {R"({"language": "zh-TW"})", [](const Prefs& p) { return p.Language == "zh-Hant"; }, "zh-TW"},
      {R"({"language": "es-419"})", [](const Prefs& p) { return p.Language == "es"; }, "es-419"},
      {R"({"language": "tlh"})", [](const Prefs& p) { return p.Language.empty(); }, "unsupported"},
      {R"({"language": "pt-BR"})", [](const Prefs& p) { return p.Language.empty(); }, "pt-BR"},
      {R"({"language": "zh-HK"})", [](const Prefs& p) { return p.Language == "zh-Hant"; }, "zh-HK"},
      {R"({"language": "zh_CN.UTF-8"})", [](const Prefs& p) { return p.Language == "zh-Hans"; }, "zh_CN"},
      {R"({"language": "es-MX"})", [](const Prefs& p) { return p.Language == "es"; }, "es-MX"},
      {R"({"language": "JA-jp"})", [](const Prefs& p) { return p.Language == "ja"; }, "JA-jp"},
      {R"({"language": "en-GB"})", [](const Prefs& p) { return p.Language == "en"; }, "en-GB"},
      {R"({"language": "C"})", [](const Prefs& p) { return p.Language.empty(); }, "not a language"},
      {R"({"FONTSIZE": 20, "unknown": 1, "blame": null})",
       [](const Prefs& p) { return p.FontSize == 20 && p.Blame; }, "case, unknown, null"},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.check(DecodedPrefs(c.json))) << c.what;
}

TEST(PrefsTest, NormaliseCopiesFeatures) {
  Prefs p = Default();
  p.FontFeatures = {"", "ss01"};
  Prefs n = NormalizePrefs(p);
  EXPECT_EQ(p.FontFeatures.size(), 2u);
  EXPECT_EQ(n.FontFeatures, std::vector<std::string>{"ss01"});
}

TEST(PrefsTest, WrongTypeFailsButReadsTheRest) {
  Prefs p = Default();
  auto st = DecodePrefs(R"({"fontSize": "big", "vim": true})", p);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().Message().find("fontSize"), std::string::npos);
  EXPECT_TRUE(p.Vim);
  EXPECT_FALSE(DecodePrefs("[1]", p).has_value());
  EXPECT_FALSE(DecodePrefs("{", p).has_value());
}

TEST(LayoutTest, Normalise) {
  Layout a;
  a.SidebarWidth = 0;
  a.PanelHeight = 5000;
  a.SidebarView = "search";
  a.Normalize(DefaultLayout());
  EXPECT_EQ(a, DefaultLayout());
  EXPECT_EQ(a.PanelHeight, 260);
  Layout b;
  b.SidebarWidth = 700;
  b.PanelHeight = 0;
  b.Normalize(DefaultLayout());
  EXPECT_EQ(b.SidebarWidth, 600);
  EXPECT_EQ(b.PanelHeight, 100);
  Layout c;
  Layout zero_height_default;
  zero_height_default.SidebarWidth = 200;
  c.Normalize(zero_height_default);
  EXPECT_EQ(c.SidebarWidth, 200);
  EXPECT_EQ(c.PanelHeight, 100);
  Session s;  // sessions normalise their layout the same way
  s.Normalize(DefaultLayout());
  EXPECT_EQ(s.SidebarWidth, 248);
}

// Every record and key in declared order; reading and writing it back gives the same text.
constexpr std::string_view kFullState = R"({
  "pelkoNativeFrames": [
    {
      "hostId": 7,
      "id": 1,
      "projects": [
        "/p/a",
        "/p/b"
      ],
      "activeProject": "/p/a",
      "activeSession": "s1"
    }
  ],
  "pelkoProjectOrder": [
    "/p/a",
    "/p/b"
  ],
  "pelkoClosedProjects": [
    "/p/c"
  ],
  "pelkoActiveProject": "/p/a",
  "pelkoActiveSession": "s1",
  "recent": [
    "/p/a"
  ],
  "windows": [
    {
      "id": 0,
      "folder": "/p/a",
      "sidebarWidth": 300,
      "panelHeight": 200
    }
  ],
  "rail": [
    0
  ],
  "sessions": {
    "/p/a": {
      "sidebarView": "files",
      "sidebarClosed": true,
      "sidebarWidth": 250.5,
      "panelHeight": 300,
      "pelkoClosed": true,
      "pelkoTerminalPanel": {
        "height": 180,
        "hidden": true
      },
      "columns": [
        {
          "tabs": [
            {
              "file": "src/main.cpp",
              "pelkoExternal": true,
              "preview": true,
              "transient": true,
              "sel": [
                3,
                9
              ],
              "scrollX": 1.25,
              "scrollY": 40,
              "wrap": false
            },
            {
              "terminal": true,
              "pelkoTerminalKind": "shell"
            },
            {
              "file": "a.txt",
              "diff": "commit:abc",
              "layout": "split",
              "split": true,
              "full": true,
              "pelkoDiffScroll": {
                "path": "a.txt",
                "layer": "l1",
                "kind": "context",
                "old": 4,
                "new": 5,
                "inset": 0.125
              },
              "pelkoDiffCaret": {
                "path": "a.txt",
                "kind": "add",
                "old": 0,
                "new": 6
              }
            }
          ],
          "active": 1,
          "weight": 0.6,
          "locked": true
        }
      ],
      "column": 1,
      "fileColumn": 2,
      "panelOpen": true,
      "terminalOpen": true,
      "expanded": [
        "src"
      ],
      "review": [
        {
          "id": "n1",
          "path": "src/main.cpp",
          "from": 3,
          "to": 4,
          "text": "fix \u003cthis\u003e"
        }
      ]
    },
    "/p/b": {
      "sidebarWidth": 248,
      "panelHeight": 260
    }
  }
})";

TEST(StateTest, RoundTripsEveryRecord) {
  State s;
  auto st = DecodeState(kFullState, s);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(EncodeState(s), kFullState);
  const Session& a = s.Sessions.at("/p/a");
  ASSERT_EQ(a.Columns.size(), 1u);
  EXPECT_EQ(a.Columns[0].Tabs[0].Sel, (std::array<int64_t, 2>{3, 9}));
  EXPECT_EQ(a.Columns[0].Tabs[0].Wrap, std::optional<bool>(false));
  EXPECT_EQ(a.Columns[0].Weight, 0.6f);
  EXPECT_EQ(a.Review[0].Text, "fix <this>");
  EXPECT_EQ(a.Columns[0].Tabs[2].DiffScroll->Inset, 0.125);
}

TEST(StateTest, NullsAbsencesAndEmptyActiveProject) {
  State s;
  ASSERT_TRUE(DecodeState("{}", s).has_value());
  EXPECT_EQ(EncodeState(s), "{\n  \"recent\": null\n}");
  State t;
  ASSERT_TRUE(DecodeState(R"({"pelkoActiveProject": ""})", t).has_value());
  ASSERT_TRUE(t.ActiveProject.has_value());
  EXPECT_EQ(EncodeState(t), "{\n  \"pelkoActiveProject\": \"\",\n  \"recent\": null\n}");
  State u;
  ASSERT_TRUE(DecodeState(
      R"({"sessions": {"/a": null, "/b": {"columns": [null, {"tabs": [null]}]}}, "windows": [null, {"id": 3}],
          "pelkoActiveProject": null})",
      u).has_value());
  EXPECT_EQ(u.Sessions.size(), 1u);
  EXPECT_EQ(u.Sessions.at("/b").Columns.size(), 2u);
  ASSERT_EQ(u.Windows.size(), 1u);
  EXPECT_EQ(u.Windows[0].Id, 3);
  EXPECT_FALSE(u.ActiveProject.has_value());
  // A tab whose "sel" is both zero leaves it out; a column with no tabs writes null.
  Column c;
  c.Tabs.push_back(Tab{});
  EXPECT_EQ(base::DumpJsonCompact(ToJson(c)), R"({"tabs":[{}],"active":0,"weight":0})");
  EXPECT_EQ(base::DumpJsonCompact(ToJson(Column{})), R"({"tabs":null,"active":0,"weight":0})");
}

TEST(StateTest, WrongTypesAreReportedAndTheRestIsRead) {
  State s;
  auto st = DecodeState(R"({"recent": 5, "pelkoProjectOrder": ["/x"], "sessions": {"/a": {"columns": 3}}})", s);
  EXPECT_FALSE(st.has_value());
  EXPECT_EQ(s.ProjectOrder, std::vector<std::string>{"/x"});
  EXPECT_EQ(s.Sessions.count("/a"), 1u);
}

}  // namespace
}  // namespace oskel::settings
