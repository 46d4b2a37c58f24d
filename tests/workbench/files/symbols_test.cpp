/*
 * Checks the picker that lists a document's declarations and jumps to the chosen one. A scan turns
 * the document's text into items; the quick query, less its "@", then filters and ranks them, and
 * goTo selects the name in the document. An edit makes the outline stale, so a test has to scan
 * again before it reads names.
 */
#include "workbench/files/symbols.h"

#include <gtest/gtest.h>

#include <string>

#include "../columns/columns_fixture.h"
#include "oskel/editor/document.h"

namespace pelko {
namespace {

struct SymbolWindow : testing::ColumnsWindow {
  SymbolPicker& picker() { return app.symbolPicker(); }
  // ASSERT_TRUE needs a function returning void, and a failure leaves only scan, not the test that
  // called it.
  void scan() {
    picker().followSymbols(*ws);
    ASSERT_TRUE(settle([&] { return !picker().running(); }));
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // A match holds an index into items, so the names come out in ranked order.
    for (const auto& m : picker().matches(*ws)) out.push_back(picker().items()[m.Index].Name);
    return out;
  }
};

TEST(SymbolPicker, FilterOf) {
  EXPECT_EQ(SymbolPicker::filterOf("  @ main "), "main");
  EXPECT_EQ(SymbolPicker::filterOf("@"), "");
  // Only the first "@" is dropped; a second one belongs to the filter.
  EXPECT_EQ(SymbolPicker::filterOf("@@x"), "@x");
}

TEST(SymbolPicker, OutlineInOrderThenRanked) {
  SymbolWindow w;
  w.picker().open();
  EXPECT_EQ(w.picker().statusLine(w.ws), "Open a file to go to its symbols");
  EXPECT_FALSE(w.picker().goTo(*w.ws, 0));
  DocumentPtr doc = w.open("README.md", "# Intro\n## Build\n### Linux\n## Test\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(w.app.commands().quickQuery(), "@");
  w.scan();
  ASSERT_TRUE(w.picker().ready(*w.ws));
  EXPECT_EQ(w.names(), (std::vector<std::string>{"Intro", "Build", "Linux", "Test"}));
  std::vector<int64_t> depths;
  for (const auto& s : w.picker().items()) depths.push_back(s.Depth);
  // Each heading level below the first adds 2.
  EXPECT_EQ(depths, (std::vector<int64_t>{0, 2, 4, 2}));
  w.app.commands().setQuickQuery("@ t");
  EXPECT_EQ(w.names().front(), "Test");
  w.app.commands().setQuickQuery("@ zzz");
  EXPECT_EQ(w.picker().statusLine(w.ws), "No matching symbols");
}

TEST(SymbolPicker, EditShowsReadingUntilNewOutline) {
  SymbolWindow w;
  DocumentPtr doc = w.open("a.go", "func A() {}\n");
  w.picker().open();
  w.scan();
  EXPECT_EQ(w.names(), (std::vector<std::string>{"A"}));
  doc->SetText("func A() {}\nfunc B() {}\n");
  EXPECT_FALSE(w.picker().ready(*w.ws));
  EXPECT_EQ(w.picker().statusLine(w.ws), "Reading declarations…");
  EXPECT_TRUE(w.names().empty());
  w.scan();
  EXPECT_EQ(w.names(), (std::vector<std::string>{"A", "B"}));
}

TEST(SymbolPicker, GoToSelectsANonASCIINameExactly) {
  SymbolWindow w;
  DocumentPtr doc = w.open("a.py", "# é\nclass Ünïcødé😀(Base):\n    def größe(self):\n        pass\n");
  w.picker().open();
  w.scan();
  ASSERT_EQ(w.names(), (std::vector<std::string>{"Ünïcødé", "größe"}));
  w.app.commands().setQuickQuery("@größe");
  ASSERT_TRUE(w.picker().goTo(*w.ws, 0));
  auto [a, b] = doc->Selection();
  EXPECT_EQ(doc->Snapshot().Slice(a, b), "größe");
  EXPECT_FALSE(w.picker().isOpen());
  // Opening again resets the query to a bare "@", so index 0 is the outline's first name and no
  // longer größe.
  w.picker().open();
  ASSERT_TRUE(w.picker().goTo(*w.ws, 0));
  auto [c, d] = doc->Selection();
  EXPECT_EQ(doc->Snapshot().Slice(c, d), "Ünïcødé");
}

TEST(SymbolPicker, TooLongDocumentHasNoSymbols) {
  SymbolWindow w;
  // The scan still finishes, but with no items, although the first line declares a function.
  DocumentPtr doc = w.open("big.go", "func A() {}\n" + std::string(200000, '\n'));
  w.picker().open();
  w.scan();
  EXPECT_TRUE(w.picker().items().empty());
  EXPECT_EQ(w.picker().statusLine(w.ws), "No matching symbols");
}

}  // namespace
}  // namespace pelko
