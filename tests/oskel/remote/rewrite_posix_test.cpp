// RewriteUnder through the real sshd: many guarded rewrites in one process.
#include <sys/stat.h>
#include <unistd.h>

#include "oskel/remote/conn.h"
#include "transfer_support.h"

namespace oskel::remote {
namespace {

using namespace testing;

// Each file is rewritten only while it passes the containment check and still holds the bytes it
// was read with; a refusal leaves it, and everything else, untouched, and no temporary file stays.
TEST(Rewrite, EachFileGuardedByWhatItHeld) {
  Conn* c = ConnectTo(support::SshServer::kAlias);
  ASSERT_NE(c, nullptr) << "the sshd fixture is not reachable";
  support::TempDir dir;
  // Links in the temporary folder's own path are resolved first, so the links met below root are
  // the ones this test makes.
  const std::string root = RealPath(dir.Path());
  auto P = [&](std::string_view rel) { return root + "/" + std::string(rel); };
  ASSERT_TRUE(base::MakeDirAll(P("sub")));
  ASSERT_TRUE(base::MakeDirAll(P("outside")));
  ASSERT_TRUE(base::WriteFile(P("a.txt"), "old a"));
  ASSERT_TRUE(base::Chmod(P("a.txt"), 0640));
  ASSERT_TRUE(base::WriteFile(P("sub/b.txt"), "old b"));
  ASSERT_TRUE(base::Chmod(P("sub/b.txt"), 0755));
  ASSERT_TRUE(base::WriteFile(P("changed.txt"), "changed since"));
  ASSERT_TRUE(base::WriteFile(P("outside/o.txt"), "outside"));
  // The folder behind this link lies under root itself, so a refusal of via/o.txt comes from the
  // link on the way, not from where it leads.
  ASSERT_TRUE(base::Symlink(P("outside"), P("via")));
  ASSERT_TRUE(base::Symlink("a.txt", P("link.txt")));
  ASSERT_TRUE(base::WriteFile(P("-n odd\nname"), "old odd"));
  struct Case {
    std::string rel;
    std::string expected;
    std::string message;  // "" when written
  };
  // Both link cases expect the bytes really there, so a content mismatch cannot be what refuses
  // them; changed.txt is the reverse, a plain file with other bytes.
  std::vector<Case> cases = {
      {"a.txt", "old a", ""},
      {"sub/b.txt", "old b", ""},
      {"changed.txt", "what was read", "the file changed on the host since it was read"},
      {"via/o.txt", "outside", "remote symlink refused"},
      {"link.txt", "old a", "remote symlink refused"},
      {"missing.txt", "", "remote file is missing or not regular"},
      {"-n odd\nname", "old odd", ""},
  };
  std::vector<Conn::Rewrite> files;
  // The new text carries the file's own name, so contents swapped between two files would show.
  for (const auto& k : cases) files.push_back({P(k.rel), k.expected, "new " + k.rel});
  auto before_outside = Describe(P("outside"));
  auto r = c->RewriteUnder(root, files);
  // Results are matched to cases by index below, so a differing count must stop the test here.
  ASSERT_EQ(r.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    // Success maps to "", so a file written where a refusal was due fails here too.
    EXPECT_EQ(r[i] ? "" : r[i].error().Message(), k.message) << k.rel;
    if (k.message.empty()) {
      EXPECT_EQ(base::ReadFile(P(k.rel)).value_or(""), "new " + k.rel) << k.rel;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(P("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat(P("sub/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(base::ReadFile(P("changed.txt")).value_or(""), "changed since");
  // Replacing the link with a regular file would leave no target to read.
  EXPECT_EQ(base::ReadLink(P("link.txt")).value_or(""), "a.txt");
  EXPECT_EQ(Describe(P("outside")), before_outside);
  for (const std::string& folder : {root, P("sub")}) {
    for (const auto& name : Names(folder)) EXPECT_FALSE(name.starts_with(".pelko-write")) << name;
  }
  EXPECT_TRUE(c->RewriteUnder(root, {}).empty());
}

}  // namespace
}  // namespace oskel::remote
