// Bindings of project folders whose names are not UTF-8 survive a save and a load.
#include <gtest/gtest.h>

#include "agent/profiles.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/temp_dir.h"

namespace agent {
namespace {

TEST(AgentNames, ProjectBindingsKeepTheirBytes) {
  support::TempDir dir;
  Config c = Defaults();
  // The default profiles stay and `mine` is added to them, because Bind refuses an ID that no
  // profile has. Its Name and Command hold bytes that are not UTF-8 either.
  c.Profiles.push_back({"mine", "Mine \xFF", "run \xE9"});
  ASSERT_TRUE(c.Bind("s1", "/home/caf\xE9", "codex"));
  // This folder differs from the one before only in its last byte. If saving put one replacement
  // character for bytes that are not UTF-8, both would become the same key and one binding would
  // be lost.
  ASSERT_TRUE(c.Bind("s2", "/home/caf\xE8", "claude"));
  ASSERT_TRUE(c.Bind("s3", "/home/plain", "mine"));
  auto st = c.Save(dir.Path());
  ASSERT_TRUE(st) << st.error().Message();

  std::string text = *base::ReadFile(base::filepath::Join(dir.Path(), "agents.json"));
  EXPECT_TRUE(base::ValidUTF8(text));
  auto plain = base::ParseJson(text);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["Projects"].size(), 3u);

  Loaded back = Load(dir.Path());
  ASSERT_FALSE(back.err) << back.err->Message();
  EXPECT_EQ(back.config.Projects, c.Projects);
  EXPECT_EQ(back.config.Sessions, c.Sessions);
  EXPECT_EQ(back.config.Profiles, c.Profiles);
  EXPECT_EQ(back.config.For("", "/home/caf\xE9").ID, "codex");
  EXPECT_EQ(back.config.For("", "/home/caf\xE8").ID, "claude");
  // Saving what was loaded writes the same bytes.
  ASSERT_TRUE(back.config.Save(dir.Path()));
  EXPECT_EQ(*base::ReadFile(base::filepath::Join(dir.Path(), "agents.json")), text);
}

}  // namespace
}  // namespace agent
