// Folders and paths that are not UTF-8 in state.json survive a flush and a restart.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/settings/settings.h"
#include "support/temp_dir.h"

namespace oskel::settings {
namespace {

TEST(SettingsNames, RecentAndReviewNotesOfAFolderThatIsNotUTF8) {
  support::TempDir dir;
  // Folder names as a POSIX file system gives them (the folders need not exist to be recent).
  const std::string folder = dir.Join("caf\xE9");
  const std::string sibling = dir.Join("caf\xE8");
  const std::string settingsPath = dir.Join("settings.json");

  ReviewNote note;
  note.Path = "src/na\xEFve.txt";
  note.Text = "look here";
  note.Snippet = {"line \xFF", "ok"};
  {
    auto s = Load(settingsPath);
    s->AddRecent(folder);
    s->AddRecent(sibling);
    s->Sessions[folder].Review = {note};
    s->Sessions[sibling].SidebarWidth = 300;
    s->ProjectOrder = {folder, sibling};
    s->ActiveProject = folder;
    auto st = s->Flush();
    ASSERT_TRUE(st) << st.error().Message();
  }
  std::string text = *base::ReadFile(dir.Join("state.json"));
  EXPECT_TRUE(base::ValidUTF8(text));
  auto plain = base::ParseJson(text);  // still plain JSON for readers without the member
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["recent"].size(), 2u);
  EXPECT_EQ((*plain)["sessions"].size(), 2u);

  auto s = Load(settingsPath);
  EXPECT_EQ(s->Recent, (std::vector<std::string>{sibling, folder}));
  ASSERT_TRUE(s->Sessions.contains(folder));
  ASSERT_TRUE(s->Sessions.contains(sibling));
  EXPECT_EQ(s->Sessions[folder].Review, std::vector<ReviewNote>{note});
  EXPECT_EQ(s->Sessions[sibling].SidebarWidth, 300);
  EXPECT_EQ(s->ProjectOrder, (std::vector<std::string>{folder, sibling}));
  EXPECT_EQ(s->ActiveProject, folder);
  // Read and written again unchanged: the stand-ins and bytes are stable.
  State fresh;
  ASSERT_TRUE(DecodeState(text, fresh));
  EXPECT_EQ(EncodeState(fresh), text);
}

TEST(SettingsNames, BrokenBytesMemberIsAReadError) {
  State s;
  auto st = DecodeState(R"({"recent": ["x"], "pelkoBytes": {"values": {"/recent/3": "eA=="}}})", s);
  EXPECT_FALSE(st);
}

}  // namespace
}  // namespace oskel::settings
