// Router history, location resolution, the entry cap, page sharing and pattern matching.
#include "navo/ui/widgets/router.h"

#include <gtest/gtest.h>

namespace navo::ui {
namespace {

// Replace plants the starting location and Push resolves against it. A relative path takes the
// place of the last segment, so "edit" on "/users/7" gives "/users/edit", and "../x" climbs one
// level more to "/x". A lone query keeps the path, a lone fragment changes nothing, and a full URL
// loses its scheme and host.
TEST(RouterResolveTest, Cases) {
  struct Case {
    const char* from;
    const char* push;
    const char* want;
  } cases[] = {
      {"/users/7", "edit", "/users/edit"},
      {"/users/7", "?tab=2", "/users/7?tab=2"},
      {"/users/7", "/a//b/../c/", "/a/c"},
      {"/users/7", "/a/b#frag", "/a/b"},
      {"/users/7", "../x", "/x"},
      {"/users/7?q=1", "#only", "/users/7?q=1"},
      {"/", "a b", "/a%20b"},
      {"/", "/a%2fb", "/a%2Fb"},
      {"/", "https://example.com/p?x=1", "/p?x=1"},
      {"/a/b", ".", "/a"},
  };
  for (const Case& k : cases) {
    Router r;
    r.Replace(k.from);
    // The start must be stored unchanged, or the wanted result would be measured from another
    // base.
    ASSERT_EQ(r.Location(), k.from);
    r.Push(k.push);
    EXPECT_EQ(r.Location(), k.want) << k.from << " + " << k.push;
  }
}

// The first three inputs do not parse and the last is the location already shown. None may add an
// entry, so the count stays at 2: the initial "/" and "/a".
TEST(RouterResolveTest, UnparsableAndSameLocationChangeNothing) {
  Router r;
  r.Push("/a");
  for (const char* bad : {"/%zz", "/a\x01", "1:x", "/a"}) {
    r.Push(bad);
    EXPECT_EQ(r.Location(), "/a") << bad;
    EXPECT_EQ(r.entries.size(), 2u) << bad;
  }
}

TEST(RouterHistoryTest, PushAfterBackDropsForward) {
  Router r;
  r.Push("/a");
  r.Push("/b");
  r.Back();
  EXPECT_EQ(r.Location(), "/a");
  EXPECT_TRUE(r.CanGoForward());
  // Back left the position on "/a" at index 1, so this push cuts "/b" off before it appends. The
  // history is then "/", "/a", "/c".
  r.Push("/c");
  EXPECT_FALSE(r.CanGoForward());
  EXPECT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[2]->loc, "/c");
}

TEST(RouterHistoryTest, CapsAtOneHundredEntries) {
  Router r;
  for (int i = 1; i <= 100; i++) r.Push("/p" + std::to_string(i));
  // "/" and 100 pushes: the oldest ("/") went.
  ASSERT_EQ(r.entries.size(), 100u);
  EXPECT_EQ(r.entries.front()->loc, "/p1");
  // The position is an index into the entries. Dropping the oldest entry shifts the others down by
  // one, so the position stays at 99, the last index, on every push past the cap.
  EXPECT_EQ(r.at, 99);
  EXPECT_EQ(r.Location(), "/p100");
  r.Push("/p101");
  ASSERT_EQ(r.entries.size(), 100u);
  EXPECT_EQ(r.entries.front()->loc, "/p2");
  EXPECT_EQ(r.at, 99);
}

TEST(RouterHistoryTest, GoClampsAndZeroDoesNothing) {
  Router r;
  r.Push("/a");
  r.Push("/b");
  ASSERT_EQ(r.at, 2);
  // Five steps back from index 2 would pass the start, so the move stops at 0. In the same way, 9
  // steps forward stop at 2.
  r.Go(-5);
  EXPECT_EQ(r.at, 0);
  EXPECT_FALSE(r.CanGoBack());
  r.Go(0);
  EXPECT_EQ(r.at, 0);
  r.Go(9);
  EXPECT_EQ(r.at, 2);
}

TEST(RouterHistoryTest, ReplaceWithOtherQueryKeepsTitleAndPages) {
  Router r;
  r.Push("/list?page=1");
  RouteEntry& e = r.current();
  e.title = "List";
  // The page id is taken before Replace, to compare with the id that the entry gives afterwards.
  uint64_t id = e.pageAt(r, 0);
  r.Replace("/list?page=2");
  EXPECT_EQ(r.Location(), "/list?page=2");
  EXPECT_EQ(r.Title(), "List");
  EXPECT_EQ(r.current().pageAt(r, 0), id);
  EXPECT_EQ(r.Query("page"), "2");
  EXPECT_EQ(r.Path(), "/list");
}

TEST(RouterHistoryTest, LayoutPagesAreSharedWhileTheirSegmentsStay) {
  Router r;
  r.Push("/settings/a");
  RouteEntry& a = r.current();
  uint64_t outer = a.pageAt(r, 0), inner = a.pageAt(r, 1);
  // Set by hand, as no view is built here. One segment belongs to the outer page, so "/settings/b"
  // reuses its id at depth 0 and gets a new one at depth 1, while "/other" differs in that segment
  // and shares nothing.
  a.layouts = {1};  // the outer page owns "settings"
  r.Push("/settings/b");
  RouteEntry& b = r.current();
  EXPECT_EQ(b.pageAt(r, 0), outer);
  EXPECT_NE(b.pageAt(r, 1), inner);
  r.Push("/other");
  EXPECT_NE(r.current().pageAt(r, 0), outer);
}

// An absent key and a location without a query both give the empty string, so a caller cannot tell
// them from a key with an empty value.
TEST(RouterQueryTest, FirstValueDecoded) {
  EXPECT_EQ(queryValue("/a?x=1&y=a+b&x=2", "x"), "1");
  EXPECT_EQ(queryValue("/a?x=1&y=a+b%21", "y"), "a b!");
  EXPECT_EQ(queryValue("/a?x=1", "z"), "");
  EXPECT_EQ(queryValue("/a", "x"), "");
}

TEST(RouterPathTest, IsPath) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"/a/b", true},      {"edit", true},        {"?q=1", true},         {"https://x.org", false},
               {"//host/a", false}, {"mailto:a@b", false}, {"file:///etc", false}, {"/%zz", false}};
  for (const Case& k : cases) EXPECT_EQ(isPath(k.text), k.want) << k.text;
}

