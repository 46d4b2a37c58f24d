// Reading sessions.json: the block-wise string scan and the deferred, threaded decoding of file
// contents must give the same results and the same first error as a plain front-to-back read.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "base/base64.h"
#include "workspace/store.h"

namespace workspace {
namespace {

std::string nameDoc(std::string_view name) { return "[{\"Name\":\"" + std::string(name) + "\"}]"; }

// Escapes, multi-byte UTF-8 and string ends at every position relative to 16- and 64-byte blocks.
TEST(StoreReader, StringSpecialsAtEveryBlockPosition) {
  struct Case {
    std::string written, read;
  };
  const std::vector<Case> cases = {
      {"\\n", "\n"}, {"\\\"", "\""}, {"\\\\", "\\"}, {"\\u00e9", "\xC3\xA9"}, {"\xC3\xA9", "\xC3\xA9"},
      {"\x7F", "\x7F"}, {"\xFF", "\xFF"}, {" ", " "}, {"!", "!"}, {"#", "#"}, {"[", "["}, {"]", "]"},
  };
  for (size_t len = 0; len < 140; ++len) {
    for (size_t at = 0; at <= len; at += (len < 70 ? 1 : 7)) {
      for (const Case& c : cases) {
        const std::string before(at, 'A'), after(len - at, 'B');
        auto r = decodeSessions(nameDoc(before + c.written + after));
        ASSERT_TRUE(r) << len << " " << at << " " << r.error().Message();
        EXPECT_EQ((*r)[0]->Name, before + c.read + after) << len << " " << at;
      }
    }
  }
}

TEST(StoreReader, ControlByteAtEveryBlockPositionIsRefusedWithItsOffset) {
  const size_t open = std::string_view("[{\"Name\":\"").size();
  for (size_t len = 1; len < 140; ++len) {
    for (size_t at = 0; at < len; ++at) {
      for (char control : {'\0', '\x01', '\n', '\x1F'}) {
        std::string name(len, 'x');
        name[at] = control;
        auto r = decodeSessions(nameDoc(name));
        ASSERT_FALSE(r) << len << " " << at;
        EXPECT_EQ(r.error().Message(), fmt::format("json: control character in string at offset {}", open + at + 1));
      }
    }
  }
}

// A document of `sessions` sessions of `files` files, each about `size` bytes of content.
struct Doc {
  std::vector<std::shared_ptr<Session>> list;
  std::string text;
};
Doc bigDoc(int sessions, int files, size_t size) {
  Doc d;
  for (int s = 0; s < sessions; ++s) {
    auto ses = std::make_shared<Session>();
    ses->ID = fmt::format("{:016x}", s);
    for (int f = 0; f < files; ++f) {
      std::string data(size + static_cast<size_t>(f), static_cast<char>('a' + f % 26));
      for (size_t k = 0; k < data.size(); k += 13) data[k] = static_cast<char>(k * 7 + static_cast<size_t>(f + s));
      ses->Base.Files[fmt::format("f{:02}", f)] = {std::move(data), 0644};
    }
    d.list.push_back(std::move(ses));
  }
  d.text = encodeSessions(d.list);
  return d;
}

// The offset in the text of the `n`th "Data" string's contents.
size_t dataAt(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) at = text.find("\"Data\": \"", at) + 9;
  return at;
}

TEST(StoreReader, ManyLargeFilesRoundTrip) {
  Doc d = bigDoc(3, 8, 1 << 20);  // enough text for the decoding to use several threads
  auto back = decodeSessions(d.text);
  ASSERT_TRUE(back) << back.error().Message();
  ASSERT_EQ(back->size(), d.list.size());
  for (size_t s = 0; s < d.list.size(); ++s) EXPECT_EQ((*back)[s]->Base, d.list[s]->Base);
}

TEST(StoreReader, FirstErrorInDocumentOrderWins) {
  const Doc d = bigDoc(3, 8, 1 << 20);
  struct Case {
    std::vector<int> badData;  // "Data" strings spoiled, by number in the document
    int badModeOf = -1;        // the "Mode" after this "Data" string made negative
    std::string want;          // "" = the error of the first spoiled Data string
  };
  const std::vector<Case> cases = {
      {{0}, -1, ""},           {{23}, -1, ""},         {{5, 17}, -1, ""},        {{17, 5}, -1, ""},
      {{11}, 20, ""},          {{11}, 11, ""},         {{}, 3, "json: field Mode: number out of range"},
      {{20}, 3, "json: field Mode: number out of range"},
  };
  for (const Case& c : cases) {
    std::string text = d.text;
    for (int n : c.badData) text[dataAt(text, n) + 1000 + static_cast<size_t>(n)] = '*';
    if (c.badModeOf >= 0) {
      size_t mode = text.find("\"Mode\": ", dataAt(text, c.badModeOf)) + 8;
      text.insert(mode, "-");
    }
    std::string want = c.want;
    if (want.empty()) {
      const int first = *std::min_element(c.badData.begin(), c.badData.end());
      const size_t at = dataAt(text, first);
      auto err = base::Base64Decode(std::string_view(text).substr(at, text.find('"', at) - at));
      ASSERT_FALSE(err);
      want = err.error().Message();
    }
    auto r = decodeSessions(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), want);
    auto kept = decodeSessions(text, std::make_shared<std::string>(text));
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().Message(), want);
  }
}

