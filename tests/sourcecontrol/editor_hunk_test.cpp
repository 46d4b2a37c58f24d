// Staging one editor hunk: its projection onto the index text, expanded plans and refusals.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "helpers.h"

namespace sourcecontrol {
namespace {
using oskel::linediff::Hunk;
using testing::Msg;

// "l0\n" … "l9\n" with the given lines replaced or inserted: a tiny edit language, one line per
// element, "-" dropping the line of HEAD at that place.
std::string Text(const std::vector<std::string>& lines) { return base::Join(lines, "\n") + "\n"; }

const std::vector<std::string> kHead = {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"};

// HEAD's text as split on "\n": the closing newline leaves a last empty element, so ten lines make
// eleven elements. PreviewEditorHunk compares this form with HEAD, which is why the one-line text
// "n\n" is passed as {"n", ""} further down.
std::vector<std::string> HeadLines() {
  auto v = kHead;
  v.push_back("");
  return v;
}

// A repository whose HEAD and index both hold the ten kHead lines in f.txt. The repo handle is
// opened only after the first commit, and the Manager keeps its records in a separate temporary
// folder, outside the work tree.
struct EditorFixture {
  support::GitRepo git;
  support::TempDir state{"pelko-state-*"};
  Manager manager;
  oskel::git::Repo repo;

  EditorFixture() {
    git.Init();
    git.Write("f.txt", Text(kHead));
    git.CommitAll("first");
    manager.Dir = state.Path();
    repo = testing::OpenOrFail(git.Dir());
  }
  // Writes the work tree file as well as the index, so the saved file equals the staged text while
  // the editor buffer under test exists only in memory.
  void StageIndex(const std::string& text) {
    git.Write("f.txt", text);
    git.Add({"f.txt"});
  }
};

// Each row previews one HEAD-versus-buffer hunk against an index that may already differ from
// HEAD, then applies the plan and reads the staged blob back through git.
TEST(EditorHunk, ProjectionTable) {
  struct Case {
    std::string name;
    std::vector<std::string> index;   // staged lines (empty: nothing staged)
    std::vector<std::string> buffer;  // editor lines
    // Fields are zero-based: HEAD start, HEAD count, buffer start, buffer count. {7, 1, 9, 1}
    // replaces HEAD's l7 with the buffer line at position 9, two further down because s1 and s2
    // stand above it. A count of 0, as in {5, 0, 5, 2}, is a pure insertion before l5.
    Hunk hunk;                        // HEAD-versus-buffer hunk chosen
    std::vector<std::string> staged;  // index lines expected after staging
    // True when the hunk cannot be staged without also replacing a neighbouring staged change, so
    // that the plan needs a confirmation first.
    bool expanded;
  };
  // The last three rows mark where expansion begins. With l3 and l4 staged as the single line r, a
  // hunk on l4 and l5 starts inside that replacement; r cannot be split, so it goes as a whole and
  // l3 comes back. With l3 and l4 staged as R3 and R4, lines pair one to one, so only R4 becomes Q
  // and R3 stays. A staged insertion directly before a replaced line is dropped too, which counts
  // as expanded.
  const Case cases[] = {
      {"nothing staged",
       {},
       {"l0", "l1", "X2", "l3", "l4", "l5", "l6", "X7", "l8", "l9"},
       {7, 1, 7, 1},
       {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "X7", "l8", "l9"},
       false},
      {"staged insertion above shifts the hunk",
       {"l0", "s1", "s2", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"},
       {"l0", "s1", "s2", "l1", "l2", "l3", "l4", "l5", "l6", "X7", "l8", "l9"},
       {7, 1, 9, 1},
       {"l0", "s1", "s2", "l1", "l2", "l3", "l4", "l5", "l6", "X7", "l8", "l9"},
       false},
      {"insertion at a staged insertion replaces it",
       {"l0", "l1", "l2", "l3", "l4", "s", "l5", "l6", "l7", "l8", "l9"},
       {"l0", "l1", "l2", "l3", "l4", "b1", "b2", "l5", "l6", "l7", "l8", "l9"},
       {5, 0, 5, 2},
       {"l0", "l1", "l2", "l3", "l4", "b1", "b2", "l5", "l6", "l7", "l8", "l9"},
       false},
      {"boundary inside a staged replacement of another length",
       {"l0", "l1", "l2", "r", "l5", "l6", "l7", "l8", "l9"},
       {"l0", "l1", "l2", "l3", "Y", "l6", "l7", "l8", "l9"},
       {4, 2, 4, 1},
       {"l0", "l1", "l2", "l3", "Y", "l6", "l7", "l8", "l9"},
       true},
      {"replacement starting at a staged insertion",
       {"l0", "l1", "l2", "l3", "s", "l4", "l5", "l6", "l7", "l8", "l9"},
       {"l0", "l1", "l2", "l3", "Z", "l5", "l6", "l7", "l8", "l9"},
       {4, 1, 4, 1},
       {"l0", "l1", "l2", "l3", "Z", "l5", "l6", "l7", "l8", "l9"},
       true},
      {"boundary inside a staged replacement of equal length",
       {"l0", "l1", "l2", "R3", "R4", "l5", "l6", "l7", "l8", "l9"},
       {"l0", "l1", "l2", "l3", "Q", "l5", "l6", "l7", "l8", "l9"},
       {4, 1, 4, 1},
       {"l0", "l1", "l2", "R3", "Q", "l5", "l6", "l7", "l8", "l9"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f;
    std::string path = f.git.Join("f.txt");
    // An empty list leaves the index as committed, equal to HEAD; it does not stage an empty file.
    if (!c.index.empty()) f.StageIndex(Text(c.index));
    // Taken before the preview, so that it can serve both as the expected "before" text of an
    // expanded plan and as proof that a refused Apply left the index alone.
    std::string indexBefore = f.git.Git("show", ":f.txt");
    auto plan =
        f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), path, Text(c.buffer), false, HeadLines(), c.hunk);
    ASSERT_TRUE(plan) << Msg(plan);
    EXPECT_EQ(plan->EditorStageExpanded(), c.expanded);
    ASSERT_TRUE(plan->StagedText());
    EXPECT_EQ(*plan->StagedText(), Text(c.staged));
    // The pair is meant for showing an expanded change: "before" carries the old index text only
    // then and is empty for a plain plan, while "after" is filled in both cases.
    auto [before, after] = plan->EditorStageContents();
    EXPECT_EQ(after, Text(c.staged));
    if (c.expanded) {
      EXPECT_EQ(before, indexBefore);
      // An unconfirmed expanded plan must fail without side effects: same index text and no undo
      // record. The same plan passed through ConfirmEditorStage is then accepted, so the refusal
      // does not use it up.
      Recorded refused = f.manager.Apply(&f.repo, *plan);
      EXPECT_EQ(Msg(refused), "review and confirm the combined index changes before staging");
      EXPECT_EQ(f.git.Git("show", ":f.txt"), indexBefore);
      EXPECT_FALSE(f.manager.HasUndo(&f.repo));
      Recorded r = f.manager.Apply(&f.repo, plan->ConfirmEditorStage());
      ASSERT_TRUE(r.Ok()) << Msg(r);
    } else {
      EXPECT_EQ(before, "");
      Recorded r = f.manager.Apply(&f.repo, *plan);
      ASSERT_TRUE(r.Ok()) << Msg(r);
    }
    EXPECT_EQ(f.git.Git("show", ":f.txt"), Text(c.staged));
  }
}

// HEAD has LF endings and the buffer CRLF. The staged text takes the buffer's endings on every
// line, including the nine that the hunk does not touch, and git must hand back the same bytes.
TEST(EditorHunk, CrlfBufferStagesCrlfText) {
  EditorFixture f;
  std::vector<std::string> buffer = kHead;
  buffer[3] = "X3";
  std::string crlf = base::Join(buffer, "\r\n") + "\r\n";
  auto plan = f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), f.git.Join("f.txt"), crlf, true, HeadLines(),
                                          Hunk{3, 1, 3, 1});
  ASSERT_TRUE(plan) << Msg(plan);
  EXPECT_EQ(*plan->StagedText(), base::Join(buffer, "\r\n") + "\r\n");
  ASSERT_TRUE(f.manager.Apply(&f.repo, *plan).Ok());
  EXPECT_EQ(f.git.Git("show", ":f.txt"), crlf);
}

TEST(EditorHunk, Refusals) {
  EditorFixture f;
  std::string path = f.git.Join("f.txt");
  std::vector<std::string> buffer = kHead;
  buffer[3] = "X3";
  Hunk hunk{3, 1, 3, 1};

  // The caller's copy of HEAD's lines is checked against the real HEAD; one differing line is
  // enough to refuse, even though the hunk itself still fits.
  auto stale = HeadLines();
  stale[0] = "old";
  EXPECT_EQ(Msg(f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), path, Text(buffer), false, stale, hunk)),
            "HEAD changed since editor comparison");
  EXPECT_EQ(Msg(f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), path, Text(buffer), false, HeadLines(),
                                            Hunk{2, 1, 2, 1})),
            "editor hunk changed");
  auto same = f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), path, Text(buffer), false, HeadLines(), hunk);
  ASSERT_TRUE(same);
  // Once staged, staging the same hunk again changes nothing.
  ASSERT_TRUE(f.manager.Apply(&f.repo, *same).Ok());
  auto again =
      f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), path, Text(buffer), false, HeadLines(), hunk);
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), kNoMatchingChanges));

  // Staged but never committed: an index entry alone is not enough, since the hunk is defined
  // against HEAD.
  f.git.Write("new.txt", "n\n");
  f.git.Add({"new.txt"});
  EXPECT_EQ(Msg(f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), f.git.Join("new.txt"), "m\n", false,
                                            {"n", ""}, Hunk{0, 1, 0, 1})),
            "file has no HEAD version");
  EXPECT_EQ(
      Msg(f.manager.PreviewEditorHunk(nullptr, f.git.Dir(), path, Text(buffer), false, HeadLines(), hunk)),
      "no Git repository");
  // 64u << 20 is 67108864 bytes, so this text is one byte over the limit. The size error comes
  // back even though the text has nothing in common with the hunk.
  EXPECT_EQ(Msg(f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), path, std::string((64u << 20) + 1, 'x'),
                                            false, HeadLines(), hunk)),
            "editor text exceeds 64 MiB");
}

// The preview is made while the disk still holds HEAD's text. Saving afterwards refuses the plan
// even though the saved bytes are exactly the buffer it was made from, because the file's state on
// disk has moved since the preview.
TEST(EditorHunk, ASaveAfterThePreviewRefusesTheApply) {
  EditorFixture f;
  std::vector<std::string> buffer = kHead;
  buffer[3] = "X3";
  auto plan = f.manager.PreviewEditorHunk(&f.repo, f.git.Dir(), f.git.Join("f.txt"), Text(buffer), false,
                                          HeadLines(), Hunk{3, 1, 3, 1});
  ASSERT_TRUE(plan);
  f.git.Write("f.txt", Text(buffer));
  EXPECT_EQ(Msg(f.manager.Apply(&f.repo, *plan)), "saved files, HEAD, branch or index changed; refresh");
}

}  // namespace
}  // namespace sourcecontrol
