// Git's "index.lock" as the local hunk actions and guarded writes hold it, on real files and on
// every platform (this program runs under Wine too): created only where nothing is, written through
// its own handle, and published or removed only while the path still names the file created here.
#include <gtest/gtest.h>

#include "base/created_file.h"
#include "base/file.h"
#include "sourcecontrol/internal.h"
#include "support/temp_dir.h"
#include "workspace/index_lock.h"

namespace sourcecontrol {
namespace {

std::string ReadOr(const std::string& path) {
  auto data = base::ReadFile(path);
  return data ? *data : "<missing>";
}

std::string Msg(const base::Status& st) { return st ? "" : st.error().Message(); }

// Another program takes the lock over: the file created here is moved aside ("<lock>.old") and a
// new one takes its name. (Moved, not removed: Windows keeps the name of a removed file that is
// still open until its last handle closes, so no other file could take it meanwhile.)
void TakeOver(const std::string& lock) {
  ASSERT_TRUE(base::Rename(lock, lock + ".old"));
  ASSERT_TRUE(base::CreateExclusive(lock, "theirs"));
}

TEST(CreatedFile, CreatesOnlyWhereNothingIsAndWritesThroughItsHandle) {
  support::TempDir dir;
  const std::string path = dir.Join("x.lock");
  auto made = base::CreatedFile::CreateNew(path, 0644);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_TRUE(made->StillAt(path));
  EXPECT_EQ(made->Identity(), *base::IdentityOf(path));
  auto again = base::CreatedFile::CreateNew(path, 0644);
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), base::kExist)) << again.error().Message();
  EXPECT_TRUE(again.error().Message().starts_with("open " + path + ": ")) << again.error().Message();

  ASSERT_TRUE(made->Rewrite("a longer first text"));
  ASSERT_TRUE(made->Rewrite("short"));  // nothing of the longer text is left behind
  ASSERT_TRUE(made->Sync());
  ASSERT_TRUE(made->Close());
  EXPECT_FALSE(made->IsOpen());
  EXPECT_EQ(ReadOr(path), "short");
  EXPECT_FALSE(made->Rewrite("closed"));
  EXPECT_TRUE(made->Close());  // a second close is nothing

  // A moved handle owns the file; the moved-from one is closed.
  const std::string second = dir.Join("y.lock");
  auto other = base::CreatedFile::CreateNew(second, 0600);
  ASSERT_TRUE(other);
  base::CreatedFile moved = std::move(*other);
  EXPECT_FALSE(other->IsOpen());
  ASSERT_TRUE(moved.Rewrite("moved"));
  EXPECT_EQ(ReadOr(second), "moved");
  // The path's identity is looked at anew: a file put in its place is not this one.
  TakeOver(second);
  EXPECT_FALSE(moved.StillAt(second));
  EXPECT_TRUE(moved.StillAt(second + ".old"));
  ASSERT_TRUE(moved.Rewrite("aside"));  // writes the moved file, never the new one
  EXPECT_EQ(ReadOr(second), "theirs");
  EXPECT_EQ(ReadOr(second + ".old"), "aside");
}

TEST(WorkspaceIndexLock, FillPublishAndTheLockLeftAsFound) {
  support::TempDir dir;
  const std::string index = dir.Write("index", "old index");
  const std::string lock = index + ".lock";
  {
    auto held = workspace::IndexLock::Create(lock, 0644);
    ASSERT_TRUE(held) << held.error().Message();
    auto busy = workspace::IndexLock::Create(lock, 0644);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(base::Is(busy.error(), base::kExist)) << busy.error().Message();
    ASSERT_TRUE((*held)->Fill("new index"));
    EXPECT_TRUE((*held)->Ours());
    ASSERT_TRUE((*held)->Publish(index));
  }
  EXPECT_EQ(ReadOr(index), "new index");
  EXPECT_FALSE(base::Exists(lock));

  // Not published: the lock goes with the holder, the index stays.
  {
    auto held = workspace::IndexLock::Create(lock, 0644);
    ASSERT_TRUE(held);
    ASSERT_TRUE((*held)->Fill("abandoned"));
  }
  EXPECT_FALSE(base::Exists(lock));
  EXPECT_EQ(ReadOr(index), "new index");

  // Taken over meanwhile: the other program's lock is never removed.
  {
    auto held = workspace::IndexLock::Create(lock, 0644);
    ASSERT_TRUE(held);
    TakeOver(lock);
    EXPECT_FALSE((*held)->Ours());
  }
  EXPECT_EQ(ReadOr(lock), "theirs");
  EXPECT_EQ(ReadOr(index), "new index");
}

