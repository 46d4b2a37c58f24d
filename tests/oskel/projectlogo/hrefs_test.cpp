/*
 * Checks, mostly without touching the disk, how an icon reference becomes a path inside a project.
 * References are pulled out of page or script text, cleaned of query and fragment, turned into an
 * ordered list of candidate paths, and joined to the project folder. The tables hold one input and
 * its expected result per row. An empty string or list means the reference was rejected, while the
 * joining functions return no value.
 */
#include <gtest/gtest.h>

#include "oskel/projectlogo/detail.h"
#include "oskel/remote/location.h"

namespace oskel::projectlogo {
namespace {

TEST(CleanIconHref, Cases) {
  struct Case {
    const char* in;
    const char* clean;
    const char* declared;
  } cases[] = {
      {"favicon.png", "favicon.png", "favicon.png"},
      {"  /favicon.png?v=3  ", "favicon.png", "/favicon.png"},
      {"./img/logo.svg#frag", "img/logo.svg", "img/logo.svg"},
      {".//x.png", "x.png", "x.png"},
      {"https://cdn.example.com/a.png", "", ""},
      {"/x?u=http://evil", "x", "/x"},
      {"//cdn.example.com/a.png", "", ""},
      {"data:image/png;base64,AAAA", "", ""},
      {"../secret.png", "", ""},
      {"img/../../x.png", "", ""},
      {"img\\..\\x.png", "", ""},
      {"img/", "", ""},
      {"/", "", ""},
      {"?v=1", "", ""},
      {"", "", ""},
      {"a/..b/c.png", "a/..b/c.png", "a/..b/c.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanIconHref(c.in), c.clean) << "'" << c.in << "'";
    EXPECT_EQ(declaredIconHref(c.in), c.declared) << "'" << c.in << "'";
  }
}

// A rooted reference tries public, then the project root, then the page's own folder. A relative
// one tries the page's folder first, then public, then the root. A path that would come up twice
// is listed once, which is why base "public" or an empty base gives two candidates instead of
// three.
TEST(ResolveIconHref, CandidatesInOrder) {
  struct Case {
    const char* ref;
    const char* base;
    std::vector<std::string> want;
  } cases[] = {
      {"/favicon.png?x=1", "public", {"public/favicon.png", "favicon.png"}},
      {"/favicon.png", "", {"public/favicon.png", "favicon.png"}},
      {"icon.png", "src/app", {"src/app/icon.png", "public/icon.png", "icon.png"}},
      {"/brand/icon.png", "src/app", {"public/brand/icon.png", "brand/icon.png", "src/app/brand/icon.png"}},
      {"icon.png", "", {"icon.png", "public/icon.png"}},
      {"https://x/y.png", "public", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveIconHref(c.ref, c.base), c.want) << c.ref << " in " << c.base;
}

// The rel value is matched by whole words, ignoring case and outer spaces, so "mask-icon" and
// "icons" do not count.
TEST(HasIconRel, Words) {
  EXPECT_TRUE(hasIconRel("icon"));
  EXPECT_TRUE(hasIconRel("Shortcut ICON"));
  EXPECT_TRUE(hasIconRel(" apple-touch-icon "));
  EXPECT_FALSE(hasIconRel("stylesheet"));
  EXPECT_FALSE(hasIconRel("icons"));
  EXPECT_FALSE(hasIconRel("mask-icon"));
}

// Results keep their leading slash but lose the query, ready for resolving. Tags match in any
// case, while object members are case-sensitive. A query after an object's href is cut, but an
// icon member with a query is not matched at all, because the closing quote must follow the file
// name.
TEST(ExtractIconHref, Cases) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"link tag", R"(<html><head><link rel="stylesheet" href="a.css"><LINK REL='Shortcut Icon' HREF='/favicon.png?v=2'></head>)",
       "/favicon.png"},
      {"rel after href", R"(<link href="img/i.png" rel="icon">)", "img/i.png"},
      {"remote link skipped", R"(<link rel="icon" href="https://x/y.png"><link rel="apple-touch-icon" href="touch.png">)",
       "touch.png"},
      {"no rel word", R"(<link relx="icon" href="a.png">)", ""},
      {"layout metadata", R"(export const metadata = { title: "x", icons: { icon: "/brand.svg", apple: "/apple.png" } };)",
       "/brand.svg"},
      {"apple when icon is remote", R"(const m = {icons: {icon: "https://cdn/x.png", apple: "/apple.png"}})", "/apple.png"},
      {"head links in objects", R"(links: () => [{ rel: "icon", href: "/fav.ico?v=1" }])", "/fav.ico"},
      {"url member", R"(links: [{ rel: 'apple-touch-icon', url: "/t.png" }])", "/t.png"},
      {"stylesheet object then icon", R"([{ rel: "stylesheet", href: "/a.css" }, { rel: "icon", href: "/b.png" }])",
       "/b.png"},
      {"icon needs its closing quote", R"({ icon: "/x.png?v=1" })", ""},
      {"case matters in objects", R"({ Icon: "/x.png" })", ""},
      {"name must stand alone", R"({ appleIcon: "/x.png" })", ""},
      {"nothing", "plain text", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractIconHref(c.text), c.want) << c.name;
}

// Here the leading slash or "./" is removed. A value that is not a string, broken JSON and a
// missing member all give an empty string rather than an error.
TEST(NavoConfigIcon, JsonAndScript) {
  EXPECT_EQ(navoConfigIcon("navo.json", R"({"name": "x", "icon": "/assets/app.png"})"), "assets/app.png");
  EXPECT_EQ(navoConfigIcon("navo.json", R"({"icon": 5})"), "");
  EXPECT_EQ(navoConfigIcon("navo.json", "{broken"), "");
  EXPECT_EQ(navoConfigIcon("navo.config.ts", "export default { name: 'x', icon: './res/app.png' }"), "res/app.png");
  EXPECT_EQ(navoConfigIcon("navo.config.ts", "export default {}"), "");
}

// Icon names never lead out of the project folder, whichever path rules join them.
TEST(JoinInside, BothRuleSets) {
  struct Case {
    const char* folder;
    const char* name;
    const char* want;  // null: refused
  } posix[] = {
      {"/p", "a/b.png", "/p/a/b.png"},
      {"/p/", "icon.png", "/p/icon.png"},
      {"/p", "a/./b.png", "/p/a/b.png"},
      {"/p", "/etc/passwd", nullptr},
      {"/p", "\\etc\\passwd", nullptr},
      {"/p", "C:/x.png", nullptr},
      {"/p", "C:x.png", nullptr},
      {"/p", "\\\\server\\share\\x.png", nullptr},
      {"/p", "//server/share/x.png", nullptr},
      {"/p", "../x.png", nullptr},
      {"/p", "a/../../x.png", nullptr},
      {"/p", "a\\..\\..\\x.png", nullptr},
      {"/p", "", nullptr},
      {"/p", "a:b.png", nullptr},  // a drive-relative name on Windows
  };
  for (const Case& c : posix) {
    // The rule set is an argument rather than the platform's own, so both tables run on every
    // system.
    auto got = joinInside(Rules::kPosix, c.folder, c.name);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << "posix " << c.name << " -> " << got.value_or("");
    } else {
      // The placeholder makes an unexpected refusal show up as a plain mismatch instead of reading
      // an empty optional.
      EXPECT_EQ(got.value_or("<refused>"), c.want) << "posix " << c.name;
    }
  }
  // Windows rules join with backslashes and also turn the slashes inside the name into
  // backslashes. An absolute name is refused even when it points into the folder, as "c:\p\x.png"
  // does.
  Case windows[] = {
      {"C:\\p", "a/b.png", "C:\\p\\a\\b.png"},
      {"C:\\p", "icon.png", "C:\\p\\icon.png"},
      {"\\\\host\\share\\p", "a/b.png", "\\\\host\\share\\p\\a\\b.png"},
      {"C:\\p", "/x.png", nullptr},
      {"C:\\p", "\\x.png", nullptr},
      {"C:\\p", "D:/x.png", nullptr},
      {"C:\\p", "D:x.png", nullptr},
      {"C:\\p", "c:\\p\\x.png", nullptr},
      {"C:\\p", "\\\\server\\share\\x.png", nullptr},
      {"C:\\p", "//server/share/x.png", nullptr},
      {"C:\\p", "\\\\?\\C:\\x.png", nullptr},
      {"C:\\p", "..\\x.png", nullptr},
      {"C:\\p", "a\\..\\..\\x.png", nullptr},
  };
  for (const Case& c : windows) {
    auto got = joinInside(Rules::kWindows, c.folder, c.name);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << "windows " << c.name << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<refused>"), c.want) << "windows " << c.name;
    }
  }
}

TEST(InDir, RemoteFoldersJoinOnTheHost) {
  auto p = inDir("/ssh:box/srv/app", "public/icon.png");
  // Must stop the test here, as the next line dereferences the result.
  ASSERT_TRUE(p.has_value());
  auto back = oskel::remote::Split(*p);
  EXPECT_TRUE(back.remote);
  EXPECT_EQ(back.host, "box");
  EXPECT_EQ(back.path, "/srv/app/public/icon.png");
  // Drive names and climbing names are refused for a remote folder too, before any host is
  // involved.
  EXPECT_FALSE(inDir("/ssh:box/srv/app", "C:/x").has_value());
  EXPECT_FALSE(inDir("/ssh:box/srv/app", "../x").has_value());
}

}  // namespace
}  // namespace oskel::projectlogo
