/*
 * Checks that a selection starts out empty and usable, that its setter reports real changes only,
 * and that iteration stops on request.
 */
#include "navo/ui/widgets/selection.h"

#include <gtest/gtest.h>

namespace navo::ui {
namespace {

TEST(Selection, ZeroValueIsEmpty) {
  Selection<std::string> s;
  EXPECT_EQ(s.Len(), 0);
  EXPECT_FALSE(s.Has("a"));
  s.Remove("a");
  s.Clear();
  EXPECT_FALSE(s.clear());
}

TEST(Selection, SetReportsChangesOnly) {
  Selection<std::string> s;
  EXPECT_TRUE(s.set(RowKey{std::string("k")}, true));
  EXPECT_FALSE(s.set(RowKey{std::string("k")}, true));
  EXPECT_TRUE(s.has(RowKey{std::string("k")}));
  EXPECT_EQ(s.size(), 1);
  EXPECT_TRUE(s.set(RowKey{std::string("k")}, false));
  EXPECT_FALSE(s.set(RowKey{std::string("k")}, false));
}

TEST(Selection, AllStopsWhenTheConsumerDeclines) {
  Selection<int64_t> s;
  s.Add(1);
  s.Add(2);
  s.Add(3);
  int seen = 0;
  s.All([&](const int64_t&) {
    seen++;
    return false;
  });
  EXPECT_EQ(seen, 1);
}

TEST(SelectionDeathTest, KeyOfTheWrongTypeAborts) {
  Selection<std::string> s;
  // A row key can hold a string or an integer. Asking a string selection about the integer 3
  // aborts instead of answering "not selected", which would hide the mix-up.
  EXPECT_DEATH(s.has(RowKey{int64_t{3}}), "ui: a row's key is a int, not the string of its Selection");
}

}  // namespace
}  // namespace navo::ui
