// Config::Lookup: the profile with an ID found in place, the first of equal IDs as Find answers.
#include <gtest/gtest.h>

#include "agent/profiles.h"

namespace agent {
namespace {

TEST(AgentProfiles, LookupAnswersTheFirstProfileInPlace) {
  Config c;
  c.Profiles = {{"a", "A", "x"}, {"b", "B", "y"}, {"a", "Second A", "z"}};
  const Profile* b = c.Lookup("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, &c.Profiles[1]);
  EXPECT_EQ(c.Lookup("a"), &c.Profiles[0]);
  EXPECT_EQ(c.Find("a")->Name, "A");
  EXPECT_EQ(c.Lookup("nobody"), nullptr);
  EXPECT_FALSE(c.Find("nobody"));
}

}  // namespace
}  // namespace agent
