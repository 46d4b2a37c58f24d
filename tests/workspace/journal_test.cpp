// Checkpoint records: After is written as its differences from Before and read back whole; a
// record of one changed file among many holds the many once.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "workspace/store.h"

namespace workspace {
namespace {

std::string encode(const Snapshot& before, const Snapshot& after, const PreviousRecord* previous = nullptr,
                   const std::string& session = "sid") {
  std::string text;
  TextSink sink([&](std::string_view chunk) {
    text.append(chunk);
    return base::Ok();
  });
  writeJournal(sink, before, after, session, "2026-01-01T00:00:00Z", previous);
  EXPECT_TRUE(sink.Finish());
  return text;
}

TEST(Journal, AfterIsWrittenAsChangesAndReadBackWhole) {
  Snapshot before{"h1", "i1", {{"a", File{"a\n", 0644}}, {"b", File{"b\n", 0755}}, {"c", File{"", 0644}}}};
  auto with = [&](const std::function<void(Snapshot&)>& f) {
    Snapshot s = before;
    f(s);
    return s;
  };
  struct Case {
    const char* name;
    Snapshot after;
  };
  std::vector<Case> cases = {
      {"same", before},
      {"head and index", with([](Snapshot& s) {
         s.Head = "h2";
         s.Index = "i2";
       })},
      {"bytes", with([](Snapshot& s) { s.Files["a"].Data = "A\n"; })},
      {"bits", with([](Snapshot& s) { s.Files["b"].Mode = 0644; })},
      {"added", with([](Snapshot& s) {
         s.Files["d/e"] = File{"new\n", 0600};
       })},
      {"removed", with([](Snapshot& s) { s.Files.erase("c"); })},
      {"everything", Snapshot{"h3", "i3", {{"z", File{"z", 0644}}}}},
      {"nothing", Snapshot{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = decodeJournal(encode(before, c.after));
    ASSERT_TRUE(j) << j.error().Message();
    EXPECT_EQ(j->Before, before);
    EXPECT_EQ(j->After, c.after);
    EXPECT_EQ(j->SessionID, "sid");
  }
}

TEST(Journal, OneChangeAmongManyHoldsTheManyOnce) {
  Snapshot before{"h", "i", {}};
  for (int i = 0; i < 200; ++i)
    before.Files[fmt::format("f{:03}", i)] = File{std::string(1000, 'a' + i % 26), 0644};
  Snapshot after = before;
  after.Files["f007"].Data = "changed\n";
  size_t one = encode(before, before).size();
  size_t both = encode(before, after).size();
  EXPECT_LT(both, one + 200);
  EXPECT_GT(one, 200u * 1000u);
}

TEST(Journal, BeforeWrittenAgainstThePreviousRecord) {
  Snapshot first{"h1", "i1", {{"a", File{"a\n", 0644}}, {"b", File{"b\n", 0644}}}};
  Snapshot second = first;
  second.Files["b"].Data = "B\n";
  second.Index = "i2";
  std::string one = encode(first, second);
  // The next operation starts where the first ended, apart from an edit and a new file since.
  Snapshot before = second;
  before.Files["a"].Data = "edited\n";
  before.Files["c"] = File{"c\n", 0600};
  before.Files.erase("b");
  Snapshot after = before;
  after.Files["c"].Mode = 0644;
  // The previous record is known by the sums of its After alone.
  const SnapshotSums sums = sumsOf(second);
  PreviousRecord previous{"one.json", &sums};
  std::string two = encode(before, after, &previous);
  EXPECT_EQ(two.find("b\n"), std::string::npos);
  std::vector<std::string> asked;
  auto j = decodeJournal(two, [&](const std::string& name) {
    asked.push_back(name);
    return decodeJournal(one);
  });
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_EQ(asked, std::vector<std::string>{"one.json"});
  EXPECT_EQ(j->Before, before);
  EXPECT_EQ(j->After, after);
  // Without a reader, with a failing one, or against a record of another session: refused.
  EXPECT_FALSE(decodeJournal(two));
  EXPECT_FALSE(
      decodeJournal(two, [](const std::string&) -> base::Result<Journal> { return base::Fail("gone"); }));
  std::string foreign = encode(first, second, nullptr, "other");
  EXPECT_FALSE(decodeJournal(two, [&](const std::string&) { return decodeJournal(foreign); }));
}

TEST(Journal, AfterReadAsSumsAlone) {
  Snapshot before{"h1", "i1", {{"a", File{"a\n", 0644}}, {"b", File{"b\n", 0755}}, {"c", File{"", 0644}}}};
  Snapshot after = before;
  after.Head = "h2";
  after.Files["a"].Data = "A\n";
  after.Files["b"].Mode = 0644;
  after.Files.erase("c");
  after.Files["d"] = File{"same size", 0600};
  for (const Snapshot& to : {after, before, Snapshot{}}) {
    auto j = decodeJournal(encode(before, to), nullptr, nullptr, true);
    ASSERT_TRUE(j) << j.error().Message();
    EXPECT_EQ(j->Before, before);
    ASSERT_TRUE(j->AfterSums.has_value());
    EXPECT_EQ(*j->AfterSums, sumsOf(to));
    // No bytes of After are held: it names HEAD and the index tree alone.
    EXPECT_EQ(j->After, (Snapshot{to.Head, to.Index, {}}));
  }
  // Sums tell equal bytes apart from other bytes of the same size.
  Snapshot other = after;
  other.Files["d"].Data = "same SIZE";
  EXPECT_NE(sumsOf(other), sumsOf(after));
  // A whole After, as earlier versions wrote it, and a bad text in After: summed, and refused.
  auto whole = decodeJournal(R"({"Before":{"Head":"h","Index":"i","Files":{}},)"
                             R"("After":{"Head":"h2","Index":"i","Files":{"a":{"Data":"YQ==","Mode":420}}},)"
                             R"("SessionID":"s"})",
                             nullptr, nullptr, true);
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(*whole->AfterSums, sumsOf(Snapshot{"h2", "i", {{"a", File{"a", 0644}}}}));
  EXPECT_FALSE(decodeJournal(R"({"Before":{"Head":"h","Index":"i","Files":{}},)"
                             R"("After":{"Head":"h2","Index":"i","Files":{"a":{"Data":"Y=Q=","Mode":420}}},)"
                             R"("SessionID":"s"})",
                             nullptr, nullptr, true));
}

// Read for a restore, Before's own files stay as the record's text with their sums made as they
// were checked; each decodes to its bytes, at once or a file at a time (the text then let go).
TEST(Journal, BeforeKeptAsTextForARestore) {
  Snapshot before{"h1", "i1", {{"a", File{"a\n", 0644}}, {"b", File{"b\n", 0755}}, {"c", File{"", 0644}}}};
  Snapshot after = before;
  after.Files["a"].Data = "A\n";
  after.Files["d"] = File{"new", 0600};
  auto text = std::make_shared<const std::string>(encode(before, after));
  std::vector<std::string_view> released;
  const TextRelease release = [&](std::string_view part) { released.push_back(part); };
  auto j = decodeJournal(*text, nullptr, release, true, text);
  ASSERT_TRUE(j) << j.error().Message();
  ASSERT_TRUE(j->BeforeSums.has_value());
  EXPECT_EQ(*j->BeforeSums, sumsOf(before));
  EXPECT_EQ(*j->AfterSums, sumsOf(after));
  const FileBytes& b = j->Before.Files.at("b").Data;
  ASSERT_TRUE(b.Base64().has_value());
  EXPECT_EQ(*b.Base64(), "Ygo=");
  std::string scratch;
  auto once = b.Decode(scratch);
  ASSERT_TRUE(once) << once.error().Message();
  EXPECT_EQ(*once, "b\n");
  ASSERT_FALSE(released.empty());
  EXPECT_EQ(released.back().data(), b.Base64()->data());
  EXPECT_EQ(j->Before, before);
  // Bytes held otherwise decode as they are.
  FileBytes plain("plain");
  auto same = plain.Decode(scratch);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, "plain");

  // Written against a previous record: the files it carries are hashed from the bytes read.
  Snapshot next = after;
  next.Files["b"].Data = "changed\n";
  const SnapshotSums afterSums = sumsOf(after);
  PreviousRecord previous{"one.json", &afterSums};
  auto two = std::make_shared<const std::string>(encode(next, next, &previous));
  auto k = decodeJournal(
      *two, [&](const std::string&) { return decodeJournal(*text); }, release, true, two);
  ASSERT_TRUE(k) << k.error().Message();
  ASSERT_TRUE(k->BeforeSums.has_value());
  EXPECT_EQ(*k->BeforeSums, sumsOf(next));
  EXPECT_EQ(k->Before, next);
}

// Told from the two states' sums, After's changes are written as comparing the bytes writes them.
TEST(Journal, AfterChangesFromSumsAsFromBytes) {
  Snapshot before{"h1", "i1", {{"a", File{"a\n", 0644}}, {"b", File{"b\n", 0755}}, {"c", File{"", 0644}}}};
  Snapshot after = before;
  after.Head = "h2";
  after.Files["a"].Data = "A\n";
  after.Files["b"].Mode = 0644;
  after.Files.erase("c");
  after.Files["d"] = File{"new", 0600};
  for (const Snapshot& to : {after, before, Snapshot{}}) {
    const SnapshotSums b = sumsOf(before), a = sumsOf(to);
    const JournalSums sums{&b, &a};
    std::string text;
    TextSink sink([&](std::string_view chunk) {
      text.append(chunk);
      return base::Ok();
    });
    writeJournal(sink, before, to, "sid", "2026-01-01T00:00:00Z", nullptr, &sums);
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(text, encode(before, to));
  }
}

TEST(Journal, RecordsOfBothFormsAndBadDifferences) {
  // A record with a whole After, as earlier versions wrote it, reads as before.
  auto whole = decodeJournal(R"({"Before":{"Head":"h","Index":"i","Files":{"a":{"Data":"YQ==","Mode":420}}},)"
                             R"("After":{"Head":"h2","Index":"i","Files":{}},"SessionID":"s"})");
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->After, (Snapshot{"h2", "i", {}}));
  EXPECT_EQ(whole->Before.Files.at("a").Data, "a");
  // Removing a name Before lacks, or giving After twice, is refused.
  for (std::string bad : {
           R"({"Before":{"Head":"h","Index":"i","Files":{}},"AfterChanges":{"Head":"h","Index":"i"},)"
           R"("AfterRemoved":["x"],"SessionID":"s"})",
           R"({"Before":{"Head":"h","Index":"i"},"After":{"Head":"h","Index":"i"},)"
           R"("AfterChanges":{"Head":"h","Index":"i"},"SessionID":"s"})",
           R"({"Before":{"Head":"h","Index":"i"},"AfterChanges":{"Head":"h","Index":"i"},)"
           R"("AfterRemoved":[1],"SessionID":"s"})",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeJournal(bad));
  }
}

}  // namespace
}  // namespace workspace
