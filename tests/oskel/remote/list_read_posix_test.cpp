// ListAndRead through the real sshd: a listing and the reads it leads to in one process.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "transfer_support.h"

namespace oskel::remote {
namespace {

using namespace testing;
using Kind = Conn::ListedItem::Kind;

std::string KindName(Kind k) {
  switch (k) {
    case Kind::kRootRefused:
      return "root refused";
    case Kind::kRefused:
      return "refused";
    case Kind::kTooLarge:
      return "too large";
    case Kind::kContent:
      return "content";
    case Kind::kUnread:
      return "unread";
  }
  return "?";
}

class ListRead : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = ConnectTo(support::SshServer::kAlias);
    ASSERT_NE(c_, nullptr) << "the sshd fixture is not reachable";
    root_ = RealPath(dir_.Path());
  }
  void TearDown() override {
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s)) << "an ssh process outlived its call";
  }
  std::string P(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  // Runs ListAndRead on `root` with a listing script and the names to choose; the answers by name
  // ("kind: text"), the listing that pick was given, and the ssh processes it started.
  struct Outcome {
    base::Status status;
    std::map<std::string, std::string> answers;
    std::string listing;
    int answers_seen = 0;
  };
  Outcome Run(const std::string& root, std::string_view list, const std::vector<std::string>& choose,
              int64_t bound = 1024) {
    Outcome o;
    o.status = c_->ListAndRead(
        {}, root, list, {"one arg", "two args"}, bound,
        [&](std::string_view listing) {
          o.listing = std::string(listing);
          return choose;
        },
        [&](Conn::ListedItem item) {
          ++o.answers_seen;
          std::string key = item.kind == Kind::kRootRefused ? "<root>" : item.rel;
          o.answers[key] = KindName(item.kind) + (item.text.empty() ? "" : ": " + item.text);
        });
    return o;
  }

  Conn* c_ = nullptr;
  support::TempDir dir_;
  std::string root_;
};

// Every chosen name gets exactly one answer: its content, or why it has none. Nothing is followed
// through a link, nothing chosen is read twice, nothing not chosen is read at all.
TEST_F(ListRead, EveryChosenFileGetsOneAnswer) {
  ASSERT_TRUE(base::MakeDirAll(P("sub/deeper")));
  ASSERT_TRUE(base::WriteFile(P("a.txt"), "alpha"));
  ASSERT_TRUE(base::WriteFile(P("sub/deeper/b.txt"), "beta"));
  ASSERT_TRUE(base::WriteFile(P("empty"), ""));
  ASSERT_TRUE(base::WriteFile(P("big"), std::string(1024, 'x')));  // the bound
  ASSERT_TRUE(base::WriteFile(P("just under"), std::string(1023, 'y')));
  ASSERT_TRUE(base::WriteFile(P("not chosen"), "never read"));
  ASSERT_TRUE(base::WriteFile(P("-n line\nfeed 'q' \"d\" $(x) \xff"), "odd"));
  ASSERT_TRUE(base::WriteFile(P("original"), "linked"));
  ASSERT_EQ(::link(P("original").c_str(), P("second name").c_str()), 0);
  ASSERT_TRUE(base::Symlink("a.txt", P("link")));
  ASSERT_TRUE(base::Symlink(root_, P("loop")));
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0644), 0);
  const std::string long_name = "sub/" + std::string(150, 'n') + ".txt";  // beyond tar's 100-byte field
  ASSERT_TRUE(base::WriteFile(P(long_name), "long"));

  std::vector<std::string> chosen = {
      "a.txt",    "sub/deeper/b.txt", "empty", "big",  "just under", "-n line\nfeed 'q' \"d\" $(x) \xff",
      "original", "second name",      "link",  "loop", "fifo",       "sub",
      "missing",  long_name,          "a.txt"};
  Outcome o = Run(root_, "printf 'listed %s|%s\\0' \"$1\" \"$2\"; printf 'in %s' \"$PWD\"", chosen);
  ASSERT_TRUE(o.status) << o.status.error().Message();
  EXPECT_EQ(o.listing, std::string("listed one arg|two args\0in ", 27) + root_);
  std::map<std::string, std::string> want = {
      {"a.txt", "content: alpha"},
      {"sub/deeper/b.txt", "content: beta"},
      {"empty", "content"},
      {"big", "too large"},
      {"just under", "content: " + std::string(1023, 'y')},
      {"-n line\nfeed 'q' \"d\" $(x) \xff", "content: odd"},
      {"original", "content: linked"},
      // tar writes the second name of a file as a link to the first: a read of its own gets it.
      {"second name", "unread"},
      {"link", "refused: remote symlink refused"},
      {"loop", "refused: remote symlink refused"},
      {"fifo", "refused: remote file is missing or not regular"},
      {"sub", "refused: remote file is missing or not regular"},
      {"missing", "unread"},
      {long_name, "content: long"},
  };
  EXPECT_EQ(o.answers, want);
  EXPECT_EQ(o.answers_seen, static_cast<int>(want.size()));
}

// A root that is not its own physical path, or no folder at all, reads nothing: the refusal, then
// every chosen name refused with it.
TEST_F(ListRead, ARefusedRootReadsNothing) {
  ASSERT_TRUE(base::MakeDir(P("real")));
  ASSERT_TRUE(base::WriteFile(P("real/f"), "f"));
  ASSERT_TRUE(base::Symlink(P("real"), P("alias")));
  struct Case {
    std::string root;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {P("alias"), "redirected remote workspace"}, {P("real/f"), ""}, {P("missing"), ""}}) {
    Outcome o = Run(c.root, "printf listed", {"f"});
    ASSERT_TRUE(o.status) << c.root << ": " << o.status.error().Message();
    std::string root_answer = c.refusal.empty() ? "root refused" : "root refused: " + c.refusal;
    std::string file_answer = c.refusal.empty() ? "refused" : "refused: " + c.refusal;
    EXPECT_EQ(o.answers, (std::map<std::string, std::string>{{"<root>", root_answer}, {"f", file_answer}}))
        << c.root;
  }
}

// Many files in one process, the archive arriving compressed: every file byte-exact.
TEST_F(ListRead, ManyFilesInOneProcess) {
  std::vector<std::string> chosen;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 3000; ++i) {
    std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    if (i < 7) {
      ASSERT_TRUE(base::MakeDir(P("d" + std::to_string(i))));
    }
    std::string data = "file " + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'z');
    ASSERT_TRUE(base::WriteFile(P(rel), data));
    chosen.push_back(rel);
    want[rel] = "content: " + data;
  }
  Outcome o = Run(root_, "find . -type f | wc -l", chosen, 1 << 20);
  ASSERT_TRUE(o.status) << o.status.error().Message();
  EXPECT_EQ(std::string(base::TrimSpace(o.listing)), "3000");
  EXPECT_EQ(o.answers, want);
}

}  // namespace
}  // namespace oskel::remote