Image Present(std::string data) { return Image{std::move(data), true, 0644}; }

TEST(LocalIndexTransaction, PrepareAndPublishThenClose) {
  support::TempDir dir;
  const std::string index = dir.Write("index", "old index");
  auto tx = lockLocalIndex(index, "tok", 0644);
  ASSERT_TRUE(tx) << tx.error().Message();
  EXPECT_EQ((*tx)->temp(), index + ".pelko-tok");
  auto busy = lockLocalIndex(index, "other", 0644);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Message().starts_with("Git index busy: open " + index + ".lock: "))
      << busy.error().Message();
  EXPECT_FALSE(base::Exists(index + ".pelko-other"));

  ASSERT_TRUE((*tx)->prepare(Present("staged index")));
  EXPECT_EQ(ReadOr((*tx)->temp()), "staged index");
  EXPECT_EQ(ReadOr(index), "old index");  // nothing published yet
  ASSERT_TRUE((*tx)->publish(Present("published index")));
  EXPECT_EQ(ReadOr(index), "published index");
  EXPECT_FALSE(base::Exists(index + ".lock"));
  ASSERT_TRUE((*tx)->close());
  EXPECT_FALSE(base::Exists((*tx)->temp()));
  EXPECT_FALSE(base::Exists(index + ".lock"));
}

TEST(LocalIndexTransaction, RefusalsLeaveAnotherProgramsFilesAlone) {
  support::TempDir dir;
  const std::string index = dir.Write("index", "old index");
  const std::string lock = index + ".lock";

  // A leftover temporary of the same token: refused, the lock taken here given back.
  dir.Write("index.pelko-tok", "leftover");
  auto clash = lockLocalIndex(index, "tok", 0644);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().Message(), "temporary index path already exists");
  EXPECT_FALSE(base::Exists(lock));
  EXPECT_EQ(ReadOr(index + ".pelko-tok"), "leftover");

  // Taken over before the publish: nothing is written, the other lock stays.
  {
    auto tx = lockLocalIndex(index, "a", 0644);
    ASSERT_TRUE(tx) << tx.error().Message();
    ASSERT_TRUE((*tx)->prepare(Present("mine")));
    TakeOver(lock);
    EXPECT_EQ(Msg((*tx)->publish(Present("mine"))), "Git index lock ownership changed");
    EXPECT_EQ(Msg((*tx)->prepare(Present("mine"))), "Git index lock ownership changed");
    EXPECT_EQ(Msg((*tx)->close()), "Git index lock replaced; external lock left intact");
    EXPECT_EQ(ReadOr(lock), "theirs");
    EXPECT_EQ(ReadOr(index), "old index");
    ASSERT_TRUE(base::Remove(lock));
  }

  // Closed without a publish: the lock and the temporary go, the index stays.
  {
    auto tx = lockLocalIndex(index, "b", 0644);
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->prepare(Present("unused")));
    ASSERT_TRUE((*tx)->close());
    EXPECT_FALSE(base::Exists(lock));
    EXPECT_FALSE(base::Exists(index + ".pelko-b"));
    EXPECT_EQ(ReadOr(index), "old index");
  }

  // An absent image removes the index.
  {
    auto tx = lockLocalIndex(index, "c", 0644);
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->prepare(Image{}));
    ASSERT_TRUE((*tx)->publish(Image{}));
    ASSERT_TRUE((*tx)->close());
    EXPECT_FALSE(base::Exists(index));
    EXPECT_FALSE(base::Exists(lock));
  }
}

}  // namespace
}  // namespace sourcecontrol
