// The strict reading of LookUnder's answer, fed by a real child process (cat) with hand-made
// answers: every malformed, short or oversized answer is refused as a whole.
#include <thread>

#include <gtest/gtest.h>

#include "base/process.h"
#include "oskel/remote/look_answer.h"

namespace oskel::remote {
namespace {

using LookedKind = Conn::LookedItem::Kind;

struct Parsed {
  std::optional<LookAnswer> answer;
  bool cut = false;
};

Parsed parse(const std::string& bytes, size_t count, int64_t limit = 10, int64_t total = 0) {
  base::Command cmd;
  cmd.argv = {"cat"};
  cmd.stdin_data = bytes;
  auto child = base::Start(cmd);
  EXPECT_TRUE(child) << child.error().Message();
  if (!child) return {};
  std::jthread writer([&] {
    (void)(*child)->Write(bytes);
    (*child)->CloseStdin();
  });
  Parsed p;
  {
    Stream in(**child);
    p.answer = ReadLookAnswer(in, count, limit, total, p.cut);
    in.Drain();
  }
  writer.join();
  EXPECT_TRUE((*child)->Wait());
  return p;
}

TEST(LookAnswer, ReadsEveryKindOfRecord) {
  Parsed p = parse(
      "M\nS\nX\nN 0 1.5 41ed\nL 20 1.0 81a4\nU 3 1.0 81a4\n"
      "F 3 1.0 81a4\nE\nxT 0 3 1.0 81a4\n"  // content that looks like records
      "F 2 1.0 81ed\nxyT 0 2 2.0 81ed\n"    // changed while read
      "F 2 1.0 81a4\nzzT 1 2 1.0 81a4\n"    // the read failed
      "F 0 1.0 8180\nT 0 0 1.0 8180\nE\n",
      10);
  ASSERT_TRUE(p.answer);
  const auto& items = p.answer->items;
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].kind, LookedKind::kMissing);
  EXPECT_EQ(items[1].kind, LookedKind::kRefused);
  EXPECT_EQ(items[1].error->Message(), "remote symlink refused");
  EXPECT_EQ(items[2].kind, LookedKind::kRefused);
  EXPECT_EQ(items[2].error->Message(), "exit status 1");
  EXPECT_EQ(items[3].kind, LookedKind::kOther);
  EXPECT_EQ(items[4].kind, LookedKind::kTooLarge);
  EXPECT_EQ(items[4].info.size, 20);
  EXPECT_EQ(items[5].kind, LookedKind::kUnread);
  EXPECT_EQ(items[6].kind, LookedKind::kContent);
  EXPECT_EQ(items[6].text, "E\nx");
  EXPECT_EQ(items[6].info.perm, 0644u);
  EXPECT_EQ(items[7].kind, LookedKind::kUnread);
  EXPECT_EQ(items[8].kind, LookedKind::kUnread);
  EXPECT_EQ(items[9].kind, LookedKind::kContent);
  EXPECT_EQ(items[9].text, "");
  EXPECT_EQ(items[9].info.perm, 0600u);
}

TEST(LookAnswer, RefusesMalformedShortAndOversizedAnswers) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t count;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"no answer", "", 1, true},
      {"short content", "F 3 1.0 81a4\nab", 1, true},
      {"no trailer", "F 2 1.0 81a4\nab", 1, true},
      {"larger than the limit", "F 11 1.0 81a4\n01234567890T 0 11 1.0 81a4\nE\n", 1, false},
      {"too large but within the limit", "L 5 1.0 81a4\nE\n", 1, false},
      {"content of no regular file", "F 1 1.0 41ed\nxT 0 1 1.0 41ed\nE\n", 1, false},
      {"a regular file as another kind", "N 1 1.0 81a4\nE\n", 1, false},
      {"fewer records", "M\nE\n", 2, false},
      {"more records", "M\nM\nE\n", 1, false},
      {"no end", "M\n", 1, true},
      {"bytes after the end", "M\nE\nM\n", 1, false},
      {"an unknown record", "Q\nE\n", 1, false},
      {"an empty record", "\nE\n", 1, false},
      {"a record with a tail", "M x\nE\n", 1, false},
      {"facts that do not parse", "N 1 1.0\nE\n", 1, false},
      {"a status that does not parse", "F 1 1.0 81a4\nxT ok 1 1.0 81a4\nE\n", 1, false},
      {"a line without end", std::string(300, 'M'), 1, true},
      {"bytes after a root refusal", std::string("Rno\0M\n", 6), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.bytes, c.count);
    EXPECT_FALSE(p.answer);
    EXPECT_EQ(p.cut, c.cut);
  }
}

TEST(LookAnswer, RootRefusalAndTotalCap) {
  Parsed refused = parse(std::string("Rredirected remote workspace\0", 29), 3);
  ASSERT_TRUE(refused.answer);
  EXPECT_EQ(refused.answer->rootRefused->Message(), "redirected remote workspace");
  EXPECT_TRUE(refused.answer->items.empty());

  // Past the total the bytes are passed over and the file is left to a read of its own.
  Parsed capped = parse("F 3 1.0 81a4\nabcT 0 3 1.0 81a4\nF 3 1.0 81a4\ndefT 0 3 1.0 81a4\nE\n", 2, 10, 4);
  ASSERT_TRUE(capped.answer);
  EXPECT_EQ(capped.answer->items[0].kind, LookedKind::kContent);
  EXPECT_EQ(capped.answer->items[1].kind, LookedKind::kUnread);
  EXPECT_EQ(capped.answer->items[1].text, "");
}

}  // namespace
}  // namespace oskel::remote