Route routeFor(const char* path) {
  Route rt;
  rt.segments = pathParts(path, true);
  return rt;
}

TEST(RouteMatchTest, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool want;
    const char* name;
    const char* value;
    // The index of the first segment taken by a rest parameter, or -1 without one. For
    // "/docs/{path...}" it is 1, even on "/docs", where no segment is left and the value is empty.
    int rest;
  } cases[] = {
      {"/users/{id}", "/users/7", true, "id", "7", -1},
      {"/users/{id}", "/users/7/edit", false, "", "", -1},
      {"/docs/{path...}", "/docs", true, "path", "", 1},
      {"/docs/{path...}", "/docs/a/b", true, "path", "a/b", 1},
      {"/Users", "/users", false, "", "", -1},
      {"/", "/", true, "", "", -1},
      {"/files/{name}", "/files/a%2Fb", true, "name", "a/b", -1},
  };
  for (const Case& k : cases) {
    Route rt = routeFor(k.path);
    EXPECT_EQ(rt.Match(k.pattern), k.want) << k.pattern << " " << k.path;
    if (!k.want) continue;
    // The pattern "/" matches without a parameter, so there is no value to look up.
    if (*k.name != 0) {
      EXPECT_EQ(rt.Param(k.name), k.value) << k.pattern;
    }
    EXPECT_EQ(rt.rest, k.rest) << k.pattern;
  }
}

// A view can try several patterns in turn, so a failed one must not wipe what an earlier one
// bound.
TEST(RouteMatchTest, FailedMatchKeepsEarlierParams) {
  Route rt = routeFor("/users/7");
  ASSERT_TRUE(rt.Match("/users/{id}"));
  EXPECT_FALSE(rt.Match("/teams/{id}"));
  EXPECT_EQ(rt.Param("id"), "7");
}

TEST(RouteMatchTest, InnerParamHidesOuter) {
  Route rt = routeFor("/x/9");
  // Parameters from an outer route. Param prefers the route's own match and falls back to these,
  // so "id" gives "9" and "org" still gives "acme".
  rt.base = {{"id", "outer"}, {"org", "acme"}};
  ASSERT_TRUE(rt.Match("/x/{id}"));
  EXPECT_EQ(rt.Param("id"), "9");
  EXPECT_EQ(rt.Param("org"), "acme");
  EXPECT_EQ(rt.Param("none"), "");
  EXPECT_EQ(rt.Path(), "/x/9");
}

// A pattern with a segment after the rest parameter aborts instead of returning false. The
// expected message is a regular expression, hence the escaped braces and dots.
TEST(RouteMatchDeathTest, RestParameterMustEndThePattern) {
  Route rt = routeFor("/a/x");
  EXPECT_DEATH(rt.Match("/{a...}/x"), "ui: \\{a\\.\\.\\.\\} does not end the pattern /\\{a\\.\\.\\.\\}/x");
}

}  // namespace
}  // namespace navo::ui