// Contents kept as their text (the store's own reading) are the bytes a decoding gives, compare
// and write out as those bytes do, and are refused with the same first error, wherever in a text
// checked a slice at a time the fault lies.
TEST(StoreReader, ContentsKeptAsTextMatchTheDecodedOnes) {
  const Doc d = bigDoc(2, 6, 200000);
  auto text = std::make_shared<const std::string>(d.text);
  auto kept = decodeSessions(*text, text);
  auto decoded = decodeSessions(d.text);
  ASSERT_TRUE(kept) << kept.error().Message();
  ASSERT_TRUE(decoded) << decoded.error().Message();
  ASSERT_EQ(kept->size(), d.list.size());
  for (size_t s = 0; s < d.list.size(); ++s) {
    const Snapshot& k = (*kept)[s]->Base;
    EXPECT_EQ(k, (*decoded)[s]->Base);
    for (const auto& [name, f] : k.Files) {
      EXPECT_TRUE(f.Data.Base64()) << name;
      EXPECT_EQ(f.Data.size(), d.list[s]->Base.Files.at(name).Data.size());
      EXPECT_EQ(f.Data.view(), d.list[s]->Base.Files.at(name).Data.view()) << name;
    }
    EXPECT_EQ(digest(k), digest(d.list[s]->Base));
  }
  EXPECT_EQ(encodeSessions(*kept), d.text);
  // The records outlive the caller's hold on the text.
  std::shared_ptr<Session> alone = (*kept)[1];
  kept->clear();
  text.reset();
  EXPECT_EQ(alone->Base, d.list[1]->Base);

  // A stray character at and around the ends of the slices a long text is checked in, a padding
  // character ending a slice inside the text, and a tail that is not canonical.
  const std::string data = base::Base64Encode(std::string(300000, 'q'));
  struct Case {
    size_t at;
    char ch;
  };
  std::vector<Case> cases = {{data.size() - 2, '='}, {data.size() - 1, 'B'}, {(64 << 10) - 1, '='},
                             {(64 << 10) - 2, '='}, {(128 << 10) - 1, '='}, {3, '='}};
  for (size_t edge : {size_t{0}, size_t{64} << 10, size_t{128} << 10, size_t{192} << 10}) {
    for (size_t at = edge >= 3 ? edge - 3 : 0; at < edge + 4; ++at) cases.push_back({at, '*'});
  }
  for (const Case& c : cases) {
    std::string bad = data;
    bad[c.at] = c.ch;
    const std::string doc = R"([{"Base":{"Files":{"f":{"Data":")" + bad + R"(","Mode":1}}}}])";
    auto want = decodeSessions(doc);
    auto got = decodeSessions(doc, std::make_shared<std::string>(doc));
    ASSERT_EQ(static_cast<bool>(want), static_cast<bool>(got)) << c.at << c.ch;
    if (!want) {
      EXPECT_EQ(got.error().Message(), want.error().Message()) << c.at << c.ch;
    } else {
      EXPECT_EQ((*got)[0]->Base, (*want)[0]->Base) << c.at << c.ch;
    }
  }
}

// File contents read share one decoded block: a record kept alone (the others and the document
// gone), a copy and a replaced value each still hold their own bytes.
TEST(StoreReader, DecodedContentsOutliveTheOtherRecords) {
  Doc d = bigDoc(3, 4, 300000);
  std::shared_ptr<Session> kept;
  Snapshot copy;
  {
    auto r = decodeSessions(std::string(d.text));
    ASSERT_TRUE(r) << r.error().Message();
    kept = (*r)[1];
    copy = (*r)[2]->Base;
    (*r)[0]->Base.Files.begin()->second.Data = "replaced";
    EXPECT_EQ((*r)[0]->Base.Files.begin()->second.Data, "replaced");
  }
  EXPECT_EQ(kept->Base, d.list[1]->Base);
  EXPECT_EQ(copy, d.list[2]->Base);
}

// Memory given back by one reading is reused by the next: what the second reads is its own
// document's bytes, never the first's.
TEST(StoreReader, ReadingAgainGivesTheNewContents) {
  Doc first = bigDoc(2, 4, 700000);
  Doc second = bigDoc(2, 4, 700000);
  for (auto& ses : second.list) {
    for (auto& [name, f] : ses->Base.Files) f.Data = std::string(f.Data.size(), 'z');
  }
  second.text = encodeSessions(second.list);
  for (const Doc* d : {&first, &second, &first}) {
    auto r = decodeSessions(d->text);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_EQ(r->size(), d->list.size());
    for (size_t i = 0; i < r->size(); ++i) EXPECT_EQ((*r)[i]->Base, d->list[i]->Base);
  }
}

TEST(StoreReader, LastMemberOfANameWinsAndEarlierDataIsStillChecked) {
  auto r = decodeSessions(R"([{"Base":{"Files":{"f":{"Data":"AAE=","Mode":1},"f":{"Mode":2},"g":{"Data":"AA=="},"g":{"Data":"AAE="}}}}])");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ((*r)[0]->Base.Files.at("f"), (File{"", 2}));
  EXPECT_EQ((*r)[0]->Base.Files.at("g"), (File{std::string("\0\1", 2), 0}));
  auto bad = decodeSessions(R"([{"Base":{"Files":{"f":{"Data":"AAAA*AAA","Mode":1},"f":{"Mode":2}}}}])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "illegal base64 data at input byte 4");
  const std::string doc = R"([{"Base":{"Files":{"f":{"Data":"AAE=","Mode":1},"f":{"Mode":2},"g":{"Data":"AA=="},"g":{"Data":"AAE="}}}}])";
  auto kept = decodeSessions(doc, std::make_shared<std::string>(doc));
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ((*kept)[0]->Base, (*r)[0]->Base);
}

}  // namespace
}  // namespace workspace
