// The window-free rules of the source-control actions as tables: ages and blame texts, branch
// names and the picker's rows, stamps, digests and markers.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "workbench/scm/blame.h"
#include "workbench/scm/branch_picker.h"
#include "workbench/scm/metadata.h"

namespace pelko {
namespace {

using namespace std::chrono;
using oskel::git::Branch;

// Elapsed time is cut down to whole units, never rounded up: 119 s is still 1 minute and a second
// short of a day is 23 hours. A month counts as 30 days, so 364 days give 364 / 30 = 12 months,
// and from 365 days on the text counts in years.
TEST(Ago, Borders) {
  struct Case {
    seconds d;
    std::string want;
  };
  const int64_t day = 86400;
  std::vector<Case> cases = {
      {seconds(0), "just now"},           {seconds(59), "just now"},
      {seconds(60), "1 minute ago"},      {seconds(119), "1 minute ago"},
      {seconds(120), "2 minutes ago"},    {seconds(3599), "59 minutes ago"},
      {seconds(3600), "1 hour ago"},      {seconds(day - 1), "23 hours ago"},
      {seconds(day), "1 day ago"},        {seconds(29 * day + 23 * 3600), "29 days ago"},
      {seconds(30 * day), "1 month ago"}, {seconds(364 * day), "12 months ago"},
      {seconds(365 * day), "1 year ago"}, {seconds(3 * 365 * day), "3 years ago"},
      {seconds(-3600), "just now"},  // a commit time in the future
  };
  // A fixed now keeps the table independent of the real clock. Each case's time is now minus d, so
  // a negative d lies after now.
  base::Clock::WallTime now(seconds(1700000000));
  for (const auto& tc : cases) {
    EXPECT_EQ(ago(now - tc.d, now), tc.want) << tc.d.count();
  }
}

// The blamed time lies 7200 s before now, which ago words as 2 hours. Once the commit hash is
// cleared the text is empty, although author, time and summary are still set.
TEST(BlameText, Format) {
  base::Clock::WallTime now(seconds(1700000000));
  oskel::git::Blame b{"abc123", "Ada", now - seconds(7200), "fix the parser"};
  EXPECT_EQ(blameText(b, now), "Ada, 2 hours ago · fix the parser");
  b.Commit.clear();
  EXPECT_EQ(blameText(b, now), "");
}

// A hyphen is refused only at the front: "-x" fails while "x-" passes. Slashes and dots inside a
// name are fine; spaces and the characters : ~ ^ ? * [ and backslash are not.
TEST(ValidBranch, Table) {
  struct Case {
    std::string name;
    bool ok;
  };
  std::vector<Case> cases = {
      {"feature/x", true}, {"topic", true}, {"", false},   {"a b", false}, {"-x", false},
      {"a:b", false},      {"a~1", false},  {"a^", false}, {"a?", false},  {"a*", false},
      {"a[b", false},      {"a\\b", false}, {"x-", true},  {"v1.2", true},
  };
  for (const auto& tc : cases) EXPECT_EQ(validBranch(tc.name), tc.ok) << tc.name;
}

// A name exists if it equals a listed one or what follows that name's first slash. So
// "upstream/feature/y" also takes "feature/y", but not "y", and a remote's bare name such as
// "origin" stays free.
TEST(BranchNameExists, Table) {
  std::vector<std::string> names = {"main", "topic", "origin/fix", "upstream/feature/y"};
  struct Case {
    std::string name;
    bool exists;
  };
  std::vector<Case> cases = {{"main", true},      {"topic", true}, {"fix", true},     {"origin/fix", true},
                             {"feature/y", true}, {"y", false},    {"origin", false}, {"new", false}};
  for (const auto& tc : cases) EXPECT_EQ(branchNameExists(names, tc.name), tc.exists) << tc.name;
}

// Five branches in mixed order, of which shapeBranches leaves three: the current "main" moves to
// the front, and "origin/main" and "origin/topic" drop out because local branches of those names
// exist. The tests below rely on the resulting order main, topic, origin/fix.
BranchPicker examplePicker() {
  BranchPicker p;
  p.open = true;
  p.current = "main";
  std::vector<Branch> listed = {
      {"topic", false, {}, "topic work"}, {"origin/main", true, {}, "m"},    {"main", false, {}, "main tip"},
      {"origin/topic", true, {}, "t"},    {"origin/fix", true, {}, "a fix"},
  };
  // The current name has to be set by now, since shapeBranches uses it to pick the branch that
  // goes first.
  p.setBranches(shapeBranches(listed, p.current));
  return p;
}

TEST(BranchPickerRows, ExampleList) {
  BranchPicker p = examplePicker();
  // The first field of a row is its index into p.branches, so a chosen row leads back to its
  // branch.
  std::vector<BranchRow> want = {
      {0, "main (current)", "main tip"}, {1, "topic", "topic work"}, {2, "origin/fix", "a fix"}};
  EXPECT_EQ(branchPickerRows(p), want);
  // Switching to a remote branch uses its name without the remote, while a local name is used as
  // it stands.
  EXPECT_EQ(branchSwitchName(p.branches[2]), "fix");
  EXPECT_EQ(branchSwitchName(p.branches[1]), "topic");
}

// The create row is offered only if the trimmed query is a valid branch name that is not taken
// yet. "fix" is refused although no local branch has that name, because "origin/fix" is listed.
TEST(BranchPickerRows, CreateRow) {
  struct Case {
    std::string query;
    bool create;
  };
  std::vector<Case> cases = {{"feature/x", true}, {"  newone  ", true}, {"a b", false}, {"-x", false},
                             {"a:b", false},      {"topic", false},     {"fix", false}, {"", false}};
  for (const auto& tc : cases) {
    BranchPicker p = examplePicker();
    p.query = tc.query;
    auto rows = branchPickerRows(p);
    // The create row comes last and carries -1 in place of a branch index. The empty check must
    // come first, as back() on an empty vector is undefined.
    bool has = !rows.empty() && rows.back().branch == -1;
    EXPECT_EQ(has, tc.create) << tc.query;
    if (has) {
      EXPECT_EQ(rows.back().label, "Create branch " + std::string(base::TrimSpace(tc.query)));
      EXPECT_EQ(rows.back().subject, "");
    }
  }
  // "brandnew" is valid and unused, so only the loading flag can hold back its create row here.
  BranchPicker loading = examplePicker();
  loading.loading = true;
  loading.query = "brandnew";
  EXPECT_TRUE(branchPickerRows(loading).empty() || branchPickerRows(loading).back().branch != -1);
}

// The cached rows follow every input they depend on: each step changes one input and the cached
// rows must equal the rows computed afresh (and show what the step brought).
TEST(BranchPickerRows, CachedRowsFollowTheirInputs) {
  // One picker goes through all the steps, so each change builds on the earlier ones and their
  // order matters: "loaded" expects the query from "query edited" to be still in place.
  BranchPicker p = examplePicker();
  struct Step {
    std::string name;
    std::function<void(BranchPicker&)> change;
    std::function<bool(const std::vector<BranchRow>&)> shows;
  };
  // The label is captured by value because the returned predicate is kept in a Step and called
  // long after this call has ended.
  auto hasLabel = [](std::string label) {
    return [label](const std::vector<BranchRow>& rows) {
      return std::any_of(rows.begin(), rows.end(), [&](const BranchRow& r) { return r.label == label; });
    };
  };
  std::vector<Step> steps = {
      {"query typed", [](BranchPicker& q) { q.query = "top"; }, hasLabel("topic")},
      {"query edited", [](BranchPicker& q) { q.query = "newname"; }, hasLabel("Create branch newname")},
      {"loading", [](BranchPicker& q) { q.loading = true; },
       [](const std::vector<BranchRow>& rows) { return rows.empty() || rows.back().branch != -1; }},
      {"loaded", [](BranchPicker& q) { q.loading = false; }, hasLabel("Create branch newname")},
      {"new branch listed",
       [](BranchPicker& q) {
         // The list is edited as a copy and handed back through setBranches, the same way it was
         // first set.
         std::vector<Branch> list = q.branches;
         list.push_back({"newname", false, {}, "fresh"});
         q.setBranches(std::move(list));
       },
       [](const std::vector<BranchRow>& rows) {
         // The query is still "newname", which now names a listed branch, so that branch leads the
         // rows and the create row is gone.
         return !rows.empty() && rows.front().label == "newname" && rows.back().branch != -1;
       }},
      {"query cleared", [](BranchPicker& q) { q.query = ""; }, hasLabel("newname")},
      {"current changed", [](BranchPicker& q) { q.current = "topic"; }, hasLabel("topic (current)")},
      // The same list written again in place (same size, other names) is still seen.
      {"list replaced in place",
       [](BranchPicker& q) {
         std::vector<Branch> list = q.branches;
         for (Branch& b : list) b.Name += "-2";
         q.setBranches(std::move(list));
       },
       hasLabel("newname-2")},
  };
  (void)p.rows();
  // The rows were asked for once just before this loop, so the first step already has cached rows
  // that it must replace.
  for (const Step& step : steps) {
    step.change(p);
    const std::vector<BranchRow>& cached = p.rows();
    EXPECT_EQ(cached, branchPickerRows(p)) << step.name;
    EXPECT_TRUE(step.shows(cached)) << step.name;
  }
  // An unchanged query hands out the same rows object without computing it again.
  const std::vector<BranchRow>* first = &p.rows();
  p.query = "  ";  // trims to the same empty query
  EXPECT_EQ(&p.rows(), first);
  EXPECT_EQ(p.rows().data(), first->data());
}

// All 450 names contain "b" but none is exactly "b", so this query both hits the limit and earns a
// create row. The limit counts branch rows only; the create row comes on top of it.
TEST(BranchPickerRows, LimitOnlyWithQuery) {
  BranchPicker p;
  std::vector<Branch> many;
  for (int i = 0; i < 450; ++i) many.push_back({"b" + std::to_string(i), false, {}, ""});
  p.setBranches(std::move(many));
  EXPECT_EQ(branchPickerRows(p).size(), 450u);  // an empty query lists every branch
  p.query = "b";
  auto rows = branchPickerRows(p);
  EXPECT_EQ(rows.size(), static_cast<size_t>(kBranchMatchLimit) + 1);  // plus the create row for "b"
  EXPECT_EQ(rows.back().branch, -1);
}

// When the current name matches no listed branch, the shaped list keeps the listed order and no
// row is marked as current.
TEST(ShapeBranches, DetachedHasNoCurrentFirst) {
  std::vector<Branch> listed = {{"topic", false, {}, ""}, {"main", false, {}, ""}};
  auto shaped = shapeBranches(listed, "");
  ASSERT_EQ(shaped.size(), 2u);
  EXPECT_EQ(shaped[0].Name, "topic");
  BranchPicker p;
  p.setBranches(shaped);
  for (const auto& r : branchPickerRows(p)) EXPECT_EQ(r.label.find(" (current)"), std::string::npos);
}

// A stamp is the quoted path, size, mode and modification time joined by slashes, with the mode in
// decimal: octal 0644 is 420. A directory also sets bit 31, so 0755 gives 2147483648 + 493 =
// 2147484141. A null stat gives "missing", and quotes inside the path are escaped.
TEST(StatStamp, Forms) {
  base::FileStat file;
  file.type = base::FileType::kRegular;
  file.size = 12;
  file.mode = 0644;
  file.mtime_ns = 1700000000123456789;
  base::FileStat dir = file;
  dir.type = base::FileType::kDirectory;
  dir.mode = 0755;
  dir.size = 4096;
  struct Case {
    std::string path;
    const base::FileStat* info;
    std::string want;
  };
  std::vector<Case> cases = {
      {"/r/.git/HEAD", &file, "\"/r/.git/HEAD\"/12/420/1700000000123456789"},
      {"/r/.git/refs", &dir, "\"/r/.git/refs\"/4096/2147484141/1700000000123456789"},
      {"/r/.git/FETCH_HEAD", nullptr, "\"/r/.git/FETCH_HEAD\"/missing"},
      {"/r/a \"q\"", nullptr, "\"/r/a \\\"q\\\"\"/missing"},
  };
  for (const auto& tc : cases) EXPECT_EQ(statStamp(tc.path, tc.info), tc.want);
}

// The digest is the 32 raw bytes of SHA-256 over the sorted parts, joined by newlines with none at
// the end. Sorting makes the order of the input irrelevant.
TEST(MetadataHash, SortedJoined) {
  std::string h = metadataHash({"b", "a", "c"});
  EXPECT_EQ(h.size(), 32u);
  EXPECT_EQ(base::HexEncode(h), base::Sha256Hex("a\nb\nc"));
  EXPECT_EQ(metadataHash({"c", "a", "b"}), h);
  EXPECT_NE(metadataHash({"a", "b"}), h);
  EXPECT_EQ(base::HexEncode(metadataHash({})), base::Sha256Hex(""));
}

}  // namespace
}  // namespace pelko
